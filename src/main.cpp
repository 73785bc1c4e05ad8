/*
 * Starts the application. It prepares the toolkit before QApplication exists, sets the font and
 * codec, loads config.json from beside the executable, and shows the centred main window until the
 * event loop ends.
 */
#include "app/appinit.h"
#include "app/globals.h"
#include "app/quitsignals.h"
#include "app/uihelper.h"
#include "mainwindow/frmmain.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char* argv[])
{
    UiHelper::prepareToolkit(true, false);
    QApplication app(argc, argv);
    app.setWindowIcon(QIcon(":/image/main_small.png"));
    AppInit::shared()->start();
    UiHelper::applyAppFont(12);
    UiHelper::applyLocaleCodec(true);

    g_config.setPath(QCoreApplication::applicationDirPath() + "/config.json");
    // A config that cannot be read is written out from the current settings.
    if (!g_config.readConfig())
        g_config.writeConfig();

    frmMain window;
    QuitSignals::closeOnSignal(&window);
    UiHelper::centreOnScreen(&window);
    window.show();
    return app.exec();
}

#pragma once

#include <QMessageBox>
#include <QNetworkInterface>
#include <QRect>
#include <QString>
#include <QStringList>

#include <functional>

class QAction;
class QDialog;
class QFileDialog;
class QGridLayout;
class QMenu;
class QPoint;
class QWidget;

// Utility functions every window of the program shares.
namespace UiHelper {

// Start-up
void prepareToolkit(bool desktopSettingsAware, bool useOpenGLES);
void applyAppFont(int pixelSize);
void applyLocaleCodec(bool utf8);
void useUtf8ForLocale();
int cursorScreenIndex();
QRect screenArea(bool available = true);
QPoint centredTopLeft(const QRect& area, const QSize& window);
void centreOnScreen(QWidget* window);
// A grid "gridLayout" kept at the top left of host (inside "gridLayout_2"),
// for tables of widgets built in code.
QGridLayout* topLeftGrid(QWidget* host);

// Message boxes and dialogs. They run modal; tests replace the runners so that
// nothing blocks on a window (an empty runner restores the real one).
using MessageBoxRunner = std::function<int(QMessageBox&)>;
using FileDialogRunner = std::function<QString(QFileDialog&)>;
void setModalRunners(MessageBoxRunner messageBox, FileDialogRunner fileDialog);

// Other dialogs and pop-up menus run through their own seams, each with its
// own setter (an empty runner restores exec).
using DialogRunner = std::function<int(QDialog&)>;
using MenuRunner = std::function<QAction*(QMenu&, const QPoint&)>;
void setDialogRunner(DialogRunner runner);
void setMenuRunner(MenuRunner runner);
int runDialog(QDialog& dialog);
QAction* runMenu(QMenu& menu, const QPoint& globalPos);

void tellInfo(const QString& text);
// Boxes with their own title, modal to parent, one button "确 定".
void tellInfo(QWidget* parent, const QString& title, const QString& text);
void tellWarning(QWidget* parent, const QString& title, const QString& text);
void tellCritical(QWidget* parent, const QString& title, const QString& text);
// A question with the buttons "确 定" and "取 消"; true for "确 定".
bool askYesNo(QWidget* parent, const QString& title, const QString& text);
// An empty caption keeps the usual title "打开文件".
QString chooseOpenFile(const QString& filter, const QString& dirName, const QString& fileName,
                       bool native = false, int width = 700, int height = 450,
                       const QString& caption = QString());
QString chooseSaveFile(const QString& filter, const QString& dirName, const QString& fileName,
                       bool native = false, int width = 700, int height = 450);
QString chooseFolder(const QString& dirName, bool native = false, int width = 700, int height = 450);

void makeFrameless(QWidget* window, bool tool, bool top, bool menu);

// Addresses of the physical, broadcast-capable interfaces, found once.
QStringList localIpv4List();
// The same list taken anew (the cache with it): addresses come and go while
// the program runs (DHCP, cable, VPN).
QStringList freshLocalIpv4List();
// Tests offer their own addresses (loopback ones) to the pages; an empty
// source restores the host's list.
using LocalAddressSource = std::function<QStringList()>;
void setLocalIpv4Source(LocalAddressSource source);
bool ipv4InterfaceQualifies(const QString& humanReadableName, QNetworkInterface::InterfaceFlags flags);

} // namespace UiHelper

/*
 * Ends the program in two steps. request closes menus and dialogs, hides the window and asks the
 * loop to exit. endEverything then runs from aboutToQuit, or directly, and tears down panels,
 * connections, threads and pages while transfers stay cut.
 */
#include "mainwindow/quitsequence.h"

#include "app/opendialogs.h"
#include "comm/netmasteropening.h"
#include "comm/workerretirement.h"
#include "mainwindow/connectiondeletion.h"
#include "mainwindow/paneldisposal.h"
#include "netconfig/jsonexchange.h"
#include "panels/zemko52/formatpoll.h"
#include "platform/transfercut.h"
#include "serial/portlineopening.h"

#include <QApplication>
#include <QStackedWidget>

namespace {

void closeDialogsAndMenus(QWidget* window)
{
    // Closing a popup may fail; the loop stops then instead of spinning on the same popup.
    while (QWidget* popup = QApplication::activePopupWidget()) {
        if (!popup->close())
            break;
    }
    rejectOpenDialogs([window](const QWidget* widget) { return widget != window; });
}

} // namespace

QuitSequence::QuitSequence(QWidget* window, const QList<QStackedWidget*>& pages, std::function<void()> stopLogs)
    : QObject(window)
    , window(window)
    , pages(pages)
    , stopLogs(std::move(stopLogs))
{
    // The application's exec sends this once its own loop has returned.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
        // endEverything clears the flag, so a quit that came through request runs step 2 here at
        // most once.
        if (requested)
            endEverything();
    });
}

void QuitSequence::request()
{
    requested = true;
    closeDialogsAndMenus(window);
    window->hide();
    QCoreApplication::exit(0);
}

void QuitSequence::endEverything()
{
    requested = false;
    // Nothing below waits out a silent module's response time-out.
    TransferCut::cut();
    stopLogs();
    PanelDisposal::endWaiting();
    ConnectionDeletion::endAll();
    endRetiredWorkers();
    endFormatPolls();
    endJsonExchanges();
    endNetMasterOpens();
    endPortLineOpens();
    for (QStackedWidget* stack : pages) {
        while (stack->count() > 0) {
            // Taking the last page each time leaves the indices of the remaining pages unchanged
            // while they are deleted.
            QWidget* page = stack->widget(stack->count() - 1);
            stack->removeWidget(page);
            delete page;
        }
    }
    TransferCut::lift();
}

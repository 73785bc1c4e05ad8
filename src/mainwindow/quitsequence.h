#pragma once

#include <QList>
#include <QObject>

#include <functional>

class QStackedWidget;
class QWidget;

// How the program ends. "退出系统", the window's × and the quit signals
// (SIGTERM, SIGHUP, SIGINT; QuitSignals closes the window) only ask for it:
//  1. request(): every open dialog and message box is rejected, pop-up menus
//     close, the window hides and the event loop is asked to end. A box's loop
//     returns into the slot that opened it, whose object is still alive:
//     nothing is deleted while a slot may be on the stack.
//  2. Once the outermost loop has returned: serial and UDP transfers are cut
//     short and none starts any more (TransferCut), so no wait below lasts
//     their response time-out; the log tables stop draining, the panels
//     waiting for their boxes go (PanelDisposal), the connections end
//     (ConnectionDeletion::endAll: the panels first, whose
//     destructors stop their workers and write their queued CSV rows, then
//     search threads, masters and servers); then every thread still ending
//     is waited for: the retired workers, the Zemko-52 format polls, the
//     module exchanges, the network master connects and the serial line
//     opens; then the pages go, last first, and transfers may start again.
//  3. The program's exit code is the loop's, 0.
// A second signal while this runs ends the program at once (QuitSignals).
class QuitSequence : public QObject
{
    Q_OBJECT
public:
    // pages: the stacks whose pages go at step 2; stopLogs runs first.
    QuitSequence(QWidget* window, const QList<QStackedWidget*>& pages, std::function<void()> stopLogs);

    void request();
    // Step 2 now; the window's destructor runs it for a window that ends
    // without a quit.
    void endEverything();

private:
    QWidget* window;
    QList<QStackedWidget*> pages;
    std::function<void()> stopLogs;
    bool requested = false;
};

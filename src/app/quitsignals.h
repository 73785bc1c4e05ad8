#pragma once

#include <QObject>

class QSocketNotifier;
class QWidget;

// SIGTERM (logout, shutdown, kill), SIGHUP and SIGINT reach the event loop
// through a pipe, so that they ask for the same orderly quit as the window's
// close button (QuitSequence): queued CSV rows are written and the workers
// end. The pipe is read in whatever loop runs, a message box's too. A second
// signal while that quit runs ends the program at once. One instance at a
// time; its end gives the signals back their default action.
class QuitSignals : public QObject
{
    Q_OBJECT
public:
    explicit QuitSignals(QObject* parent = nullptr);
    ~QuitSignals() override;

    // The window is closed on the first signal.
    static void closeOnSignal(QWidget* window);

signals:
    void quitRequested();

private:
    void readPipe();

    QSocketNotifier* notifier = nullptr;
};

/*
 * Runs TF-card format status polls in their own thread pool and cancels them all before the
 * program ends. startFormatPoll keeps a weak reference to each poll in a GUI-thread list and
 * queues pollFormatStatus. The task reads through the line's lock, reports under reportLock, and
 * sleeps on the poll's interruptible sleep, which cancel wakes. endFormatPolls can therefore
 * cancel every poll and then wait for the pool.
 */
#include "panels/zemko52/formatpoll.h"

#include "comm/lockedtransaction.h"
#include "comm/passpause.h"

#include <QList>
#include <QThreadPool>

#include <algorithm>

namespace {

constexpr int StatusRegister = 3001;

// GUI thread only: the polls started, so that the quit can cancel them.
QList<std::weak_ptr<FormatPoll>>& started()
{
    static QList<std::weak_ptr<FormatPoll>> polls;
    return polls;
}

} // namespace

QThreadPool& formatPollPool()
{
    static QThreadPool pool;
    return pool;
}

FormatPoll::FormatPoll(ModbusContextPtr context, QMutex* lineLock, int slaveId, int period, int count)
    : ctx(std::move(context)), lock(lineLock), slave(slaveId), periodMs(period), tries(count)
{
}

void FormatPoll::cancel()
{
    QMutexLocker locker(&reportLock);
    cancelled = true;
    sleep.interrupt();
}

void pollFormatStatus(const std::shared_ptr<FormatPoll>& poll, const std::function<void(quint16)>& onStatus,
                      const std::function<void()>& onTimeout)
{
    // Checks cancelled under reportLock, the lock cancel() takes, so no callback starts after
    // cancel() has returned; false tells the loop to stop.
    const auto report = [&](const std::function<void()>& send) {
        QMutexLocker locker(&poll->reportLock);
        if (poll->cancelled)
            return false;
        send();
        return true;
    };
    quint16 status = 0;
    for (int attempt = 0; attempt < poll->tries; ++attempt) {
        if (poll->cancelled)
            return;
        quint16 read = 0;
        PassOutcome outcome{1, 0};
        if (lockedTransaction(poll->ctx, poll->lock, poll->slave, 0, [&](ModbusContext* c) {
                return modbus_read_registers(c, StatusRegister, 1, &read);
            }) == 1) {
            status = read;
            outcome.succeeded = 1;
        }
        // Status 1 or 2 ends the poll only after it was reported: reads of 0, 0, 1 give three
        // reports.
        if (!report([&] { onStatus(status); }) || status == 1 || status == 2)
            return;
        // An interrupted sleep returns false, so a cancel during the pause ends the task without a
        // report.
        if (!poll->sleep.sleep(pauseAfterPass(poll->periodMs, outcome, responseTimeoutMs(poll->ctx))))
            return;
    }
    report(onTimeout);
}

void startFormatPoll(const std::shared_ptr<FormatPoll>& poll, const std::function<void(quint16)>& onStatus,
                     const std::function<void()>& onTimeout)
{
    started().erase(std::remove_if(started().begin(), started().end(),
                                   [](const std::weak_ptr<FormatPoll>& p) { return p.expired(); }),
                    started().end());
    started().append(poll);
    formatPollPool().start([poll, onStatus, onTimeout] { pollFormatStatus(poll, onStatus, onTimeout); });
}

void endFormatPolls()
{
    for (const std::weak_ptr<FormatPoll>& poll : started())
        if (const std::shared_ptr<FormatPoll> running = poll.lock())
            running->cancel();
    started().clear();
    formatPollPool().waitForDone();
}

#pragma once

#include "platform/interruptiblesleep.h"
#include "platform/modbuscontext.h"

#include <QMutex>

#include <atomic>
#include <functional>
#include <memory>

class QThreadPool;

// The word that orders the logger to format its TF card. The "TF卡格式化"
// button writes it with function 06 to register 3000
// (Zemko52::on_pBtn_TFFormatting_clicked in zemko52format.cpp).
// NOT CONFIRMED: no documentation of the module gives this value; 1 is an
// assumption. Check it against the logger's manual before formatting a real
// card; the tests and the simulator's map (holding 60000) follow this
// constant, so they cannot tell a wrong value.
constexpr quint16 FormatCommandWord = 1;

// One TF-card format's status poll, shared by the panel and the pool task
// that runs it. It holds the line's context, so the poll outlives the panel
// and the master safely; the panel cancels it when it goes.
struct FormatPoll
{
    FormatPoll(ModbusContextPtr context, QMutex* lineLock, int slaveId, int periodMs, int tries);

    // Ends the poll within the read under way; no report follows.
    void cancel();

    const ModbusContextPtr ctx;
    QMutex* const lock;
    const int slave;
    const int periodMs;
    const int tries;

    // Reports pass under this lock after a check of cancelled, so none
    // starts once cancel() has returned.
    QMutex reportLock;
    std::atomic<bool> cancelled{false};
    InterruptibleSleep sleep;
};

// Reads the status register up to tries times, periodMs apart, reporting
// each status (a failed read repeats the previous one, 0 at first); ends at
// 1 or 2, or reports the time-out after the last read.
void pollFormatStatus(const std::shared_ptr<FormatPoll>& poll, const std::function<void(quint16)>& onStatus,
                      const std::function<void()>& onTimeout);

// Runs pollFormatStatus in a thread of the polls' own pool.
void startFormatPoll(const std::shared_ptr<FormatPoll>& poll, const std::function<void(quint16)>& onStatus,
                     const std::function<void()>& onTimeout);

// Before the program ends: every poll is cancelled and waited for (each ends
// within its read under way).
void endFormatPolls();

// The polls' own pool.
QThreadPool& formatPollPool();

#pragma once

#include "comm/modbusthreadbase.h"
#include "comm/passpause.h"

#include <QMutex>
#include <QVector>
#include <QWaitCondition>

#include <array>
#include <atomic>

// The polling worker of the Pralu-21 panel. The panel raises requests with
// query codes; each pass serves the raised ones in a fixed order on the
// port's master. Reads travel to the panel inside the update that announces
// them, and writes send what the panel staged before it raised the code, so
// the two threads share no buffer.
class CPralu21Thread : public ModbusThreadBase
{
    Q_OBJECT
public:
    static constexpr int Channels = 24;

    CPralu21Thread(const ModbusContextPtr& context, const QString& portName, int slave, QMutex* lock,
                   const QString& boardType);
    ~CPralu21Thread() override;

    // Outgoing data, staged in the GUI thread before the code that sends it.
    void stageRanges(const quint16* ranges);
    void stageEnableMask(const quint16* mask);
    void stageSafeTime(quint16 time);
    // Ends the loop without waiting for it: a transaction under way ends by
    // its own time-out, the pause between passes at once. A poll read under
    // way then reports nothing.
    void requestEnd();

    // Marks reset coil n of the maximum (501) or minimum (502) resets.
    void markReset(int code, int channel);

    // Gates of the kept reads, set by the panel's header boxes.
    std::atomic<bool> readValues{true};
    std::atomic<bool> readMax{false};
    std::atomic<bool> readMin{false};
    std::atomic<int> pollInterval{20}; // ms between passes
    std::atomic<int> pauseMs{10};      // quiet line after each transaction

signals:
    // data: the words read or written (update 1: registers 128 to 134).
    void sigUpdateBoard(QString com_name, int slaveid, int update_type, QVector<quint16> data);
    void sigQuerySetup(QString com_name, int slaveid, QString boardtype, int queryType);

public slots:
    // The target is the one given at construction; the code's other
    // arguments are not taken over.
    void slotOnQuerySetup(QString com_name, int slaveid, QString boardtype, int queryType);

protected:
    void run() override;

private:
    struct KeptRead
    {
        KeptRead(int address, int update, const char* failureText, const char* recoveryText,
                 std::atomic<bool>* gate)
            : address(address), update(update), failureText(failureText), recoveryText(recoveryText),
              gate(gate)
        {
        }
        std::atomic<int> request{-1};
        std::atomic<bool> failing{false};
        int address;
        int update;
        const char* failureText;
        const char* recoveryText;
        std::atomic<bool>* gate;
    };
    struct ResetCoils
    {
        ResetCoils(int address, const char* successText, const char* failureText)
            : address(address), successText(successText), failureText(failureText)
        {
        }
        std::atomic<int> request{-1};
        int address;
        std::array<quint8, Channels> pending{};
        const char* successText;
        const char* failureText;
    };

    void pass();
    bool take(std::atomic<int>& request);
    // Counts a transaction of the pass in progress; returns its result.
    int counted(int result);
    int readWords(int address, int count, quint16* dest);
    int writeWords(int address, int count, const quint16* values);
    void readOnce(std::atomic<int>& request, int address, int count, int update, const char* failureText);
    void readKept(KeptRead& read);
    void writeOnce(std::atomic<int>& request, int address, const QVector<quint16>& staged, int update,
                   const char* successText, const char* failureText, std::atomic<int>* rereadOnFailure);
    void writeResets(ResetCoils& coils);
    void pauseBetweenPasses();
    void cutPause();
    void log(int level, const char* text);

    std::atomic<int> readInfoRequest{-1};
    std::atomic<int> readSafeTimeRequest{-1};
    std::atomic<int> readRangesRequest{-1};
    std::atomic<int> readEnablesRequest{-1};
    std::atomic<int> writeEnablesRequest{-1};
    std::atomic<int> writeRangesRequest{-1};
    std::atomic<int> writeSafeTimeRequest{-1};
    KeptRead values{0, 3, "获取AI通道值失败！", "获取AI通道值恢复正常", &readValues};
    KeptRead maxima{225, 4, "获取通道历史最大值失败！", "获取通道历史最大值恢复正常", &readMax};
    KeptRead minima{292, 5, "获取历史通道最小值失败！", "获取历史通道最小值恢复正常", &readMin};
    ResetCoils maxResets{1114, "复位历史最大值成功", "通道历史最大值复位失败!"};
    ResetCoils minResets{1181, "复位历史最小值成功", "复位历史最小值失败！"};

    // Staged outgoing data, under stageLock.
    QMutex stageLock;
    QVector<quint16> stagedRanges;
    QVector<quint16> stagedMask;
    QVector<quint16> stagedSafeTime;

    int logMode = 0; // of the pass in progress
    PassOutcome passOutcome; // of the pass in progress

    QMutex pauseLock;
    QWaitCondition pauseWake;
    bool pauseCut = false;
};

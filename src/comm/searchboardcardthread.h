#pragma once

#include "comm/modbusthreadbase.h"

#include <QMutex>
#include <QString>
#include <QVector>

#include <atomic>

// Finds and sets up boards on one serial line: the port pages ask it, one
// request at a time, to read a board's identification or name, write its
// communication settings or restart it.
class SearchBoardCardThread : public ModbusThreadBase
{
    Q_OBJECT
public:
    SearchBoardCardThread();
    ~SearchBoardCardThread() override;

    int setup(const ModbusContextPtr& context, const QString& portName, int slave, QMutex *lock);

    // 1 pending, 0 or -1 idle; served in the order read id, read name,
    // write settings, restart.
    std::atomic<int> readIdRequest{0};
    std::atomic<int> readNameRequest{-1};
    std::atomic<int> writeSettingsRequest{-1};
    std::atomic<int> restartRequest{-1};
    // True from the moment a request is taken until it has been served.
    std::atomic<bool> serving{false};

signals:
    void sigQuerySetup(QString com_name, int slaveid, QString boardtype, int queryType);
    void sigFindBoardCard(int slaveid, QString name, QString strcom);

public slots:
    void slotOnQuerySetup(QString com_name, int slaveid, QString boardtype, int queryType);

protected:
    void run() override;

private:
    // Each request keeps its own target, so a later sweep request cannot
    // retarget a settings write that is still waiting.
    struct Request {
        QString portName;
        int slave = 0;
        QString boardType;
        QVector<quint16> settings; // registers 132 to 134 for a settings write
    };
    enum Slot { ReadId, ReadName, WriteSettings, Restart, SlotCount };

    std::atomic<int>& flagOf(Slot slot);
    bool take(Slot slot, Request *request);
    void serve(Slot slot, const Request& request, int logMode);
    void serveReadId(const Request& request, int logMode);
    void serveReadName(const Request& request, int logMode);
    void serveWriteSettings(const Request& request, int logMode);
    void serveRestart(const Request& request, int logMode);

    QMutex m_requestMutex;
    Request m_requests[SlotCount];
};

#pragma once

#include "comm/failurestreaks.h"
#include "comm/modbusthreadbase.h"
#include "comm/passpause.h"
#include "comm/reportqueue.h"
#include "comm/registeritem.h"
#include "panels/zemko41x/zemko41ximages.h"
#include "panels/zemko41x/zemko41xrequestflags.h"

#include <atomic>
#include <functional>
#include <memory>

struct RemoteRelayState;

// The controller's worker: query codes raise request flags, and each pass
// serves the raised flags in the fixed order of the pass table, moving words
// between the module and the panel's images. The texts it reports and logs
// with (name, boardType, logTag, text, port) are set before start() and never
// change.
class Zemko41XThread : public ModbusThreadBase
{
    Q_OBJECT
public:
    // Serial and network links: the base's locked transactions on the
    // master's context; `pause` is the line's quiet time, read every pass.
    Zemko41XThread(const ModbusContextPtr& context, int slave, QMutex* lock,
                   std::shared_ptr<const std::atomic<int>> pause, std::shared_ptr<Zemko41XImages> images);
    // A module that dialled in: every transaction goes through its relay.
    Zemko41XThread(std::shared_ptr<RemoteRelayState> relay, int slave, std::shared_ptr<Zemko41XImages> images);
    // Any transport.
    Zemko41XThread(const RegisterTransfers& transfers, int slave, std::shared_ptr<Zemko41XImages> images);
    ~Zemko41XThread() override;

    // Returns every request flag to idle and makes the query connections.
    void connectQuerySetup();
    void applyQueryCode(int queryType);

signals:
    // Emitted in the GUI thread, in the order of the transfers.
    void sigUpdateBoard(QString com_name, int slaveid, int update_type);
    void sigQuerySetup(QString com_name, int slaveid, QString boardtype, int queryType);
    void sigQuerySetup(QString ip, int port, QString boardname, int slaveid, int queryType);

public slots:
    // Both only raise flags: the texts were fixed at creation.
    void slotOnQuerySetup(QString com_name, int slaveid, QString boardtype, int queryType);
    void slotOnQuerySetup(QString ip, int port, QString boardname, int slaveid, int queryType);

protected:
    void run() override;

private:
    void connectSignals();
    // One transaction of a row, when its request is raised.
    void serveRead(const Zemko41XRow& row);
    void serveWrite(const Zemko41XRow& row);
    int transfer(const Zemko41XRow& row, quint16* words, quint8* bits);
    bool writePending(int item);
    void report(const Zemko41XRow& row, const quint16* words, const quint8* bits, int result);

    RegisterTransfers transfers;
    std::shared_ptr<Zemko41XImages> images;
    std::shared_ptr<const std::atomic<int>> pauseCell;
    Zemko41XRequestFlags requestFlags;
    // Taken once per pass.
    int passLogMode = 0;
    int passPause = 10;
    PassOutcome passOutcome;
    FailureStreaks streaks;
    ReportQueue reports;
};

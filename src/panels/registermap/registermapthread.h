#pragma once

#include "comm/failurestreaks.h"
#include "comm/modbusthreadbase.h"
#include "comm/passpause.h"
#include "comm/reportqueue.h"
#include "panels/registermap/firstreadretries.h"
#include "panels/registermap/registermap.h"

#include <QElapsedTimer>

#include <atomic>
#include <memory>

// The worker of a register-map panel (Zemko-61, -62, -63). Each pass walks the
// map in key order and serves the items' requests: on the direct road through
// the endpoint's shared master, on the remote road through the relay of a
// module that dialled in. Everything it needs is handed over before start;
// it never looks at a registry or at the panel.
class RegisterMapThread : public ModbusThreadBase
{
    Q_OBJECT
public:
    static constexpr int defaultInterval = 500; // ms
    static constexpr int pauseMs = 10; // after each transaction on a serial line

    RegisterMapThread();
    ~RegisterMapThread() override;

    // boardName and logAddress name the error rows (name and address columns).
    int setup(const ModbusContextPtr& context, int slave, QMutex* lock,
              std::shared_ptr<const RegisterMap> registers, const QString& boardName,
              const QString& logAddress);
    // A module that dialled in: every transfer goes through its relay.
    int setupRemote(std::shared_ptr<RemoteRelayState> relayState, int slave,
                    std::shared_ptr<const RegisterMap> registers, const QString& boardName,
                    const QString& logAddress);

    // The interval that query code 700 makes the loop take after its pass.
    void setPollInterval(int ms);
    // Reads the items in the first pass, and asks again at a bounded pace
    // for those the module does not answer, until it does. Before start.
    void requestFirstReads(const QStringList& keys);

signals:
    // Emitted in the GUI thread, in the order of the transfers.
    void sigUpdateBoard(QString com_name, int slaveid, int update_type, int data_type = 0);
    void sigQuerySetup(QString ip, int port, QString boardname, int slaveid, int queryType);

public slots:
    // Code 700: take the interval after the current pass. The identity texts
    // were given at set-up, so code 2 has nothing left to deliver.
    void slotOnQuerySetup(QString ip, int port, QString boardname, int slaveid, int queryType);

protected:
    void run() override;

private:
    RegisterTransfers directTransfers();
    void visit(RegisterItem& item, const RegisterTransfers& transfers, const TransferReport& report);
    void logTransfer(RegisterItem& item, TransferKind kind, int result);
    int linkTimeoutMs() const;

    std::shared_ptr<const RegisterMap> map;
    std::atomic<int> reloadIntervalFlag{-1};
    std::atomic<int> pendingInterval{defaultInterval};
    ReportQueue reports;
    PassOutcome passOutcome; // of the pass in progress
    FailureStreaks streaks;
    FirstReadRetries retries;
    QElapsedTimer clock;
    bool visitFailedRead = false; // a read of the item in its visit failed
};

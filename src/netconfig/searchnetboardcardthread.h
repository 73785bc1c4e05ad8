#pragma once

#include "comm/modbusthreadbase.h"

#include <QMutex>
#include <QString>

#include <atomic>

// Reads the board name of the module at one network endpoint (16 registers
// at 2000, unit 0) when the direct connection page asks, and announces it.
class SearchNetBoardCardThread : public ModbusThreadBase
{
    Q_OBJECT
public:
    SearchNetBoardCardThread();
    ~SearchNetBoardCardThread() override;

    int setup(const ModbusContextPtr& context, const QString& address, int netPort, QMutex *lock);

    // 1 pending; 0 or -1 idle.
    std::atomic<int> readNameRequest{0};
    // True from the moment the request is taken until its read is over; the
    // answer goes out after.
    std::atomic<bool> serving{false};

signals:
    void sigQuerySetup(QString ip, int port, QString boardtype, int queryType);
    void sigFindBoardCard(QString ip, int port, int slaveid, QString boardtype);
    // The module at ip and port told no name.
    void sigBoardCardNotFound(QString ip, int port);

public slots:
    void slotOnQuerySetup(QString ip, int port, QString boardtype, int queryType);

protected:
    void run() override;

private:
    // A request is copied whole under the lock, so the loop never reads an
    // address from one request and a port from the next.
    struct Request {
        QString ip;
        int port = 0;
        QString boardType;
    };
    bool take(Request *request);
    QString readName();
    void announce(const Request& request, const QString& name);

    QMutex m_requestMutex;
    Request m_request;
};

// Closes the line of the endpoint's entry in g_modbusMasterMap (closeLine):
// its socket and local port go once neither a board nor the name thread holds
// them any more; the entry goes.
void releaseEndpoint(const QString& endpointKey);

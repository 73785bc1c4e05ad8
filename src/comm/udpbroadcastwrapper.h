#pragma once

#include <QObject>
#include <QString>

class QUdpSocket;

// Finds Ethernet modules: broadcasts the board-name request to the search
// port and reports every well-formed answer with the module's name and address.
class UdpBroadCastWrapper : public QObject
{
    Q_OBJECT

public:
    UdpBroadCastWrapper();
    ~UdpBroadCastWrapper() override;

    // Rebinds to localAddress on a port the system picks; earlier replies are dropped.
    void setup(const QString& localAddress, int searchPort);
    void sendSearch();
    void close();

signals:
    void sigFindBoard(QString name, QString ip);

private slots:
    void slotreadyRead();

private:
    QUdpSocket* socket;
    QString localAddress;
    quint16 destPort = 0;
};

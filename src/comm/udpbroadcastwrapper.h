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

    // Rebinds to localAddress on a port the system picks; earlier replies are
    // dropped. 0, or -1 with errorText when the address cannot be bound.
    int setup(const QString& localAddress, int searchPort);
    // Sends only from a bound socket; 0, or -1 with errorText.
    int sendSearch();
    void close();

    // The system's reason for the last failed setup or send.
    QString errorText;

signals:
    void sigFindBoard(QString name, QString ip);

private slots:
    void slotreadyRead();

private:
    QUdpSocket* socket;
    QString localAddress;
    quint16 destPort = 0;
};

#pragma once

#include "comm/autouploadframer.h"
#include "comm/pausinglistener.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QVector>

class QTcpSocket;

// Receives the auto-upload streams that Zemko-62 modules push. Every accepted
// connection has its own framer, so two modules never mix their bytes. Only a
// few connections are kept open, since anyone on the network could otherwise
// fill the process's descriptor table; the one silent longest makes room, so
// idle connections that come and go never cut off a module that keeps sending.
class AutoUpLoadTcpServer : public QObject
{
    Q_OBJECT

public:
    // Connections kept open at most; beyond that the one silent longest is
    // closed first: one that never sent a byte before any that did.
    static constexpr int maxConnections = 16;

    AutoUpLoadTcpServer();
    ~AutoUpLoadTcpServer() override;

    int startServer(const QString& address, int port);
    // Closes every accepted connection and the listener.
    int stopServer();

    // The frame layout the panel holds ("3_65" first channel, "3_67" word count).
    void setFrameLayout(int firstChannel, int count);

signals:
    void signal_on_read(QByteArray data);
    // The last whole frame of a chunk: words for the channels from firstChannel
    // on, and the IPv4 address of the connection it came from.
    void signal_on_frame(int firstChannel, QVector<quint16> values, QString peerAddress);
    void signal_on_close();

private slots:
    void newConnection(int descriptor);
    void on_read();
    void on_close();

private:
    struct Connection
    {
        AutoUploadFramer framer;
        bool heard = false;
    };

    PausingListener listener{"AutoUpLoadTcpServer"};
    // Silent longest first: those never heard in the order they came, then
    // the others in the order they were last heard.
    QList<QTcpSocket*> connections;
    bool boundTold = false;
    QString address;
    int port = 0;
    int firstChannel = 0;
    int wordCount = 0;
    QHash<QTcpSocket*, Connection> states;
};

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
// connection has its own framer, so two modules never mix their bytes. A
// module keeps one connection, so only the newest few are kept open: anyone
// on the network could otherwise fill the process's descriptor table.
class AutoUpLoadTcpServer : public QObject
{
    Q_OBJECT

public:
    // Connections kept open at most; beyond that the oldest is closed first.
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
    PausingListener server{"AutoUpLoadTcpServer"};
    QList<QTcpSocket*> connections; // oldest first
    bool boundTold = false;
    QString address;
    int port = 0;
    int firstChannel = 0;
    int wordCount = 0;
    QHash<QTcpSocket*, AutoUploadFramer> framers;
};

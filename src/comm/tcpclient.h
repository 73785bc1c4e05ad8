#pragma once

#include <QDeadlineTimer>
#include <QObject>
#include <QTcpSocket>

// Short-lived client of a module's JSON command port: connect, send one
// command, read the reply into the caller's buffer. Every wait blocks the
// calling thread, an exchange thread and never the GUI thread, for at most
// 500 ms, a whole reply for at most the reply deadline.
class TcpClient : public QObject
{
    Q_OBJECT

public:
    // Bytes copied per call; the caller's buffer holds at least this much.
    static constexpr int getInfoLimit = 4096;
    static constexpr int setInfoLimit = 1400;
    static constexpr int lineLimit = 4095;

    explicit TcpClient(QObject* parent = nullptr);

    // Bound on a whole reply, however the module trickles it (default 2000 ms),
    // so a slow module never holds the window for long.
    static void setReplyDeadline(int ms);

    // A reply buffer's text: up to its first zero byte, never past count.
    static QString replyText(const QByteArray& buffer, int count);

    bool connectToServer(const QString& address, int port);
    void send(const QString& text);

public slots:
    // Send str, then read one JSON reply (at most 4096 / 1400 bytes) into dest.
    // Returns the byte count (also stored in nb), or -1 when no reply came.
    int getInfo(const QString& str, char* dest, int& nb);
    int setInfo(const QString& str, char* dest, int& nb);
    // Send str, then read one line (line feed included, at most 4095 bytes).
    int getInfoForLine(const QString& str, char* dest, int& nb);

    void onConnected();

private:
    int readJsonReply(const QString& str, char* dest, int& nb, int limit);
    bool waitForData(const QDeadlineTimer& deadline);

    QTcpSocket socket;
};

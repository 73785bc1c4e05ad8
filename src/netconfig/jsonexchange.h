#pragma once

#include <QString>
#include <QVector>

#include <functional>

class QObject;

// One conversation with a module's JSON command port, made off the GUI
// thread: a connection, then each command in turn with its reply read. The
// waits of the client socket stay where they harm no one; the result comes
// back to the GUI thread, which alone touches pages and g_netModuleInfoMap.

// How a command's reply is read (the client's getInfo, setInfo, getInfoForLine).
enum class JsonReplyRead { Info, Set, Line };

struct JsonStep
{
    QString command;
    JsonReplyRead read;
};

struct JsonReply
{
    int count = -1; // bytes read; -1 when none came
    QString text;   // up to the first zero byte
};

struct JsonExchangeResult
{
    bool connected = false;
    // One per command sent; a command that got no reply is the last one sent.
    QVector<JsonReply> replies;
};

// The whole exchange, waiting on the socket: for a worker thread only.
JsonExchangeResult exchangeJson(const QString& address, int port, const QVector<JsonStep>& steps);

// Who asked for an exchange. A search queues a read for every module that
// answers, and a module that never answers holds a thread for its time-outs:
// the exchanges the user starts have threads of their own, so they never
// wait behind those reads.
enum class JsonExchangeOrigin { User, Search };

// Runs the exchange on a small pool of its origin and hands the result to
// done in the GUI thread, unless owner is gone by then.
void startJsonExchange(QObject* owner, const QString& address, int port, const QVector<JsonStep>& steps,
                       const std::function<void(const JsonExchangeResult&)>& done,
                       JsonExchangeOrigin origin = JsonExchangeOrigin::User);

// Before the program ends: exchanges not begun are dropped, the others end
// before their next command and are waited for.
void endJsonExchanges();

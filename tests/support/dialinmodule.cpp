/*
 * Runs the dial-in peer script as a child and turns its standard output into state: request lines
 * into described frames, ACK lines into a count, and a CONNECTED line into a flag. readOutput is
 * the one parser, and every wait and requests call it; an unfinished line stays in output for the
 * next call. start clears that state, so counts and requests cover one run of the peer. Fault
 * lists go in as one JSON line on standard input, and each is answered by an ACK.
 */
#include "dialinmodule.h"

#include "eventloopwait.h"

#include <QDeadlineTimer>
#include <QJsonDocument>

namespace {

constexpr int controlTimeoutMs = 30000;

int word(const QByteArray& bytes, int at)
{
    // A big-endian 16-bit value from the two bytes at `at`; callers check the bounds.
    return (quint8(bytes.at(at)) << 8) | quint8(bytes.at(at + 1));
}

} // namespace

QStringList textHolding(int address, const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    QStringList words;
    for (int i = 0; i < bytes.size(); i += 2)
        words << QString::number((quint8(bytes.at(i)) << 8) | (i + 1 < bytes.size() ? quint8(bytes.at(i + 1)) : 0));
    return {"--holding", QString::number(address) + "=" + words.join(',')};
}

QStringList userIdHolding(const QString& userId)
{
    return userId.isEmpty() ? QStringList() : textHolding(2016, userId);
}

QJsonObject describeRequestFrame(const QByteArray& frame)
{
    // Twelve bytes are the 7-byte MBAP header, unit included, plus function, address and count or
    // value.
    if (frame.size() < 12)
        return {};
    const int function = quint8(frame.at(7));
    QJsonObject seen{{"unit", quint8(frame.at(6))}, {"function", function}, {"address", word(frame, 8)}};
    QJsonArray values;
    // Functions 5 and 6 write a single coil or register, and its value sits where other functions
    // hold a count.
    if (function == 5 || function == 6) {
        values << word(frame, 10);
        seen["count"] = 1;
    } else {
        const int count = word(frame, 10);
        seen["count"] = count;
        // Function 15 packs coils into bytes from offset 13, low bit first: coil 9 is bit 1 of
        // byte 14. The size check stops at a short frame.
        for (int i = 0; function == 15 && i < count && 13 + i / 8 < frame.size(); ++i)
            values << ((quint8(frame.at(13 + i / 8)) >> (i % 8)) & 1);
        // Function 16 carries registers as words from offset 13, after the byte count at 12.
        for (int i = 0; function == 16 && i < count && 14 + 2 * i < frame.size(); ++i)
            values << word(frame, 13 + 2 * i);
    }
    // Reads (functions below 5) get a null values field rather than an empty array.
    seen["values"] = function >= 5 ? QJsonValue(values) : QJsonValue();
    return seen;
}

DialInModule::~DialInModule()
{
    stop();
}

bool DialInModule::start(const QString& host, int port, const QStringList& options, const QJsonArray& faults)
{
    // A running peer is killed first, so one object runs one peer at a time.
    stop();
    output.clear();
    parsed.clear();
    acks = 0;
    connected = false;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start("/usr/bin/python3",
                  QStringList{QStringLiteral(TEST_PEERS_DIR "/dialin_peer.py"), "--host", host, "--port",
                              QString::number(port), "--stamps", "--faults",
                              QString::fromUtf8(QJsonDocument(faults).toJson(QJsonDocument::Compact))}
                      + options);
    return process.waitForStarted(PeerProcess::StartTimeoutMs);
}

void DialInModule::stop()
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.kill();
    process.waitForFinished(controlTimeoutMs);
}

void DialInModule::readOutput()
{
    output += process.readAllStandardOutput();
    int end;
    while ((end = output.indexOf('\n')) >= 0) {
        const QByteArray line = output.left(end).trimmed();
        output.remove(0, end + 1);
        if (line.startsWith("REQ ")) {
            const int stamp = line.indexOf('@');
            // A line reads "REQ <hex bytes> @<ms>"; the blanks between the hex bytes go before
            // decoding.
            QJsonObject seen = describeRequestFrame(QByteArray::fromHex(line.mid(4, stamp - 4).replace(' ', "")));
            seen["t"] = line.mid(stamp + 1).toInt();
            parsed << seen;
        }
        else if (line == "ACK")
            ++acks;
        else if (line == "CONNECTED")
            connected = true;
    }
}

bool DialInModule::waitForConnected(int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    readOutput();
    while (!connected && !deadline.hasExpired() && process.state() == QProcess::Running) {
        // At least 1 ms, so each wait has a positive bound.
        process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
        readOutput();
    }
    return connected;
}

bool DialInModule::waitForDisconnected(int timeoutMs)
{
    // The program closes the connection from its event loop, which must run meanwhile.
    return waitInEventLoop([this] { return process.state() == QProcess::NotRunning; }, timeoutMs);
}

bool DialInModule::setFaults(const QJsonArray& faults)
{
    readOutput();
    // This write's answer is one ACK more than those already parsed; reading first keeps an
    // earlier ACK still in the pipe from counting for it.
    const int wanted = acks + 1;
    process.write(QJsonDocument(QJsonObject{{"faults", faults}}).toJson(QJsonDocument::Compact) + '\n');
    const QDeadlineTimer deadline(controlTimeoutMs);
    while (acks < wanted && !deadline.hasExpired() && process.state() == QProcess::Running) {
        process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
        readOutput();
    }
    return acks >= wanted;
}

QList<QJsonObject> DialInModule::requests()
{
    readOutput();
    return parsed;
}

#include "comm/dialinconnection.h"

#include "comm/mbapframe.h"
#include "comm/registertext.h"
#include "comm/relaysocket.h"
#include "comm/tcpsocketmaster.h"

namespace {
constexpr int boardNameRegister = 2000;
constexpr int userIdRegister = 2016;
constexpr int nameRegisters = 16;

// One 16-register name; false when the module did not answer.
bool readName(RelaySocket& socket, int firstRegister, QString& name)
{
    QByteArray reply;
    if (!socket.exchange(tcpRequestFrame(3, firstRegister, nameRegisters), reply, 0, QString()))
        return false;
    quint16 registers[nameRegisters] = {};
    decodeRegisters(reply, nameRegisters, registers);
    name = registersToText(registers, nameRegisters);
    return true;
}
}

DialInConnection::DialInConnection(int descriptor, QObject* parent)
    : QThread(parent), socket(std::make_shared<RelaySocket>(descriptor))
{
}

DialInConnection::~DialInConnection()
{
    close();
    wait();
}

QString DialInConnection::peerAddress() const
{
    return socket->peerAddress();
}

int DialInConnection::peerPort() const
{
    return socket->peerPort();
}

bool DialInConnection::isOpen() const
{
    return socket->isOpen();
}

void DialInConnection::close()
{
    socket->shutDown();
}

void DialInConnection::run()
{
    // A connection that cannot tell its board name is no module; it stays
    // open, unregistered, until the peer closes it.
    QString boardName;
    if (readName(*socket, boardNameRegister, boardName)) {
        QString userId;
        readName(*socket, userIdRegister, userId);
        emit identified(boardName, userId);
    }
    socket->waitForEnd();
    socket->shutDown();
}

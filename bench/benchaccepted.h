#pragma once

#include <QTcpSocket>

#include <unistd.h>

// An accepted connection as a bare descriptor for RelaySocket, which takes it
// over: the socket goes, closing only its own duplicate.
inline int takeDescriptor(QTcpSocket* socket)
{
    const int descriptor = dup(int(socket->socketDescriptor()));
    socket->abort();
    delete socket;
    return descriptor;
}

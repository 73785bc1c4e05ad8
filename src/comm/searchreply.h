#pragma once

#include <QByteArray>
#include <QString>

// The broadcast search: a Modbus TCP request for the 16 board-name registers
// at 2000, and the modules' answers to it.

QByteArray buildSearchRequest();

// True only for a well-formed answer to buildSearchRequest(): our transaction
// id, protocol 0, a length that matches the datagram, function 3 and a byte
// count of 32 that also matches it. Anything else on the port is noise.
bool isSearchReply(const QByteArray& datagram);

// The board name carried from the tenth byte on: every byte on its own, zero
// and white-space bytes dropped, bytes above 0x7f as U+FFFD.
QString searchReplyName(const QByteArray& datagram);

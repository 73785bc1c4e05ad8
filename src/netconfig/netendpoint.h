#pragma once

#include <QString>
#include <QStringList>

struct NetModuleInfo;

// Plain rules the network pages share for addresses, ports and the module
// information they show.

// The canonical dotted-decimal text of an IPv4 address typed as exactly four
// decimal parts of 0 to 255 ("127.064.000.010" gives "127.64.0.10"); a null
// text for anything else, so that short forms and octal-looking parts never
// reach another device.
QString canonicalIpv4(const QString& text);

// A port of 1 to 65535 from its decimal text (blanks around it allowed,
// "0502" is 502); 0 when the text is no such port.
int portFromText(const QString& text);

// The local port of a UDP client: empty text or "0" let the system pick (0);
// otherwise as portFromText. -1 when refused.
int localPortFromText(const QString& text);

// The local port texts of the module's ports in mode "0" (TCP server), in
// port order, as the module reports them.
QStringList modbusPorts(const NetModuleInfo& info);

// Which port edits a mode allows: the local port, and the destination
// address and port. The mode is the text before the first blank of the mode
// box ("0 tcpserver"); an empty box allows both.
struct PortFieldEnables
{
    bool localPort = true;
    bool destination = true;
};
PortFieldEnables portFieldEnables(const QString& modeText);

// A listed module whose last reply came more than 5 s before a reply that
// has just arrived is dropped from the search table.
constexpr qint64 staleReplyMs = 5000;
bool isStaleRow(qint64 rowReplyMs, qint64 arrivedMs);

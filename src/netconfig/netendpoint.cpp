/*
 * Validates typed address and port texts with anchored patterns, picks a module's mode-0 local
 * ports, decides which port edits a mode enables, and judges search rows stale by reply age.
 */
#include "netconfig/netendpoint.h"

#include "netconfig/netmoduleinfo.h"

#include <QRegularExpression>

QString canonicalIpv4(const QString& text)
{
    static const QRegularExpression form(QRegularExpression::anchoredPattern(
        "([0-9]{1,3})\\.([0-9]{1,3})\\.([0-9]{1,3})\\.([0-9]{1,3})"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return QString();
    QStringList parts;
    for (int i = 1; i <= 4; ++i) {
        // Each part is printed again from its integer, so leading zeros drop: "010" becomes "10",
        // never octal 8. A part from 256 to 999 refuses the whole address.
        const int part = match.captured(i).toInt();
        if (part > 255)
            return QString();
        parts.append(QString::number(part));
    }
    return parts.join('.');
}

int portFromText(const QString& text)
{
    // The zeros are taken before the capture, so "0000502" still fits five digits and gives 502.
    // "0" gives 0, the refusal value, and so does "99999".
    static const QRegularExpression digits(QRegularExpression::anchoredPattern("0*([0-9]{1,5})"));
    const QRegularExpressionMatch match = digits.match(text.trimmed());
    if (!match.hasMatch())
        return 0;
    const int port = match.captured(1).toInt();
    return port <= 65535 ? port : 0;
}

int localPortFromText(const QString& text)
{
    static const QRegularExpression zeros(QRegularExpression::anchoredPattern("0*"));
    const QString trimmed = text.trimmed();
    // Empty or all-zero text matches here and means the system picks, which leaves portFromText's
    // 0 free to mean refusal below.
    if (zeros.match(trimmed).hasMatch())
        return 0;
    const int port = portFromText(trimmed);
    return port > 0 ? port : -1;
}

QStringList modbusPorts(const NetModuleInfo& info)
{
    QStringList ports;
    for (const NetModulePortInfo* port : {&info.port1, &info.port2, &info.port3, &info.port4}) {
        if (port->mode == "0")
            ports.append(port->localPort);
    }
    return ports;
}

PortFieldEnables portFieldEnables(const QString& modeText)
{
    const QString mode = modeText.section(' ', 0, 0);
    PortFieldEnables enables;
    if (mode == "0" || mode == "2")
        enables.destination = false;
    else if (mode == "1")
        enables.localPort = false;
    return enables;
}

bool isStaleRow(qint64 rowReplyMs, qint64 arrivedMs)
{
    return arrivedMs - rowReplyMs > staleReplyMs;
}

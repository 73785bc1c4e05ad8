#pragma once

#include <QString>
#include <QStringList>

// Two network namespaces joined by a veth pair: a broadcast sent in the
// sender namespace reaches nothing but the modules in the other one. The
// sender has subnet.1; the module namespace subnet.2 and, on request, further
// module addresses subnet.3, subnet.4, ... Everything goes with the object.
struct NetNamespaces
{
    explicit NetNamespaces(int moduleAddresses = 1);
    ~NetNamespaces();
    NetNamespaces(const NetNamespaces&) = delete;
    NetNamespaces& operator=(const NetNamespaces&) = delete;

    QString senderAddress() const { return subnet + ".1"; }
    // Runs "ip <arguments>" inside the sender namespace (an address added,
    // a route); true when it succeeded.
    bool inSender(const QStringList& arguments) const;
    QString moduleAddress(int index = 0) const { return subnet + "." + QString::number(2 + index); }

    QString sender;
    QString module;
    QString subnet;
    QString senderLink;
    bool made = false;
    // Where it was not made: the command that failed and what it said.
    QString failure;
};

// Runs this test program's function in a copy of itself inside the sender
// namespace, with variable set to value there; its output, or a null text
// when it did not end within timeoutMs.
QByteArray runInSenderNamespace(const NetNamespaces& namespaces, const QString& function, const char* variable,
                                const QString& value, int timeoutMs = 30000);

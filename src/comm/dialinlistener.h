#pragma once

#include <QTcpServer>

// A listener that hands each accepted connection over as its descriptor, for a
// poller outside the event loop (DialInPoller).
class DialInListener : public QTcpServer
{
    Q_OBJECT
signals:
    void descriptorAccepted(qintptr descriptor);

protected:
    void incomingConnection(qintptr descriptor) override { emit descriptorAccepted(descriptor); }
};

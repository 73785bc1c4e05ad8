#pragma once

#include <QMutex>
#include <QObject>
#include <QTimer>
#include <QVector>

// Carries a worker's transfer reports (two numbers each: a register map's
// address and area, or a pass row's code) to the GUI thread, every one and in
// order. The first report after a quiet spell is posted at once; those that
// follow while the GUI thread is still collecting are picked up by a
// millisecond timer there, so a fast poll does not wake the GUI thread once
// per transfer. Lives in the GUI thread; push() may be called from any.
class ReportQueue : public QObject
{
    Q_OBJECT
public:
    explicit ReportQueue(QObject* parent = nullptr);

    void push(int address, int area);

signals:
    void report(int address, int area);

private:
    struct Report
    {
        int address;
        int area;
    };

    void drain();

    QMutex mutex;
    QVector<Report> pending;
    bool collecting = false; // a drain is posted or the timer runs
    QTimer collectTimer;
};

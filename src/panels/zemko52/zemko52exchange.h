#pragma once

#include "comm/lockedtransaction.h"
#include "comm/modbusthreadbase.h"

#include <QVector>

// One request of the Zemko-52 panel: function 3 reads count words, 6 writes
// the first word alone, 16 writes all words.
struct Zemko52Request
{
    int function;
    int address;
    int count;
    QVector<quint16> words;
};

struct Zemko52Reply
{
    int address = 0;
    int result = -1;
    TransactionFailure failure = TransactionFailure::NoContext;
    QVector<quint16> words; // what a read gave
};

// One exchange of the Zemko-52 panel with its logger, in a thread of its own
// so the window never waits for the line's lock or a silent logger. The
// requests go in order; a logger that does not answer ends the series (an
// exception reply fails its request only). It touches no widget: the panel
// takes the replies once done() arrives.
class Zemko52Exchange : public ModbusThreadBase
{
    Q_OBJECT
public:
    Zemko52Exchange(const ModbusContextPtr& context, QMutex* lock, int slave, QVector<Zemko52Request> requests);
    ~Zemko52Exchange() override;

    // Valid once done() was emitted.
    const QVector<Zemko52Reply>& replies() const;

signals:
    void done();

protected:
    void run() override;

private:
    int transfer(const Zemko52Request& request, Zemko52Reply* reply);

    const QVector<Zemko52Request> requests;
    QVector<Zemko52Reply> answers;
};

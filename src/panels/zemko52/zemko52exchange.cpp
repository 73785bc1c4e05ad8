/*
 * Runs one series of Modbus requests for the Zemko-52 panel on its own thread. Each request goes
 * through lockedTransaction under the shared line mutex, and each reply is stored in request
 * order. done() is emitted at the end of run, whether the series finished, broke off or was
 * stopped.
 */
#include "panels/zemko52/zemko52exchange.h"

Zemko52Exchange::Zemko52Exchange(const ModbusContextPtr& context, QMutex* lock, int slave,
                                 QVector<Zemko52Request> list)
    : requests(std::move(list))
{
    ctx = context;
    mutex = lock;
    slaveId = slave;
    running = true;
}

Zemko52Exchange::~Zemko52Exchange()
{
    stop();
}

const QVector<Zemko52Reply>& Zemko52Exchange::replies() const
{
    return answers;
}

void Zemko52Exchange::run()
{
    for (const Zemko52Request& request : requests) {
        // Told to stop: the panel has gone and takes no reply.
        if (!running)
            break;
        Zemko52Reply reply;
        reply.address = request.address;
        // Only reads need room for answers; write replies keep an empty words vector.
        reply.words.resize(request.function == 3 ? request.count : 0);
        reply.result = transfer(request, &reply);
        answers.append(reply);
        // An exception reply means the logger is still answering, so the following requests still
        // run; any other failure, such as a timeout, ends the series, leaving answers shorter than
        // requests.
        if (reply.result < 0 && reply.failure != TransactionFailure::Exception)
            break;
    }
    emit done();
}

int Zemko52Exchange::transfer(const Zemko52Request& request, Zemko52Reply* reply)
{
    return lockedTransaction(
        ctx, mutex, slaveId, 0,
        [&](ModbusContext* c) {
            switch (request.function) {
            case 3:
                return modbus_read_registers(c, request.address, request.count, reply->words.data());
            case 6:
                // value(0) sends 0 if the request carries no words.
                return modbus_write_register(c, request.address, request.words.value(0));
            default:
                // Every function other than 3 and 6 is sent as a multiple-register write of all
                // the words.
                return modbus_write_registers(c, request.address, request.words.size(), request.words.constData());
            }
        },
        &reply->failure);
}

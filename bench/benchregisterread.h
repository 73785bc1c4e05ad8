#pragma once

#include "comm/registeritem.h"

#include <QMutexLocker>

// Stores `value(entry)` into every entry of an item as a successful read of a
// panel's worker does, so a benchmark can report reads without a module.
template<typename Value>
void storeBenchRead(RegisterItem& item, Value value)
{
    QMutexLocker lock(&item.bufferMutex);
    for (int i = 0; i < item.count; ++i) {
        if (item.kind == 1)
            item.bits[std::size_t(i)] = quint8(value(i));
        else
            item.registers[std::size_t(i)] = quint16(value(i));
    }
    item.transferred = true;
}

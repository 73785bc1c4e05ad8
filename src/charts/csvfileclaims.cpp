/*
 * Hands out copy numbers per stem under one mutex. copies records, for each stem, which module
 * owns each copy and which writer is on it, while inUse maps each writer back to its slot, so a
 * release needs no search.
 */
#include "charts/csvfileclaims.h"

CsvFileClaims& CsvFileClaims::shared()
{
    static CsvFileClaims claims;
    return claims;
}

int CsvFileClaims::claim(const QString& stem, const QString& module, quint64 writer)
{
    QMutexLocker lock(&mutex);
    releaseLocked(writer);
    QVector<Copy>& named = copies[stem];
    int index = 0;
    // The first copy that the module owns and no writer holds is reused. For example, [A busy, B,
    // A free] gives A index 2, that is, copy 3.
    while (index < named.size() && (named.at(index).module != module || named.at(index).writer != 0))
        ++index;
    if (index == named.size())
        named.append(Copy{module});
    named[index].writer = writer;
    inUse.insert(writer, {stem, index});
    return index + 1;
}

void CsvFileClaims::release(quint64 writer)
{
    QMutexLocker lock(&mutex);
    releaseLocked(writer);
}

void CsvFileClaims::releaseLocked(quint64 writer)
{
    const auto used = inUse.constFind(writer);
    if (used == inUse.constEnd())
        return;
    copies[used->first][used->second].writer = 0;
    inUse.erase(used);
}

/*
 * Turns a spy's recorded server announcements into client keys, and keeps the newest distinct ones
 * among them.
 */
#include "visitkeys.h"

#include <QSignalSpy>

#include <algorithm>

QStringList clientKeysFound(const QSignalSpy& found)
{
    QStringList keys;
    for (const QList<QVariant>& args : found)
        keys << args[2].toString() + "_" + QString::number(args[3].toInt());
    return keys;
}

QStringList newestDistinctKeys(const QStringList& keys, int count)
{
    QStringList newest;
    // Walking backwards keeps each key at its latest place, and the reverse restores oldest-first
    // order; for example, a,b,a,c with count 2 gives a,c.
    for (auto key = keys.crbegin(); key != keys.crend() && newest.size() < count; ++key) {
        if (!newest.contains(*key))
            newest << *key;
    }
    std::reverse(newest.begin(), newest.end());
    return newest;
}

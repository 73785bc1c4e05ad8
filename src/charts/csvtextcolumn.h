#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <QVector>

// The texts of one CSV column as the file holds them: one UTF-8 block and the
// end of every text in it. A million time stamps live in two buffers instead
// of a million strings; a text becomes a QString only when it is asked for.
class CsvTextColumn
{
public:
    int size() const { return ends.size(); }
    bool isEmpty() const { return ends.isEmpty(); }
    QString at(int index) const;

    void append(const char* begin, const char* end);
    // Room for `texts` texts of `bytes` bytes in all, so the block is not
    // copied as it grows.
    void reserve(int texts, int bytes);

private:
    QByteArray bytes;
    QVector<int> ends;
};

Q_DECLARE_METATYPE(CsvTextColumn)

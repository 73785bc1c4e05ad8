#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <QVector>

// One block of the Zemko-63 module's registers as the panel keeps it.
struct Zemko63RegisterBlock
{
    QString name;
    int address; // 1-based
    int count;
    int kind;    // 0 registers, 1 bits
    int area;    // 1 coils, 2 discrete inputs, 3 holding registers
};

// The module's 47 blocks in the order the panel enters them.
const QVector<Zemko63RegisterBlock>& zemko63RegisterBlocks();

// Read once when the panel opens: every setting, identity and name block.
const QStringList& zemko63InitialReadKeys();

// Range codes of the AI and AO range registers and their texts.
const QMap<QString, quint16>& zemko63RangeCodeByText();
const QMap<quint16, QString>& zemko63RangeTextByCode();

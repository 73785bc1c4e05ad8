#pragma once

#include "panels/registermap/fieldbinding.h"

#include <QVector>

// A whole number from `low` to `high`.
std::optional<int> parseWholeNumber(const QString& text, int low, int high);

// One entry holding a whole number from `low` to `high`; for a combo, the
// index of its item.
FieldCodec numberCodec(int low = 0, int high = 65535);
// A combo whose items stand for `codes`, in order: the entry holds the code
// of the chosen item.
FieldCodec codeCodec(const QVector<quint16>& codes);

#pragma once

#include <QList>
#include <QPair>
#include <QString>

// Conversions between the controller's register words and the panel's texts.

// A tenths word as "%.1f": 235 gives "23.5"; 65535 gives "-0.1" signed and
// "6553.5" unsigned.
QString formatTenths(quint16 value, bool asUnsigned);

// Entries of the parameter page. Each accepts only what the module can hold
// and leaves `word` alone otherwise:
// tenths, signed -3276.8 to 3276.7 or unsigned 0 to 6553.5, stored times ten
// ("23.7" -> 237, "-5.5" -> 0xFFC9); whole numbers 0 to 65535.
bool parseTenths(const QString& text, bool asUnsigned, quint16* word);
bool parseWholeNumber(const QString& text, quint16* word);

// The poll interval in ms: a whole number 0 to 60000.
bool parsePollInterval(const QString& text, int* interval);

// The six input types, as the combos list them: text and type code.
const QList<QPair<QString, quint16>>& zemko41xInputTypes();

// The measuring range an input-type text carries, "( -200℃～600℃ )";
// false when the text carries none.
bool inputTypeRange(const QString& text, double* low, double* high);

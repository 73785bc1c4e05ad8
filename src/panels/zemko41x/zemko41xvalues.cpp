/*
 * Converts between register words and the texts the panel shows and accepts: tenths as signed or
 * unsigned words, plain whole numbers, the poll interval, and the input-type names with their
 * temperature ranges. The three word parsers write their output only on success and return false
 * for any bad entry.
 */
#include "panels/zemko41x/zemko41xvalues.h"

#include <QStringList>

#include <cmath>

namespace {

bool parseNumber(const QString& text, double* value)
{
    bool ok = false;
    *value = text.trimmed().toDouble(&ok);
    // Infinities and NaN are refused even when the text parses.
    return ok && std::isfinite(*value);
}

bool wholeNumberUpTo(const QString& text, uint highest, uint* value)
{
    // Base 10 only; a minus sign fails the conversion.
    bool ok = false;
    *value = text.trimmed().toUInt(&ok, 10);
    return ok && *value <= highest;
}

} // namespace

QString formatTenths(quint16 value, bool asUnsigned)
{
    // 0xFFF6 reads as -10 signed and gives "-1.0", or as 65526 unsigned and gives "6552.6".
    const int raw = asUnsigned ? int(value) : int(qint16(value));
    return QString::asprintf("%.1f", double(float(raw * 0.1)));
}

bool parseTenths(const QString& text, bool asUnsigned, quint16* word)
{
    double value = 0;
    if (!parseNumber(text, &value))
        return false;
    // A decimal entry such as 23.7 is no exact double; the nudge keeps its
    // last written digit when the tenths are cut off.
    const double tenths = std::trunc(value * 10 + (value < 0 ? -1e-9 : 1e-9));
    const double low = asUnsigned ? 0 : -32768;
    const double high = asUnsigned ? 65535 : 32767;
    // Unsigned -0.1 gives -1 and is refused; signed 3276.8 gives 32768 and is refused.
    if (tenths < low || tenths > high)
        return false;
    *word = quint16(qint32(tenths) & 0xffff);
    return true;
}

bool parseWholeNumber(const QString& text, quint16* word)
{
    uint value = 0;
    if (!wholeNumberUpTo(text, 65535, &value))
        return false;
    *word = quint16(value);
    return true;
}

bool parsePollInterval(const QString& text, int* interval)
{
    uint value = 0;
    // 60000 matches the worker's clamp on the interval.
    if (!wholeNumberUpTo(text, 60000, &value))
        return false;
    *interval = int(value);
    return true;
}

const QList<QPair<QString, quint16>>& zemko41xInputTypes()
{
    // The words are the input-type codes. The names carry the ranges that inputTypeRange reads
    // back.
    static const QList<QPair<QString, quint16>> types{
        {QStringLiteral("Pt100(385)( -200℃～600℃ )"), 32},
        {QStringLiteral("Cu50( -50℃～150℃ )"), 64},
        {QStringLiteral("Cu100( -50℃～150℃ )"), 65},
        {QStringLiteral("BA1( -200℃～650℃ )"), 66},
        {QStringLiteral("BA2( -200℃～650℃ )"), 67},
        {QStringLiteral("G53( -50℃～150℃ )"), 68},
    };
    return types;
}

bool inputTypeRange(const QString& text, double* low, double* high)
{
    // "Pt100(385)( -200℃～600℃ )" gives the space-separated section "-200℃～600℃", then the parts
    // before ℃, so low is -200 and high is 600.
    const QStringList range = text.section(' ', 1, 1).split(QStringLiteral("～"));
    // A text without a "～" range gives false and leaves low and high unset.
    if (range.size() < 2)
        return false;
    bool lowOk = false;
    bool highOk = false;
    *low = range.at(0).section(QStringLiteral("℃"), 0, 0).toDouble(&lowOk);
    *high = range.at(1).section(QStringLiteral("℃"), 0, 0).toDouble(&highOk);
    return lowOk && highOk;
}

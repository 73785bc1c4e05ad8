#include "charts/csvrow.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// Plain decimals ("-12.34") of at most 15 digits, as the writer puts them:
// the digits and 10^k (k <= 15) are exact doubles, so one division rounds
// as from_chars does, at a fraction of its cost. False for anything else.
bool plainDecimal(const char* begin, const char* end, double& value)
{
    static constexpr double powersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                             1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    const bool negative = begin < end && *begin == '-';
    quint64 digits = 0;
    int count = 0;
    int decimals = -1;
    for (const char* p = begin + (negative ? 1 : 0); p < end; ++p) {
        if (*p >= '0' && *p <= '9') {
            digits = digits * 10 + quint64(*p - '0');
            ++count;
            if (decimals >= 0)
                ++decimals;
        } else if (*p == '.' && decimals < 0) {
            decimals = 0;
        } else {
            return false;
        }
    }
    if (count == 0 || count > 15)
        return false;
    value = double(digits) / powersOfTen[qMax(decimals, 0)];
    if (negative)
        value = -value;
    return true;
}

} // namespace

QString csvNumberText(quint16 number)
{
    static const QString digits[10] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
    return number < 10 ? digits[number] : QString::number(number);
}

void appendCsvRow(QByteArray& out, const QStringList& fields)
{
    for (const QString& field : fields) {
        // Most fields are ASCII digits: copied straight, without a temporary.
        const ushort* chars = field.utf16();
        const int length = field.size();
        const bool ascii = std::all_of(chars, chars + length, [](ushort c) { return c < 0x80; });
        if (ascii) {
            const int start = out.size();
            out.resize(start + length + 1);
            char* dest = out.data() + start;
            std::copy(chars, chars + length, dest);
            dest[length] = ',';
        } else {
            out += field.toUtf8();
            out += ',';
        }
    }
    out += '\n';
}

QStringList withoutTrailingEmptyField(QStringList fields)
{
    if (fields.size() > 1 && fields.last().isEmpty())
        fields.removeLast();
    return fields;
}

bool isCsvHeaderRow(const QStringList& fields)
{
    return !fields.isEmpty() && QStringView(fields.first()).trimmed() == QLatin1String("Time");
}

bool isCsvHeaderLine(const char* begin, const char* end)
{
    while (begin < end && isBlank(*begin))
        ++begin;
    // Compared first, so a data row is told apart without a scan of its field.
    if (end - begin < 4 || std::memcmp(begin, "Time", 4) != 0)
        return false;
    for (begin += 4; begin < end && *begin != ','; ++begin)
        if (!isBlank(*begin))
            return false;
    return true;
}

double csvValue(const char* begin, const char* end)
{
    while (begin < end && isBlank(*begin))
        ++begin;
    while (end > begin && isBlank(end[-1]))
        --end;
    if (begin < end && *begin == '+') {
        ++begin;
        // One sign at most: "+-5" is no number.
        if (begin < end && *begin == '-')
            return 0;
    }
    double value = 0;
    if (plainDecimal(begin, end, value))
        return value;
    const auto result = std::from_chars(begin, end, value);
    // Out of range ("1e400"), "inf" and "nan" are no finite numbers either.
    if (result.ec != std::errc() || result.ptr != end || begin == end || !std::isfinite(value))
        return 0;
    return value;
}

double csvValue(const QString& field)
{
    const QByteArray bytes = field.toUtf8();
    return csvValue(bytes.constData(), bytes.constData() + bytes.size());
}

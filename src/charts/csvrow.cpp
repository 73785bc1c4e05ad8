#include "charts/csvrow.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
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
    const char* fieldEnd = std::find(begin, end, ',');
    while (fieldEnd > begin && isBlank(fieldEnd[-1]))
        --fieldEnd;
    return fieldEnd - begin == 4 && std::memcmp(begin, "Time", 4) == 0;
}

double csvValue(const char* begin, const char* end)
{
    while (begin < end && isBlank(*begin))
        ++begin;
    while (end > begin && isBlank(end[-1]))
        --end;
    if (begin < end && *begin == '+')
        ++begin;
    double value = 0;
    const auto result = std::from_chars(begin, end, value);
    if (result.ec != std::errc() || result.ptr != end || begin == end)
        return 0;
    return value;
}

double csvValue(const QString& field)
{
    const QByteArray bytes = field.toUtf8();
    return csvValue(bytes.constData(), bytes.constData() + bytes.size());
}

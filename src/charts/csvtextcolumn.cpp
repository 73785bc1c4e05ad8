/*
 * Texts are stored back to back in one byte block, with ends[i] the offset just past text i. Text
 * i therefore runs from ends[i - 1] (0 for the first) to ends[i].
 */
#include "charts/csvtextcolumn.h"

QString CsvTextColumn::at(int index) const
{
    if (index < 0 || index >= ends.size())
        return QString();
    const int begin = index == 0 ? 0 : ends.at(index - 1);
    return QString::fromUtf8(bytes.constData() + begin, ends.at(index) - begin);
}

void CsvTextColumn::append(const char* begin, const char* end)
{
    bytes.append(begin, int(end - begin));
    ends.append(bytes.size());
}

void CsvTextColumn::reserve(int texts, int byteCount)
{
    ends.reserve(texts);
    bytes.reserve(byteCount);
}

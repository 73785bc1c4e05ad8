/*
 * Builds the header and the data rows of the controller's CSV log. Both have 61 fields: a time
 * column, twelve channel values, twelve control outputs, then three groups of twelve coils (the
 * header also names a fourth group).
 */
#include "panels/zemko41x/zemko41xcsv.h"

#include "charts/csvtimestamp.h"

namespace {

void appendNumbered(QStringList& fields, const QString& name)
{
    // Appends twelve numbered names, for example "输出状态0" to "输出状态11".
    for (int n = 0; n < 12; ++n)
        fields << name + QString::number(n);
}

} // namespace

QStringList zemko41xCsvHeader(const quint16 typeCodes[12], const QMap<quint16, QString>& typeNames)
{
    QStringList fields{QStringLiteral("Time")};
    for (int n = 0; n < 12; ++n)
        fields << QStringLiteral("通道%1(%2)").arg(n).arg(typeNames.value(typeCodes[n]));
    appendNumbered(fields, QStringLiteral("通道控制输出"));
    appendNumbered(fields, QStringLiteral("输出状态"));
    appendNumbered(fields, QStringLiteral("断偶状态"));
    appendNumbered(fields, QStringLiteral("报警状态"));
    return fields;
}

QStringList zemko41xCsvRow(const QDateTime& time, const QString valueTexts[12], const quint16 outputs[12],
                           const quint8 coils[36])
{
    QStringList fields;
    // 61 = 1 time stamp + 12 value texts + 12 outputs + 36 coils.
    fields.reserve(61);
    fields << bracketedTimeField(time);
    for (int n = 0; n < 12; ++n)
        fields << valueTexts[n];
    for (int n = 0; n < 12; ++n)
        fields << QString::number(qint16(outputs[n]));
    for (int i = 0; i < 36; ++i)
        fields << QString::number(coils[i]);
    return fields;
}

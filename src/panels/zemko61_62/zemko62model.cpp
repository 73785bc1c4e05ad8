#include "panels/zemko61_62/zemko62model.h"

#include "charts/csvrow.h"

#include <QPair>

namespace zemko62 {

namespace {

struct Range
{
    QString text;
    quint16 code;
    float low;
    float span;
};

const QVector<Range>& ranges()
{
    static const QVector<Range> table{
        {"K型(-40℃～1300℃)", 112, -40, 1340}, {"J型(0℃～1200℃)", 16, 0, 1200},
        {"T型(-200℃～400℃)", 18, -200, 600}, {"E型(0℃～1000℃)", 19, 0, 1000},
        {"R型(0℃～1700℃)", 20, 0, 1700}, {"S型(0℃～1768℃)", 21, 0, 1768},
        {"B型(250℃～1800℃)", 113, 250, 1550}, {"N型(0℃～1300℃)", 23, 0, 1300}};
    return table;
}

const Range* findCode(quint16 code)
{
    for (const Range& range : ranges()) {
        if (range.code == code)
            return &range;
    }
    return nullptr;
}

} // namespace

QVector<RegisterBlock> registerBlocks()
{
    return {{"断偶状态", 2, 1, 16, 1},       {"DO状态", 1, 18, 2, 1},
            {"模拟量采集值", 3, 1, 16, 0},   {"冷端温度", 3, 53, 2, 0},
            {"板卡名称", 3, 2001, 16, 0},    {"用户设定名称", 3, 2033, 16, 0},
            {"模拟量输入量程", 3, 18, 16, 0}, {"通道使能", 3, 35, 1, 0},
            {"码值转换方式", 3, 37, 1, 0},   {"ADC采样速率", 3, 39, 1, 0},
            {"DO报警绑定通道", 3, 41, 2, 0}, {"DO报警值", 3, 44, 2, 0},
            {"DO报警回差值", 3, 47, 2, 0},   {"DO报警模式", 3, 50, 2, 0},
            {"通讯看门狗", 3, 56, 1, 0},     {"自动上传使能", 3, 58, 1, 0},
            {"自动上传ip", 3, 60, 2, 0},     {"自动上传端口号", 3, 63, 1, 0},
            {"自动上传地址", 3, 65, 1, 0},   {"自动上传长度", 3, 67, 1, 0}};
}

QStringList initialReads()
{
    return {"2_1",  "1_18", "3_53", "3_18", "3_37", "3_39", "3_41", "3_44",
            "3_47", "3_50", "3_56", "3_58", "3_60", "3_63", "3_65", "3_67"};
}

QStringList rangeTexts()
{
    QStringList texts;
    for (const Range& range : ranges())
        texts << range.text;
    return texts;
}

std::optional<quint16> rangeCode(const QString& text)
{
    for (const Range& range : ranges()) {
        if (range.text == text)
            return range.code;
    }
    return std::nullopt;
}

QString rangeText(quint16 code)
{
    const Range* range = findCode(code);
    return range ? range->text : QString();
}

float rangeValue(quint16 code, quint16 raw, QString* text)
{
    const Range* range = findCode(code);
    const float value = range ? float(raw) / 65535.0f * range->span + range->low : qint16(raw) * 0.1f;
    if (text)
        *text = QString::asprintf("%.1f", double(value));
    return value;
}

QString tenthsText(quint16 raw)
{
    return QString::asprintf("%.1f", qint16(raw) * 0.1);
}

void setEnableBit(quint16* word, int channel, int on)
{
    if (channel < 0 || channel >= channelCount)
        return;
    if (on == 1)
        *word |= quint16(1u << channel);
    else
        *word &= quint16(~(1u << channel));
}

bool uploadLayoutValid(int first, int count)
{
    return first >= 0 && first < channelCount && count >= 0 && first + count <= channelCount;
}

QStringList csvHeader(const quint16* rangeCodes)
{
    QStringList header{"Time"};
    for (int n = 0; n < channelCount; ++n)
        header << QString("AI%1(%2)").arg(n).arg(rangeText(rangeCodes[n]));
    for (int n = 0; n < channelCount; ++n)
        header << QString("断偶状态%1").arg(n);
    for (int n = 0; n < doCount; ++n)
        header << QString("DO%1").arg(n);
    return header;
}

QStringList csvRow(const QString& timeField, const QString* valueTexts, const quint16* breaks,
                   const quint16* outputs)
{
    QStringList row;
    row.reserve(1 + 2 * channelCount + doCount);
    row << timeField;
    for (int n = 0; n < channelCount; ++n)
        row << (breaks[n] == 1 ? breakText : valueTexts[n]);
    for (int n = 0; n < channelCount; ++n)
        row << csvNumberText(breaks[n] == 1 ? 1 : 0);
    for (int n = 0; n < doCount; ++n)
        row << csvNumberText(outputs[n] == 1 ? 1 : 0);
    return row;
}

} // namespace zemko62

/*
 * Holds the Zemko-62 module's register layout, settings bindings and conversions: thermocouple
 * range codes and their scales, signed tenths of °C, channel enable bits, the upload layout check
 * and the CSV layout. ranges() is the single table that rangeText and rangeValue both search
 * through findCode, and its order sets the order of rangeTexts and so of the AI range combo.
 * settingsFields ties each form object name to a register key, a word offset and a codec, and the
 * DO value field repeats once per DO channel.
 */
#include "panels/zemko61_62/zemko62model.h"

#include "charts/csvrow.h"
#include "panels/zemko61_62/settingcodecs.h"

#include <QPair>

namespace zemko62 {

namespace {

// Its text, the stored code, and the °C scale low + raw / 65535 x span.
struct Range
{
    QString text;
    quint16 code;
    float low;
    float span;
};

const QVector<Range>& ranges()
{
    // Each span is the high end minus the low end; for K type it is 1300 - (-40) = 1340.
    static const QVector<Range> table{
        {"K型(-40℃～1300℃)", 112, -40, 1340}, {"J型(0℃～1200℃)", 16, 0, 1200},
        {"T型(-200℃～400℃)", 18, -200, 600}, {"E型(0℃～1000℃)", 19, 0, 1000},
        {"R型(0℃～1700℃)", 20, 0, 1700}, {"S型(0℃～1768℃)", 21, 0, 1768},
        {"B型(250℃～1800℃)", 113, 250, 1550}, {"N型(0℃～1300℃)", 23, 0, 1300}};
    return table;
}

// Points into the static table, so the pointer stays valid; it is null for an unknown code.
const Range* findCode(quint16 code)
{
    for (const Range& range : ranges()) {
        if (range.code == code)
            return &range;
    }
    return nullptr;
}

FieldCodec tenthsCodec()
{
    FieldCodec codec;
    // Always yields text: any word reads as signed tenths of a degree.
    codec.decode = [](const quint16* words, const FieldContext&) {
        return std::optional<QString>(tenthsText(words[0]));
    };
    codec.encode = [](const QString& text, const FieldContext&) {
        const std::optional<quint16> word = encodeTenths(text);
        return oneEntry(word);
    };
    return codec;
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
    // 3_1, 3_35 and the two name blocks are left out; the panel's gather reads cover 3_1 and 3_35.
    return {"2_1",  "1_18", "3_53", "3_18", "3_37", "3_39", "3_41", "3_44",
            "3_47", "3_50", "3_56", "3_58", "3_60", "3_63", "3_65", "3_67"};
}

QVector<SettingsField> settingsFields()
{
    QVector<quint16> codes;
    for (const Range& range : ranges())
        codes << range.code;
    const FieldCodec number = numberCodec();
    // The DO fields exist for the first doCount channels only.
    return {{"comboBox_channel_ai_range", "3_18", 0, 1, codeCodec(codes)},
            {"comboBox_channel_bind", "3_41", 0, 1, number},
            {"lineEdit_do_alarm_value", "3_44", 0, 1, tenthsCodec(), invalidFieldText("DO报警值")},
            {"lineEdit_do_alarm_back_value", "3_47", 0, 1, tenthsCodec(), invalidFieldText("DO报警回差值")},
            {"comboBox_alarm_mode", "3_50", 0, 1, number},
            {"comboBox_convert_mode", "3_37", 0, 0, number},
            {"comboBox_adc_rate", "3_39", 0, 0, number},
            {"lineEdit_watch_dog", "3_56", 0, 0, number, invalidFieldText("通讯看门狗")},
            {"lineEdit_code_point_temp0", "3_53", 0, 0, tenthsCodec()},
            {"lineEdit_code_point_temp1", "3_53", 1, 0, tenthsCodec()},
            {"comboBox_auto_up_enable2", "3_58", 0, 0, number},
            {"lineEdit_auto_up_addr2", "3_60", 0, 0, ipv4Codec(), invalidFieldText("主动上传地址")},
            {"lineEdit_auto_up_port2", "3_63", 0, 0, numberCodec(1, 65535), invalidFieldText("主动上传端口")},
            {"lineEdit_register_start_addr", "3_65", 0, 0, numberCodec(0, channelCount - 1), invalidFieldText("寄存器地址")},
            {"lineEdit_register_count", "3_67", 0, 0, numberCodec(0, channelCount), invalidFieldText("寄存器数量")},
            {"edit_value_do_%1", "1_18", 0, 1, numberCodec(0, 1), invalidFieldText("DO%1值"), {}, doCount}};
}

QStringList rangeTexts()
{
    QStringList texts;
    for (const Range& range : ranges())
        texts << range.text;
    return texts;
}

QString rangeText(quint16 code)
{
    const Range* range = findCode(code);
    return range ? range->text : QString();
}

float rangeValue(quint16 code, quint16 raw, QString* text)
{
    const Range* range = findCode(code);
    // Example: J type (code 16) with raw 65535 gives 1200.0; an unknown code reads the word as
    // signed tenths instead.
    const float value = range ? float(raw) / 65535.0f * range->span + range->low : qint16(raw) * 0.1f;
    if (text)
        *text = QString::asprintf("%.1f", double(value));
    return value;
}

QString tenthsText(quint16 raw)
{
    // For example, 0xFFF6 gives "-1.0".
    return QString::asprintf("%.1f", qint16(raw) * 0.1);
}

void setEnableBit(quint16* word, int channel, int on)
{
    if (channel < 0 || channel >= channelCount)
        return;
    // Any `on` other than 1 clears the bit, and a channel outside 0..channelCount-1 leaves the
    // word unchanged.
    if (on == 1)
        *word |= quint16(1u << channel);
    else
        *word &= quint16(~(1u << channel));
}

bool uploadLayoutValid(int first, int count)
{
    // first + count may equal channelCount, so the window can end at the last channel, and a count
    // of 0 also passes.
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
    // One time field, two columns per channel and one per DO.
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

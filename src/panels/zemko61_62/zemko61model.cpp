/*
 * Describes the Zemko-61 module's registers and settings for the register-map panel, and converts
 * between raw words and engineering values. The ranges() table maps each AI range code to its
 * label and to the divisor, span and low end that rangeValue uses. The AO codecs look up the
 * channel's AO range (key 3_22) through the FieldContext, so a field decodes or encodes only once
 * that range is known. settingsFields binds form object names to register keys and codecs.
 * csvHeader and csvRow lay out each row as the time, four AI values and four AO values.
 */
#include "panels/zemko61_62/zemko61model.h"

#include "panels/zemko61_62/settingcodecs.h"

#include <cmath>

namespace zemko61 {

namespace {

// One AI range: its combo text, the code the module stores, and the scale raw / divisor x span +
// low.
struct Range
{
    QString text;
    quint16 code;
    double divisor;
    double span;
    double low;
};

// Built once on first call and then shared; its order sets the order of aiRangeTexts and so of the
// AI range combo.
const QVector<Range>& ranges()
{
    // Codes 11 and 13 divide by 4065, as the module's firmware scales them.
    static const QVector<Range> table{{"0 ～ 20 mA", currentRange, 4065, 20, 0},
                                      {"4 ～ 20 mA", 12, 3276, 16, 4},
                                      {"0 ～ 5 V", voltageRange, 4065, 5, 0},
                                      {"1 ～ 5 V", 130, 3276, 4, 1}};
    return table;
}

// An AO word by the channel's AO range.
FieldCodec aoCodec()
{
    FieldCodec codec;
    // Returns no text while the channel's AO range is unread, so the field stays empty rather than
    // showing a value scaled by an unknown range.
    codec.decode = [](const quint16* words, const FieldContext& context) -> std::optional<QString> {
        const std::optional<quint16> code = context.entry("3_22", context.channel);
        if (!code)
            return std::nullopt;
        QString text;
        // A code outside the table falls back to signed tenths inside rangeValue.
        rangeValue(*code, words[0], &text);
        return text;
    };
    codec.encode = [](const QString& text, const FieldContext& context) {
        const std::optional<quint16> code = context.entry("3_22", context.channel);
        // An unread range and a text that encodeAo rejects both pass an empty optional to
        // oneEntry.
        const std::optional<quint16> word = code ? encodeAo(*code, text) : std::nullopt;
        return oneEntry(word);
    };
    return codec;
}

// The rate word is an index into the rate list of the channel's AO range:
// the combo of `range` shows and writes it only while the channel has that range.
FieldCodec rateCodec(quint16 range)
{
    FieldCodec codec;
    // An unread range also compares unequal to `range`, so the rate stays hidden until 3_22 has
    // been read.
    codec.decode = [range](const quint16* words, const FieldContext& context) -> std::optional<QString> {
        if (context.entry("3_22", context.channel) != range)
            return std::nullopt;
        return QString::number(words[0]);
    };
    codec.encode = [range](const QString& text, const FieldContext& context) {
        // Gives an encoding with no words, so the combo of the other range writes nothing; both
        // rate combos share register 3_26.
        if (context.entry("3_22", context.channel) != range)
            return FieldEncoding{std::vector<quint16>()};
        // A text that is no number gives 0, the first index of the rate lists.
        return oneEntry(quint16(text.toUInt()));
    };
    return codec;
}

} // namespace

// Each block is keyed elsewhere as its first number, an underscore and its start address, so the
// block {"通道AO量程", 3, 22, 4, 0} is 3_22.
QVector<RegisterBlock> registerBlocks()
{
    return {{"模拟量输入量程", 3, 5, 4, 0},    {"通道使能", 3, 9, 1, 0},
            {"通道AO上电值", 3, 14, 4, 0},     {"通道AO安全值", 3, 18, 4, 0},
            {"通道AO量程", 3, 22, 4, 0},       {"通道AO输出速率", 3, 26, 4, 0},
            {"通道模拟量采集值", 3, 1, 4, 0}, {"通道AO输出值", 3, 10, 4, 0},
            {"板卡名称", 3, 2001, 16, 0},      {"用户板卡名称", 3, 2033, 16, 0}};
}

QStringList initialReads()
{
    // Every block is read once; 3_22 is among them, and both the AO value codecs and the rate
    // combos depend on it.
    return {"3_5", "3_9", "3_14", "3_18", "3_22", "3_26", "3_1", "3_10", "3_2001", "3_2033"};
}

QVector<SettingsField> settingsFields()
{
    QVector<quint16> aiCodes;
    for (const Range& range : ranges())
        aiCodes << range.code;
    // The AI combo accepts all four table codes, the AO combo only 11 and 13; edit_value_ao_%1
    // repeats channelCount times, once per channel, each depending on 3_22.
    return {{"comboBox_channel_ai_range", "3_5", 0, 1, codeCodec(aiCodes)},
            {"comboBox_channel_ao_range", "3_22", 0, 1, codeCodec({currentRange, voltageRange})},
            {"lineEdit_channel_ao_poweron_value", "3_14", 0, 1, aoCodec(), invalidFieldText("AO上电值"), {"3_22"}},
            {"lineEdit_channel_ao_safety_value", "3_18", 0, 1, aoCodec(), invalidFieldText("AO安全值"), {"3_22"}},
            {"comboBox_ao_voltage_rate", "3_26", 0, 1, rateCodec(voltageRange), {}, {"3_22"}},
            {"comboBox_ao_electricity_value", "3_26", 0, 1, rateCodec(currentRange), {}, {"3_22"}},
            {"edit_value_ao_%1", "3_10", 0, 1, aoCodec(), "AO%1的值无效或通道量程不是电流/电压输出，未写入板卡",
             {"3_22"}, channelCount}};
}

QStringList aiRangeTexts()
{
    QStringList texts;
    for (const Range& range : ranges())
        texts << range.text;
    return texts;
}

QStringList aoRangeTexts()
{
    return {rangeText(currentRange), rangeText(voltageRange)};
}

QStringList voltageRates()
{
    return {"Immedidate", "0.0625V/S", "0.125V/S", "0.25V/S", "0.5V/S", "1V/S",   "2V/S",    "4V/S",
            "8V/S",       "16V/S",     "32V/S",    "64V/S",   "128V/S", "256V/S", "512V/S", "1024V/S"};
}

QStringList currentRates()
{
    return {"Immedidate", "0.125mA/S", "0.25mA/S", "0.5mA/S", "1mA/S",   "2mA/S",    "4mA/S",    "8mA/S",
            "16mA/S",     "32mA/S",    "64mA/S",   "128mA/S", "256mA/S", "512mA/S", "1024mA/S", "2048mA/S"};
}

// Gives an empty string for a code that is not in the table.
QString rangeText(quint16 code)
{
    for (const Range& range : ranges()) {
        if (range.code == code)
            return range.text;
    }
    return QString();
}

float rangeValue(quint16 code, quint16 raw, QString* text)
{
    // Fallback for an unknown code: the word is read as signed tenths, so 0xFFF6 gives -1.0.
    float value = qint16(raw) * 0.1f;
    for (const Range& range : ranges()) {
        if (range.code == code)
            value = float(raw / range.divisor * range.span + range.low);
    }
    if (text)
        *text = QString::asprintf("%.3f", double(value));
    return value;
}

std::optional<quint16> encodeAo(quint16 code, const QString& text)
{
    if (code != currentRange && code != voltageRange)
        return std::nullopt;
    // The spans match the table rows for codes 11 and 13, both of which have a low end of 0.
    const double span = code == currentRange ? 20 : 5;
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value) || value < 0 || value > span)
        return std::nullopt;
    // Example: 2.5 on code 13 gives 2.5 / 5 x 4095 = 2047.5, truncated to 2047; 5 gives 4095.
    return quint16(value / span * 4095);
}

QStringList csvHeader(const quint16* aiCodes, const quint16* aoCodes)
{
    QStringList header{"Time"};
    // Each label carries the range text, which is empty for an unknown code, for example AI0(0 ～
    // 20 mA).
    for (int n = 0; n < channelCount; ++n)
        header << QString("AI%1(%2)").arg(n).arg(rangeText(aiCodes[n]));
    for (int n = 0; n < channelCount; ++n)
        header << QString("AO%1(%2)").arg(n).arg(rangeText(aoCodes[n]));
    return header;
}

QStringList csvRow(const QString& timeField, const float* aiValues, const float* aoValues)
{
    QStringList row;
    // One time field plus four AI columns and four AO columns.
    row.reserve(1 + 2 * channelCount);
    row << timeField;
    for (int n = 0; n < channelCount; ++n)
        row << QString::number(aiValues[n], 'g', 6);
    for (int n = 0; n < channelCount; ++n)
        row << QString::number(aoValues[n], 'g', 6);
    return row;
}

} // namespace zemko61

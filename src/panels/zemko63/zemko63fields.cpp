/*
 * Binds each settings widget, by object name, to a register block key, an offset in that block and
 * a codec that turns register words into text and back. The float and AO value codecs read byte
 * orders and data formats from blocks already held in the FieldContext, so they cannot decode or
 * encode until those blocks have been read. Keys name a block by area and start address, as
 * "3_281" for the holding block at 281 in zemko63RegisterBlocks.
 */
#include "panels/zemko63/zemko63fields.h"

#include "panels/registermap/fieldcodecs.h"
#include "panels/zemko63/byteorder.h"
#include "panels/zemko63/engineeringvalue.h"
#include "panels/zemko63/zemko63registermap.h"
#include "panels/zemko63/zemko63texts.h"

#include <cmath>

namespace {

constexpr int channelCount = 8;

// Values are decoded and encoded in the orders the module holds until a
// write of new ones succeeds.
ByteOrders heldOrders(const FieldContext& context)
{
    // When block 3_281 is not held, each order is -1. Word 0 is the integer order and word 1 the
    // float order, the same offsets the two byte-order combos bind.
    return ByteOrders{context.held("3_281", 0).value_or(-1), context.held("3_281", 1).value_or(-1)};
}

FieldEncoding refused(const QString& reason)
{
    return FieldEncoding{std::nullopt, reason};
}

// A limit or K/B value: a float in two registers.
FieldCodec floatCodec()
{
    FieldCodec codec;
    codec.words = 2;
    codec.decode = [](const quint16* words, const FieldContext& context) -> std::optional<QString> {
        const std::optional<float> value = regsToFloat(heldOrders(context).floating, words);
        return value ? std::optional<QString>(QString::number(double(*value), 'g', 6)) : std::nullopt;
    };
    codec.encode = [](const QString& text, const FieldContext& context) {
        bool ok = false;
        // The text is trimmed first, so " 1.5 " is accepted; the isfinite check refuses NaN or
        // infinite results.
        const float value = text.trimmed().toFloat(&ok);
        if (!ok || !std::isfinite(value))
            return refused("上下限值与K、B值须为有限的数值");
        std::vector<quint16> words(2);
        // A failed conversion is reported as the float byte order not yet read from the module.
        if (!floatToRegs(heldOrders(context).floating, value, words.data()))
            return refused("浮点字节序尚未从板卡读取，无法写入上下限值");
        return FieldEncoding{words};
    };
    return codec;
}

// An AO channel's engineering value in the format the module holds.
FieldCodec aoValueCodec()
{
    FieldCodec codec;
    codec.words = 2;
    codec.decode = [](const quint16* words, const FieldContext& context) -> std::optional<QString> {
        // Needs the AO enable (3_1056) and AO data type (3_1054) registers; without either, the
        // words are left undecoded rather than guessed.
        const std::optional<quint16> mode = context.held("3_1056", 0);
        const std::optional<quint16> type = context.held("3_1054", 0);
        if (!mode || !type)
            return std::nullopt;
        const std::optional<EngineeringValue> value = decodeEngineeringValue(*mode, *type, heldOrders(context), words);
        return value ? std::optional<QString>(value->text) : std::nullopt;
    };
    codec.encode = [](const QString& text, const FieldContext& context) {
        const std::optional<quint16> mode = context.held("3_1056", 0);
        const std::optional<quint16> type = context.held("3_1054", 0);
        if (!mode || !type)
            return refused("AO数据格式尚未从板卡读取，无法写入");
        const AoEncoding encoding = encodeAoValue(text, *mode, *type, heldOrders(context));
        if (!encoding.ok())
            return refused(encoding.refusal);
        return FieldEncoding{std::vector<quint16>(encoding.words, encoding.words + encoding.wordCount)};
    };
    return codec;
}

// A DO state: any whole number, 0 open and anything else closed.
FieldCodec doCodec()
{
    FieldCodec codec = numberCodec();
    codec.encode = [](const QString& text, const FieldContext&) {
        // The bounds match the 15-digit limit of parseBoundedInteger, and any accepted value
        // collapses to 1 or 0: "-7" writes 1, "0" writes 0.
        const std::optional<qint64> state = parseBoundedInteger(text, -999999999999999LL, 999999999999999LL);
        return oneEntry(state ? std::optional<quint16>(*state != 0 ? 1 : 0) : std::nullopt);
    };
    return codec;
}

// Four octets, one a register.
FieldCodec addressCodec()
{
    FieldCodec codec;
    codec.words = 4;
    codec.decode = [](const quint16* words, const FieldContext&) {
        return std::optional<QString>(dottedAddressText(words));
    };
    codec.encode = [](const QString& text, const FieldContext&) {
        const std::optional<std::array<quint16, 4>> octets = parseIpv4Octets(text);
        return octets ? FieldEncoding{std::vector<quint16>(octets->begin(), octets->end())} : FieldEncoding{};
    };
    return codec;
}

FieldCodec clockCodec()
{
    FieldCodec codec;
    // The six words are year minus 2000, month, day, hour, minute and second, as clockText and
    // parseClockText use them.
    codec.words = 6;
    codec.decode = [](const quint16* words, const FieldContext&) { return std::optional<QString>(clockText(words)); };
    codec.encode = [](const QString& text, const FieldContext&) {
        const std::optional<std::array<quint16, 6>> clock = parseClockText(text);
        return clock ? FieldEncoding{std::vector<quint16>(clock->begin(), clock->end())} : FieldEncoding{};
    };
    return codec;
}

} // namespace

QVector<SettingsField> zemko63SettingsFields()
{
    const FieldCodec number = numberCodec();
    const QString filterRefusal = "滤波时间须为 0 到 65535 之间的整数";
    const QStringList orders{"3_281"};
    // Several widgets share one block at different offsets. Baud, parity and stop bits are words
    // 0, 1 and 2 of 3_134, and the update port sits at offset 4 of 3_283, after the four address
    // words. Both pairs of convert-enable combos bind 3_1055 and 3_1056. In the last two entries
    // "%1" matches the channel number in buildZemko63ChannelTable's object names. AO values take
    // two words each in the 16-word block at 65, and the AO entry's list names exactly the blocks
    // its codec reads.
    return {
        {"comboBox_channel_ai_range", "3_273", 0, 1, codeCodec(zemko63AiRangeCodes())},
        {"comboBox_channel_ao_range", "3_265", 0, 1, codeCodec(zemko63AoRangeCodes())},
        {"comboBox_ai_convert_enable", "3_1055", 0, 0, number},
        {"comboBox_ao_convert_enable", "3_1056", 0, 0, number},
        {"lineEdit_ai_up_value", "3_989", 0, 2, floatCodec(), {}, orders},
        {"lineEdit_ai_low_value", "3_1005", 0, 2, floatCodec(), {}, orders},
        {"lineEdit_ao_up_value", "3_1021", 0, 2, floatCodec(), {}, orders},
        {"lineEdit_ao_low_value", "3_1037", 0, 2, floatCodec(), {}, orders},
        {"lineEdit_di_high_filter", "3_965", 0, 1, number, filterRefusal},
        {"lineEdit_di_low_filter", "3_973", 0, 1, number, filterRefusal},
        {"comboBox_di_mode", "3_981", 0, 1, number},
        {"comboBox_baud", "3_134", 0, 0, number},
        {"comboBox_parity", "3_134", 1, 0, number},
        {"comboBox_stop_bit", "3_134", 2, 0, number},
        {"comboBox_ai_convert_enable_2", "3_1055", 0, 0, number},
        {"comboBox_ao_convert_enable_2", "3_1056", 0, 0, number},
        {"comboBox_ai_data_type", "3_1053", 0, 0, number},
        {"comboBox_ao_data_type", "3_1054", 0, 0, number},
        {"comboBox_int_byte_order", "3_281", 0, 0, number},
        {"comboBox_float_byte_order", "3_281", 1, 0, number},
        {"lineEdit_destip_update", "3_283", 0, 0, addressCodec(), "升级IP须为IPv4地址，如 192.168.1.10"},
        {"lineEdit_destport_update", "3_283", 4, 0, number, "升级端口须为 0 到 65535 之间的整数"},
        {"comboBox_dhcp", "3_320", 0, 0, number},
        {"lineEdit_dns", "3_316", 0, 0, addressCodec()},
        {"lineEdit_mcu_time", "3_115", 0, 0, clockCodec(), "系统时钟须为 2000 年起的有效时间，格式如 2024-1-2 3:4:5"},
        {"edit_value_ao_%1", "3_65", 0, 2, aoValueCodec(), {}, {"3_1056", "3_1054", "3_281"}, channelCount},
        {"edit_value_do_%1", "1_1", 0, 1, doCodec(), "DO值须为整数（0 断开，非 0 闭合）", {}, channelCount},
    };
}

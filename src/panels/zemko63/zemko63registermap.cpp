/*
 * Holds the module's register layout as static tables built on first use. These cover the block
 * list with area, start address, count and kind, the keys read when the panel opens, and the range
 * codes with their texts in both directions. They also give the codes behind each range combo's
 * items.
 */
#include "panels/zemko63/zemko63registermap.h"

namespace {

// Bits marks the discrete-input and coil blocks; every holding block is Words.
enum Kind { Words = 0, Bits = 1 };
enum Area { Coils = 1, DiscreteInputs = 2, Holding = 3 };

} // namespace

const QVector<RegisterBlock>& zemko63RegisterBlocks()
{
    // Per-channel blocks of count 8 hold one word per channel. Count 16 gives two words per
    // channel, as the engineering values at 49 and 65 and the limits from 989 on. Each name area
    // is split into two 64-word blocks.
    static const QVector<RegisterBlock> blocks = {
        {"开关量输入状态", DiscreteInputs, 1, 8, Bits},
        {"开关量输出状态", Coils, 1, 8, Bits},
        {"模拟量输入校准后", Holding, 1, 8, Words},
        {"模拟量输入校准前", Holding, 17, 8, Words},
        {"ADC转换原始值", Holding, 33, 8, Words},
        {"模拟量输出", Holding, 41, 8, Words},
        {"输入工程数据", Holding, 49, 16, Words},
        {"输出工程数据", Holding, 65, 16, Words},
        {"DI0计数值/锁存状态/当前状态", Holding, 81, 8, Words},
        {"MCU片内温度", Holding, 114, 1, Words},
        {"系统时钟", Holding, 115, 6, Words},
        {"软件版本", Holding, 122, 2, Words},
        {"硬件版本", Holding, 124, 2, Words},
        {"设备唯一ID", Holding, 126, 3, Words},
        {"软件主版本号", Holding, 132, 1, Words},
        {"本机地址", Holding, 133, 1, Words},
        {"串口信息", Holding, 134, 3, Words},
        {"AI电压量程斜率、零点补偿", Holding, 137, 32, Words},
        {"AI电流量程斜率、零点补偿", Holding, 169, 32, Words},
        {"AO电压量程斜率、零点补偿", Holding, 201, 32, Words},
        {"AO电流量程斜率、零点补偿", Holding, 233, 32, Words},
        {"AO量程", Holding, 265, 8, Words},
        {"AI量程", Holding, 273, 8, Words},
        {"整型浮点型数据编码格式", Holding, 281, 2, Words},
        {"升级服务器ip和端口", Holding, 283, 5, Words},
        {"域名服务器ip", Holding, 316, 4, Words},
        {"DHCP", Holding, 320, 1, Words},
        {"AI通道名称", Holding, 450, 64, Words},
        {"AI通道名称", Holding, 514, 64, Words},
        {"AO通道名称", Holding, 578, 64, Words},
        {"AO通道名称", Holding, 642, 64, Words},
        {"DI通道名称", Holding, 706, 64, Words},
        {"DI通道名称", Holding, 770, 64, Words},
        {"DO通道名称", Holding, 834, 64, Words},
        {"DO通道名称", Holding, 898, 64, Words},
        {"高电平滤波时间", Holding, 965, 8, Words},
        {"低电平滤波时间", Holding, 973, 8, Words},
        {"工作模式配置", Holding, 981, 8, Words},
        {"AI工程数据上量程或K值", Holding, 989, 16, Words},
        {"AI工程数据下量程或K值", Holding, 1005, 16, Words},
        {"AO工程数据上量程或K值", Holding, 1021, 16, Words},
        {"AO工程数据下量程或K值", Holding, 1037, 16, Words},
        {"AI工程数据类型", Holding, 1053, 1, Words},
        {"AO工程数据类型", Holding, 1054, 1, Words},
        {"AI工程数据换算使能寄存器", Holding, 1055, 1, Words},
        {"AO工程数据换算使能寄存器", Holding, 1056, 1, Words},
        {"设备名称", Holding, 2001, 16, Words},
    };
    return blocks;
}

const QStringList& zemko63InitialReadKeys()
{
    // Every key is the area and start of a holding block above. The bit blocks and holding blocks
    // 1, 41, 65 and 81 are left out.
    static const QStringList keys = {
        "3_17",   "3_33",   "3_49",   "3_114",  "3_115",  "3_122",  "3_124",  "3_126",  "3_133",
        "3_132",  "3_134",  "3_137",  "3_169",  "3_201",  "3_233",  "3_265",  "3_273",  "3_281",
        "3_283",  "3_316",  "3_320",  "3_450",  "3_514",  "3_578",  "3_642",  "3_706",  "3_770",
        "3_834",  "3_898",  "3_965",  "3_973",  "3_981",  "3_989",  "3_1005", "3_1021", "3_1037",
        "3_1053", "3_1054", "3_1055", "3_1056", "3_2001",
    };
    return keys;
}

const QMap<QString, quint16>& zemko63RangeCodeByText()
{
    static const QMap<QString, quint16> codes = {
        {"0 ～ 20 mA", 11}, {"4 ～ 20 mA", 12}, {"0 ～ 5 V", 13},
        {"0 ～ 10 V", 14},  {"0 ～ 2.5 V", 15}, {"1 ～ 5 V", 130},
    };
    return codes;
}

const QMap<quint16, QString>& zemko63RangeTextByCode()
{
    // Built once from zemko63RangeCodeByText by swapping key and value. The six codes are
    // distinct, so no text is lost: 130 maps back to "1 ～ 5 V".
    static const QMap<quint16, QString> texts = [] {
        QMap<quint16, QString> byCode;
        const QMap<QString, quint16>& codes = zemko63RangeCodeByText();
        for (auto it = codes.cbegin(); it != codes.cend(); ++it)
            byCode.insert(it.value(), it.key());
        return byCode;
    }();
    return texts;
}

const QVector<quint16>& zemko63AiRangeCodes()
{
    // The order is the AI range combo's item order, so item 4 stands for code 130.
    static const QVector<quint16> codes = {11, 12, 13, 15, 130};
    return codes;
}

const QVector<quint16>& zemko63AoRangeCodes()
{
    static const QVector<quint16> codes = {11, 12, 13, 14, 130};
    return codes;
}

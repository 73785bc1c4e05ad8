#include "panels/zemko63/zemko63registermap.h"

namespace {

enum Kind { Words = 0, Bits = 1 };
enum Area { Coils = 1, DiscreteInputs = 2, Holding = 3 };

} // namespace

const QVector<Zemko63RegisterBlock>& zemko63RegisterBlocks()
{
    static const QVector<Zemko63RegisterBlock> blocks = {
        {"开关量输入状态", 1, 8, Bits, DiscreteInputs},
        {"开关量输出状态", 1, 8, Bits, Coils},
        {"模拟量输入校准后", 1, 8, Words, Holding},
        {"模拟量输入校准前", 17, 8, Words, Holding},
        {"ADC转换原始值", 33, 8, Words, Holding},
        {"模拟量输出", 41, 8, Words, Holding},
        {"输入工程数据", 49, 16, Words, Holding},
        {"输出工程数据", 65, 16, Words, Holding},
        {"DI0计数值/锁存状态/当前状态", 81, 8, Words, Holding},
        {"MCU片内温度", 114, 1, Words, Holding},
        {"系统时钟", 115, 6, Words, Holding},
        {"软件版本", 122, 2, Words, Holding},
        {"硬件版本", 124, 2, Words, Holding},
        {"设备唯一ID", 126, 3, Words, Holding},
        {"软件主版本号", 132, 1, Words, Holding},
        {"本机地址", 133, 1, Words, Holding},
        {"串口信息", 134, 3, Words, Holding},
        {"AI电压量程斜率、零点补偿", 137, 32, Words, Holding},
        {"AI电流量程斜率、零点补偿", 169, 32, Words, Holding},
        {"AO电压量程斜率、零点补偿", 201, 32, Words, Holding},
        {"AO电流量程斜率、零点补偿", 233, 32, Words, Holding},
        {"AO量程", 265, 8, Words, Holding},
        {"AI量程", 273, 8, Words, Holding},
        {"整型浮点型数据编码格式", 281, 2, Words, Holding},
        {"升级服务器ip和端口", 283, 5, Words, Holding},
        {"域名服务器ip", 316, 4, Words, Holding},
        {"DHCP", 320, 1, Words, Holding},
        {"AI通道名称", 450, 64, Words, Holding},
        {"AI通道名称", 514, 64, Words, Holding},
        {"AO通道名称", 578, 64, Words, Holding},
        {"AO通道名称", 642, 64, Words, Holding},
        {"DI通道名称", 706, 64, Words, Holding},
        {"DI通道名称", 770, 64, Words, Holding},
        {"DO通道名称", 834, 64, Words, Holding},
        {"DO通道名称", 898, 64, Words, Holding},
        {"高电平滤波时间", 965, 8, Words, Holding},
        {"低电平滤波时间", 973, 8, Words, Holding},
        {"工作模式配置", 981, 8, Words, Holding},
        {"AI工程数据上量程或K值", 989, 16, Words, Holding},
        {"AI工程数据下量程或K值", 1005, 16, Words, Holding},
        {"AO工程数据上量程或K值", 1021, 16, Words, Holding},
        {"AO工程数据下量程或K值", 1037, 16, Words, Holding},
        {"AI工程数据类型", 1053, 1, Words, Holding},
        {"AO工程数据类型", 1054, 1, Words, Holding},
        {"AI工程数据换算使能寄存器", 1055, 1, Words, Holding},
        {"AO工程数据换算使能寄存器", 1056, 1, Words, Holding},
        {"设备名称", 2001, 16, Words, Holding},
    };
    return blocks;
}

const QStringList& zemko63InitialReadKeys()
{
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
    static const QMap<quint16, QString> texts = [] {
        QMap<quint16, QString> byCode;
        const QMap<QString, quint16>& codes = zemko63RangeCodeByText();
        for (auto it = codes.cbegin(); it != codes.cend(); ++it)
            byCode.insert(it.value(), it.key());
        return byCode;
    }();
    return texts;
}

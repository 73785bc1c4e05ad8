/*
 * Builds, once, the fixed list of rows the worker walks in every pass: coil blocks, measured
 * values, outputs, twelve-word parameter blocks, watchdog words, names, initialization and the
 * interval reload. Each row ties a request code to a Modbus operation, an address range and a
 * slice of one image. A write code is its item plus 500, so a block's read and its write share one
 * item, and with it the readOnce and stored slots in the images. The failure-text helper and the
 * two predicates let the worker classify and log rows.
 */
#include "panels/zemko41x/zemko41xpasstable.h"

namespace {

using Op = Zemko41XOperation;
using Img = Zemko41XImage;

// A read keeps its code as its item, never needs a prior read, and reports on success.
Zemko41XRow readRow(int code, Op op, int address, int count, Img image, int offset, bool stays,
                    const char* failure, const char* debug)
{
    return {code, code, op, address, count, image, offset, stays, false, true, failure, debug};
}

// A write is never continuous: its flag is taken once per service. For example, code 504 becomes
// item 4.
Zemko41XRow writeRow(int code, Op op, int address, int count, Img image, int offset, bool needsRead,
                     const char* failure, const char* debug)
{
    return {code, code - 500, op, address, count, image, offset, false, needsRead, true, failure, debug};
}

// A parameter block of twelve words: its read row and its write row.
void blockRows(std::vector<Zemko41XRow>& rows, int item, int address, int offset, const char* readFailure,
               const char* writeFailure, const char* readDebug, const char* writeDebug)
{
    // The write is built with needsRead set, so the worker refuses to send a block it has never
    // read.
    rows.push_back(readRow(item, Op::ReadRegisters, address, 12, Img::Params, offset, false, readFailure,
                           readDebug));
    rows.push_back(writeRow(500 + item, Op::WriteRegisters, address, 12, Img::Params, offset, true,
                            writeFailure, writeDebug));
}

std::vector<Zemko41XRow> buildTable()
{
    std::vector<Zemko41XRow> rows;
    // The first three coil groups are polled continuously (stays) and fill coil positions 0 to 35,
    // which the CSV row logs.
    rows.push_back(readRow(22, Op::ReadBits, 0, 12, Img::Coils, 0, true, "查询通道0 - 12输出状态",
                           " modbus recevie 通道0 - 12输出状态"));
    rows.push_back(readRow(23, Op::ReadBits, 12, 12, Img::Coils, 12, true, "查询通道0 - 12断偶状态",
                           " modbus recevie 通道0 - 12断偶状态"));
    rows.push_back(readRow(24, Op::ReadBits, 24, 12, Img::Coils, 24, true, "查询通道0 - 12报警状态",
                           " modbus recevie 通道0 - 12报警状态"));
    // Start/stop is read on request only; its write follows right after it in the same pass.
    rows.push_back(readRow(25, Op::ReadBits, 36, 12, Img::Coils, 36, false, "查询通道0 - 12控制开始/停止",
                           " modbus recevie 通道0 - 12控制开始/停止"));
    rows.push_back(writeRow(525, Op::WriteBits, 36, 12, Img::Coils, 36, true, "设置通道0 - 12控制开始/停止",
                            " modbus recevie 通道0 - 12控制开始/停止，设置"));
    rows.push_back(readRow(26, Op::ReadBits, 48, 12, Img::Coils, 48, false, "查询通道0 - 12自整定开始/停止",
                           " modbus recevie 通道0 - 12自整定开始/停止"));
    rows.push_back(writeRow(526, Op::WriteBits, 48, 12, Img::Coils, 48, true, "设置通道0 - 12自整定开始/停止",
                            " modbus recevie 通道0 - 12自整定开始/停止, 设置"));
    // Measured values are continuous, code 1, address 0.
    rows.push_back(readRow(1, Op::ReadRegisters, 0, 12, Img::Measured, 0, true, "查询通道通道测量值",
                           " modbus recevie 通道测量值 "));
    // This write comes before the outputs read, so a pass that sends new outputs reads them back
    // afterwards.
    rows.push_back(writeRow(502, Op::WriteRegisters, 12, 12, Img::Outputs, 0, true, "设置通道0控制输出值",
                            " modbus recevie 通道0控制输出值设置"));
    rows.push_back(readRow(2, Op::ReadRegisters, 12, 12, Img::Outputs, 0, true, "查询通道0控制输出值",
                           " modbus recevie 通道0控制输出值 "));
    // Code 802 reads the same outputs block once. Its item is set to 2 so it shares the outputs'
    // readOnce and stored slots, because 802 lies past the 36 item slots.
    Zemko41XRow outputsOnce = readRow(802, Op::ReadRegisters, 12, 12, Img::Outputs, 0, false,
                                      "查询通道0控制输出值", " modbus recevie 通道0控制输出值 ");
    outputsOnce.item = 2;
    rows.push_back(outputsOnce);
    rows.push_back(readRow(3, Op::ReadRegisters, 200, 12, Img::Params, 0, true, "查询通道输入类型",
                           " modbus recevie 通道输入类型 "));
    // Input types are written without the read guard.
    rows.push_back(writeRow(503, Op::WriteRegisters, 200, 12, Img::Params, 0, false, "设置通道输入类型",
                            " modbus recevie 通道输入类型设置 "));
    // Image offsets do not follow addresses. For example, item 10 at address 284 lands at offset
    // 12. The slices do not overlap: twelve-word blocks sit at offsets 0 to 168 and 196 to 244,
    // the last ending at word 255, and single words sit at 192 to 194.
    blockRows(rows, 4, 212, 24, "查询通道0温度设定值", "设置通道0温度设定值", " modbus recevie 通道0温度设定值 ",
              " modbus recevie 通道0温度设定值 ");
    blockRows(rows, 5, 224, 36, "查询通道0控制输出周期", "设置通道0控制输出周期",
              " modbus recevie 通道0控制输出周期 ", " modbus recevie 通道0控制输出周期，设置");
    // A null failure text makes the log fall back to the debug text. Here a failed write logs
    // "通道0比例带(P),设置".
    blockRows(rows, 6, 236, 48, "查询通道0比例带", nullptr, " modbus recevie 通道0比例带(P) ",
              " modbus recevie 通道0比例带(P),设置 ");
    blockRows(rows, 7, 248, 60, nullptr, nullptr, " modbus recevie 通道0积分时间(I) ",
              " modbus recevie 通道0积分时间(I)设置");
    blockRows(rows, 8, 260, 72, nullptr, nullptr, " modbus recevie 通道0微分时间(D) ",
              " modbus recevie 通道0微分时间(D)，设置 ");
    blockRows(rows, 9, 440, 84, nullptr, nullptr, " modbus recevie 通道0调节抑制系数 ",
              " modbus recevie 通道0调节抑制系数设置");
    blockRows(rows, 10, 284, 12, nullptr, nullptr, " modbus recevie 通道0控制方式设置读取 ",
              " modbus recevie 通道0控制方式设置读取，设置 ");
    blockRows(rows, 11, 296, 156, nullptr, nullptr, " modbus recevie 通道0输出功率上限 ",
              " modbus recevie 通道0输出功率上限,设置 ");
    blockRows(rows, 12, 308, 96, nullptr, nullptr, " modbus recevie 通道0一阶延时滤波系数 ",
              " modbus recevie 通道0一阶延时滤波系数，设置 ");
    blockRows(rows, 13, 320, 144, nullptr, nullptr, " modbus recevie 通道0温度修正值 ",
              " modbus recevie 通道0温度修正值,设置 ");
    blockRows(rows, 14, 452, 168, nullptr, nullptr, " modbus recevie 通道0升温速度 ",
              " modbus recevie 通道0升温速度设置 ");
    blockRows(rows, 16, 356, 108, nullptr, nullptr, " modbus recevie 通道0报警模式 ",
              " modbus recevie 通道0报警模式,设置 ");
    blockRows(rows, 17, 368, 120, nullptr, nullptr, " modbus recevie 通道0高报警值 ",
              " modbus recevie 通道0高报警值，设置 ");
    blockRows(rows, 18, 380, 132, nullptr, nullptr, " modbus recevie 通道0低报警值 ",
              " modbus recevie 通道0低报警值,设置 ");
    // The watchdog timer is a single word at address 514, kept at parameter offset 194. Its write
    // at code 519 needs no prior read.
    rows.push_back(readRow(19, Op::ReadRegisters, 514, 1, Img::Params, 194, false, "看门狗定时寄存器",
                           " modbus recevie 看门狗定时寄存器 "));
    rows.push_back(writeRow(519, Op::WriteRegisters, 514, 1, Img::Params, 194, false, "看门狗定时寄存器设置",
                            " modbus recevie 看门狗定时寄存器设置 "));
    // The names are read into a scratch buffer nothing shows; nothing holds a
    // name to write, so their writes send nothing.
    Zemko41XRow deviceName = readRow(20, Op::ReadRegisters, 2000, 16, Img::Scratch, 0, false, "查询设备名称",
                                     " modbus recevie 设备名称 ");
    // Unreported: a successful name read emits nothing to the panel.
    deviceName.reported = false;
    rows.push_back(deviceName);
    rows.push_back(writeRow(520, Op::Nothing, 2000, 16, Img::None, 0, false, "设置设备名称",
                            " modbus recevie 设备名称设置 "));
    Zemko41XRow userName = readRow(21, Op::ReadRegisters, 2016, 16, Img::Scratch, 0, false, "用户自定义名称",
                                   " modbus recevie 用户自定义名称 ");
    userName.reported = false;
    rows.push_back(userName);
    rows.push_back(writeRow(521, Op::Nothing, 2016, 16, Img::None, 0, false, "用户自定义名称，设置",
                            " modbus recevie 用户自定义名称，设置 "));
    // Watchdog mode has a read row only.
    rows.push_back(readRow(28, Op::ReadRegisters, 513, 1, Img::Params, 193, false, "看门狗工作模式",
                           " modbus recevie 看门狗工作模式 "));
    blockRows(rows, 31, 344, 196, "通道ON/OFF控制迟滞查询", nullptr, " modbus recevie 通道ON/OFF控制迟滞查询 ",
              " modbus recevie 通道ON/OFF控制迟滞设置");
    blockRows(rows, 32, 392, 208, "通道报警迟滞查询", nullptr, " modbus recevie 通道报警迟滞查询 ",
              " modbus recevie 通道报警迟滞设置");
    blockRows(rows, 33, 404, 220, "通道故障输出查询", nullptr, " modbus recevie 通道故障输出查询 ",
              " modbus recevie 通道故障输出设置");
    blockRows(rows, 34, 416, 232, "通道预置输出查询", nullptr, " modbus recevie 通道预置输出查询 ",
              " modbus recevie 通道预置输出设置");
    blockRows(rows, 35, 428, 244, "通道死区设置查询", nullptr, " modbus recevie 通道死区设置查询 ",
              " modbus recevie 通道死区设置设置");
    // writeRow would give item 27 - 500 = -473. Setting the item to 27 on the next line keeps the
    // stored and readOnce indexes within range.
    rows.push_back(writeRow(27, Op::WriteRegisters, 1999, 1, Img::Params, 192, false, "初始化参数设置",
                            " modbus recevie 初始化参数设置 "));
    rows.back().item = 27;
    // Code 700 is last in the pass, so an interval taken here governs the pause that follows the
    // same pass. It moves no data and reports nothing.
    rows.push_back({700, 0, Op::ReloadInterval, 0, 0, Img::None, 0, false, false, false, nullptr, nullptr});
    return rows;
}

} // namespace

const std::vector<Zemko41XRow>& zemko41xPassTable()
{
    // A function-local static: built on first use, with initialization that C++ makes thread-safe.
    static const std::vector<Zemko41XRow> table = buildTable();
    return table;
}

// For example, the debug text " modbus recevie 通道0积分时间(I) " yields "通道0积分时间(I)". With both texts
// null the result is empty.
QString zemko41xFailureText(const Zemko41XRow& row)
{
    if (row.failureText)
        return QString::fromUtf8(row.failureText);
    QString text = QString::fromUtf8(row.debugText ? row.debugText : "");
    text.replace(" modbus recevie ", QString());
    return text.trimmed();
}

// ReloadInterval and Nothing rows are neither reads nor writes.
bool zemko41xIsRead(const Zemko41XRow& row)
{
    return row.operation == Zemko41XOperation::ReadRegisters || row.operation == Zemko41XOperation::ReadBits;
}

bool zemko41xIsWrite(const Zemko41XRow& row)
{
    return row.operation == Zemko41XOperation::WriteRegisters || row.operation == Zemko41XOperation::WriteBits;
}

/*
 * Helpers for opening the RTU master of a port record. They provide the baud-rate list that
 * baudIndex indexes, checks that refuse a bad rate or stop-bit value before any open, the device
 * name, and the open itself, which logs a row with the reason when it fails.
 */
#include "serial/portopening.h"

#include "app/applog.h"
#include "comm/serialportconfig.h"
#include "comm/wrapperlibmodbus.h"

const QStringList& portBaudRateTexts()
{
    static const QStringList rates{"1200", "2400", "4800", "9600", "19200", "38400", "57600",
                                   "115200", "128000", "153600", "230400", "256000", "460800", "500000",
                                   "512000", "600000", "750000", "921600", "1000000", "1500000", "2000000"};
    return rates;
}

int portBaudRate(int baudIndex)
{
    // value() gives an empty string for an index outside the list, and toInt turns that into 0.
    return portBaudRateTexts().value(baudIndex).toInt();
}

int storableStopBits(const QString& text)
{
    // Any text other than "1" or "2", such as "1.5", gives 0.
    return text == "1" || text == "2" ? text.toInt() : 0;
}

void logPortOpenFailure(const QString& portName, int baudRate, const QString& reason)
{
    QString text = "串口打开失败，请关闭占用！";
    if (!reason.isEmpty())
        text += " (" + reason + ")";
    addLog(2, portName, QString::number(baudRate), text);
}

QString portDeviceName(const QString& portName)
{
    // The Windows device-namespace prefix lets port names such as COM10 and above open.
    return "\\\\.\\" + portName;
}

bool refuseUnopenable(const SerialPortConfig& record)
{
    const int rate = portBaudRate(record.baudIndex);
    if (rate > 0 && (record.stopBits == 1 || record.stopBits == 2))
        return false;
    // A bad rate is reported ahead of bad stop bits when both are wrong.
    logPortOpenFailure(record.portName, rate, rate <= 0 ? "no such baud rate" : "unsupported stop bits");
    return true;
}

int initPortMaster(WrapperLibModbus& master, const SerialPortConfig& record)
{
    // Parity 1 is even and 2 is odd; any other value opens without parity.
    const char parity = record.parity == 1 ? 'E' : record.parity == 2 ? 'O' : 'N';
    if (master.initRtu(portDeviceName(record.portName), portBaudRate(record.baudIndex), parity, record.dataBits,
                       record.stopBits, record.timeout) != 0)
        return -1;
    // The inter-frame pause is stored only once the line has opened.
    master.pause->store(record.interFrameDelay);
    return 0;
}

std::shared_ptr<WrapperLibModbus> openPortMaster(const SerialPortConfig& record)
{
    if (refuseUnopenable(record))
        return nullptr;
    auto master = std::make_shared<WrapperLibModbus>();
    if (initPortMaster(*master, record) != 0) {
        logPortOpenFailure(record.portName, portBaudRate(record.baudIndex), master->errorText);
        return nullptr;
    }
    return master;
}

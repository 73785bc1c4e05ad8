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
    return portBaudRateTexts().value(baudIndex).toInt();
}

int storableStopBits(const QString& text)
{
    return text == "1" || text == "2" ? text.toInt() : 0;
}

void logPortOpenFailure(const QString& portName, int baudRate, const QString& reason)
{
    QString text = "串口打开失败，请关闭占用！";
    if (!reason.isEmpty())
        text += " (" + reason + ")";
    addLog(2, portName, QString::number(baudRate), text);
}

std::shared_ptr<WrapperLibModbus> openPortMaster(const SerialPortConfig& record)
{
    const int rate = portBaudRate(record.baudIndex);
    const char parity = record.parity == 1 ? 'E' : record.parity == 2 ? 'O' : 'N';
    auto master = std::make_shared<WrapperLibModbus>();
    if (rate <= 0 || (record.stopBits != 1 && record.stopBits != 2)) {
        logPortOpenFailure(record.portName, rate, rate <= 0 ? "no such baud rate" : "unsupported stop bits");
        return nullptr;
    }
    if (master->initRtu("\\\\.\\" + record.portName, rate, parity, record.dataBits, record.stopBits,
                        record.timeout) != 0) {
        logPortOpenFailure(record.portName, rate, master->errorText);
        return nullptr;
    }
    master->pause->store(record.interFrameDelay);
    return master;
}

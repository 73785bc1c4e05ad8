/*
 * The logic shared by the serial port pages. A page shows one port's record from its registry,
 * stores edited line settings into it, and sweeps addresses 1 to 255 by asking the port's search
 * thread one address per timer tick. setUpPage must run first, with the concrete page's widgets.
 * sigConfigChanged then loads a port, and slot_on_timer both follows the record and drives the
 * sweep. Starting a sweep opens the line asynchronously, and lineOpened creates the search thread
 * once it is open; the m_kind values choose the registry, the query code, a typed start address
 * and whether the pause is stored.
 */
#include "serial/comportpage.h"

#include "app/globals.h"
#include "platform/logcategories.h"
#include "app/uihelper.h"
#include "comm/lineclosing.h"
#include "comm/searchboardcardthread.h"
#include "serial/portlineopening.h"
#include "serial/portopening.h"

#include <QComboBox>
#include <QDebug>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QToolButton>

namespace {

constexpr int LastAddress = 255;

// Both helpers leave the combo unchanged when the value is not one of its entries.
void selectText(QComboBox* combo, const QString& text)
{
    const int index = combo->findText(text);
    if (index >= 0)
        combo->setCurrentIndex(index);
}

void selectIndex(QComboBox* combo, int index)
{
    if (index >= 0 && index < combo->count())
        combo->setCurrentIndex(index);
}

} // namespace

ComPortPage::ComPortPage(const ComPortPageKind& kind, QWidget* parent)
    : QWidget(parent)
    , m_kind(kind)
{
}

ComPortPage::~ComPortPage() = default;

void ComPortPage::setUpPage(const ComPortPageWidgets& widgets)
{
    // flowControl, timeout and timeoutUnit may be null together; each use checks flowControl or
    // timeout first.
    w = widgets;
    sweepTimer = new QTimer(this);
    connect(sweepTimer, SIGNAL(timeout()), this, SLOT(slot_on_timer()));
    // The timer ticks from setup on, also with no port loaded; slot_on_timer then returns early.
    sweepTimer->start(2000);
    connect(this, SIGNAL(sigConfigChanged(QString,bool)), this, SLOT(slotOnConfigChanged(QString,bool)));
    w.current->setReadOnly(true);
    w.start->setReadOnly(!m_kind.typedStart);
    for (const auto& legend : w.legend) {
        legend.first->setStyleSheet(
            QString("QToolButton { background: transparent; border: none;image:url(:/image/alarm/%1);}")
                .arg(legend.second));
    }
    // The pause is a 16-bit setting of the line.
    w.pause->setValidator(new QIntValidator(0, 65535, w.pause));
    if (!m_kind.storesPause) {
        w.setting->setEnabled(false);
        w.setting->setToolTip("串口板卡使用固定的通信包间隔");
    }
    if (w.timeout)
        w.timeout->setValidator(new QIntValidator(1, 60000, w.timeout));
    // The page starts with no port loaded: its settings and the search button are disabled.
    unload();
}

void ComPortPage::setSweepInterval(int ms)
{
    sweepTimer->start(ms);
}

SerialPortConfig* ComPortPage::record() const
{
    // Only looks: a port that was unplugged has no record and gets none here.
    auto found = m_kind.registry->find(portName);
    // An empty name gives null even if the registry held an empty key.
    return portName.isEmpty() || found == m_kind.registry->end() ? nullptr : &found.value();
}

void ComPortPage::setSettingsEnabled(bool enable)
{
    QList<QWidget*> fields{w.portName, w.baudRate, w.dataBits, w.parity, w.stopBits, w.ok, w.cancel};
    if (w.flowControl)
        fields << w.flowControl << w.timeout << w.timeoutUnit;
    for (QWidget* field : fields)
        field->setEnabled(enable);
}

void ComPortPage::unload()
{
    portName.clear();
    searching = false;
    w.portName->clear();
    setSettingsEnabled(false);
    w.search->setEnabled(false);
    w.search->setText("搜寻");
}

void ComPortPage::slotOnConfigChanged(QString strcom, bool enable)
{
    qCDebug(lcSerial).noquote() << QString("%1::slotOnConfigChanged  ").arg(m_kind.className) + strcom;
    // Loading a port always resets the sweep to address 1, stopped, whatever the page showed
    // before.
    startAddress = 1;
    currentAddress = 1;
    searching = false;
    w.progress->setRange(0, LastAddress);
    w.progress->setValue(currentAddress - 1);
    portName = strcom;
    const SerialPortConfig* port = record();
    if (!port) {
        unload();
        return;
    }
    w.portName->setReadOnly(true);
    // The settings stay disabled while the line is being opened, since applySettings refuses then.
    setSettingsEnabled(enable && !portLineOpening(*m_kind.registry, portName));
    w.search->setEnabled(true);
    w.portName->setText(port->portName);
    showRecordSettings(*port);
    if (w.timeout)
        w.timeout->setText(QString::number(port->timeout));
    w.pause->setText(QString::number(port->interFrameDelay));
    w.hidePackets->setChecked(true);
    w.showPackets->setChecked(false);
    w.search->setText(searching ? "停止" : "搜索");
    w.start->setText(QString::number(startAddress));
    w.current->setText(QString::number(currentAddress));
}

void ComPortPage::showRecordSettings(const SerialPortConfig& port)
{
    selectIndex(w.baudRate, port.baudIndex);
    selectText(w.dataBits, QString::number(port.dataBits));
    selectIndex(w.parity, port.parity);
    selectText(w.stopBits, QString::number(port.stopBits));
    if (w.flowControl)
        selectIndex(w.flowControl, port.flowControl);
}

// Stores the form into the record and closes the port's line, so the next
// sweep opens it with the new settings. Refused while boards use the line,
// and while it is being opened.
bool ComPortPage::applySettings()
{
    SerialPortConfig* port = record();
    if (!port || portLineOpening(*m_kind.registry, portName))
        return false;
    // Boards listed on the port work on its open line, so its settings must not change under them.
    if (!port->boardItems.isEmpty()) {
        UiHelper::tellInfo("请先删除板卡！");
        return false;
    }
    // storableStopBits gives 0 for a count the line cannot store. The refusal is logged like an
    // open failure and leaves the record as it was.
    const int stopBits = storableStopBits(w.stopBits->currentText());
    if (stopBits == 0) {
        logPortOpenFailure(portName, portBaudRate(w.baudRate->currentIndex()),
                           QString("%1 stop bits are not supported by the line").arg(w.stopBits->currentText()));
        return false;
    }
    port->baudIndex = quint16(w.baudRate->currentIndex());
    port->parity = quint16(w.parity->currentIndex());
    port->dataBits = quint16(w.dataBits->currentText().toInt());
    port->stopBits = quint16(stopBits);
    if (w.flowControl) {
        port->flowControl = quint16(w.flowControl->currentIndex());
        // A time-out outside 1 to 60000 is not stored, and the field shows the stored value again.
        if (w.timeout->hasAcceptableInput())
            port->timeout = quint16(w.timeout->text().toInt());
        else
            w.timeout->setText(QString::number(port->timeout));
    }
    // Closing the line and its thread makes the next sweep reopen it with the new settings, and
    // any running sweep is shown stopped.
    closeLine(port->searchThread, port->master);
    stopSweep();
    qCDebug(lcSerial) << "on_pushButton_ok_clicked " << w.baudRate->currentIndex();
    return true;
}

void ComPortPage::on_pushButton_ok_clicked()
{
    applySettings();
}

void ComPortPage::on_pushButton_cancel_clicked()
{
    if (const SerialPortConfig* port = record())
        showRecordSettings(*port);
}

void ComPortPage::stopSweep()
{
    searching = false;
    lastAsked = false;
    w.search->setText("搜索");
}

// A port whose boards are listed keeps its open line and thread: the boards'
// panels work on them. The sweep shows started at once; a line that a
// retired thread still holds opens once that thread's transfer has ended,
// and the first query goes out then.
bool ComPortPage::startSweep()
{
    SerialPortConfig* port = record();
    if (!port)
        return false;
    // With no boards and no open under way, the form is applied first, which closes the line; a
    // refused apply refuses the sweep.
    if (port->boardItems.isEmpty() && !portLineOpening(*m_kind.registry, portName) && !applySettings())
        return false;
    searching = true;
    lastAsked = false;
    w.search->setText("停止");
    const QString line = portName;
    // The name is captured by value because portName may change before the open finishes.
    openPortLine(this, *m_kind.registry, line, [this, line](bool opened) { lineOpened(line, opened); });
    if (portLineOpening(*m_kind.registry, line))
        setSettingsEnabled(false);
    return true;
}

void ComPortPage::lineOpened(const QString& line, bool opened)
{
    // The lookup uses the opened line, not portName, as the page may show another port by now; a
    // port gone meanwhile is ignored.
    const auto port = m_kind.registry->find(line);
    if (port == m_kind.registry->end())
        return;
    if (line == portName) {
        setSettingsEnabled(port->boardItems.isEmpty());
        if (!opened)
            stopSweep();
    }
    if (!opened)
        return;
    // An existing thread is kept for the boards' panels. A new thread shares the master's context
    // and mutex.
    if (!port->searchThread) {
        auto* thread = new SearchBoardCardThread;
        thread->setup(port->master->ctx, line, 1, port->master->mutex);
        thread->start(QThread::InheritPriority);
        port->searchThread = thread;
    }
    emit sigSearchThreadCreated(line);
}

void ComPortPage::on_pushButton_search_clicked()
{
    if (m_kind.typedStart) {
        bool number = false;
        const int typed = w.start->text().toInt(&number);
        // Text that is not a number counts as 0 and is raised to 1; 300 is lowered to 255.
        startAddress = qBound(1, number ? typed : 0, LastAddress);
        currentAddress = startAddress;
    } else {
        currentAddress = 1;
    }
    // The address is reset even when this click stops the sweep, so the next sweep starts from it.
    if (searching) {
        stopSweep();
        return;
    }
    startSweep();
}

// The page follows its port: an unplugged port unloads it, a closed line
// (its boards deleted, "关闭连接") shows the sweep stopped.
void ComPortPage::slot_on_timer()
{
    const SerialPortConfig* port = record();
    if (!port && !portName.isEmpty())
        unload();
    if (!searching || !port)
        return;
    // With no thread the line is either still opening or closed; only a closed line stops the
    // sweep.
    if (!port->searchThread) {
        if (!portLineOpening(*m_kind.registry, portName))
            stopSweep();
        return;
    }
    SearchBoardCardThread* thread = port->searchThread;
    // A query slower than a tick is not replaced before it was served:
    // every address is asked.
    const std::atomic<int>& pending = m_kind.queryCode == 1 ? thread->readIdRequest : thread->readNameRequest;
    if (pending == 1)
        return;
    // The sweep ends once the last address has been answered (or timed out).
    if (lastAsked) {
        // The sweep stops only once the thread is no longer serving the last address.
        if (thread->serving)
            return;
        stopSweep();
        if (!m_kind.typedStart) {
            currentAddress = 1;
            w.progress->setValue(0);
            w.current->setText(QString::number(currentAddress));
        }
        return;
    }
    // Without a typed start, asking 254 moves current to 255. Asking 255 sets lastAsked and leaves
    // current at 255, and a later free tick stops and rewinds to 1. With a typed start, current
    // stays at 255 and is not rewound.
    const int asked = currentAddress;
    emit thread->sigQuerySetup(portName, asked, "", m_kind.queryCode);
    lastAsked = asked >= LastAddress;
    if (m_kind.typedStart) {
        currentAddress = qMin(asked + 1, LastAddress);
        w.progress->setValue(currentAddress - 1);
    } else if (lastAsked) {
        w.progress->setValue(asked);
    } else {
        currentAddress = asked + 1;
        w.progress->setValue(asked);
    }
    w.current->setText(QString::number(currentAddress));
}

void ComPortPage::on_radioButton_show_packet_clicked()
{
    // g_showPackets is global, so the choice holds for every page.
    if (w.showPackets->isChecked())
        g_showPackets = true;
}

void ComPortPage::on_radioButton_unshow_packet_clicked()
{
    if (w.hidePackets->isChecked())
        g_showPackets = false;
}

void ComPortPage::on_Btn_Setting_clicked()
{
    SerialPortConfig* port = record();
    if (!port || !m_kind.storesPause)
        return;
    const QString text = w.pause->text();
    // An empty field stores 0. Other text must parse within 0 to 65535, or the field shows the
    // stored pause again.
    bool number = text.isEmpty();
    const int pause = number ? 0 : text.toInt(&number);
    if (!number || pause < 0 || pause > 65535) {
        w.pause->setText(QString::number(port->interFrameDelay));
        return;
    }
    // The pause is also stored through the master, so workers on an open line pick it up without a
    // reopen.
    port->interFrameDelay = quint16(pause);
    // Workers on the open line read the pause from the master on every pass.
    if (port->master)
        port->master->pause->store(pause);
}

/*
 * Base for register-map panels. It owns the register map and starts a worker, either on a client
 * record's Modbus context or on a dial-in relay. It turns the worker's item reports into field
 * refreshes followed by the model's handleReport hook. Settings fields are bound to form widgets
 * once. They refresh from known values, and their edits are gathered and checked before any is
 * staged into items. A model must call beginInit, initFrame, one create function and endInit in
 * that order, and it must call shutDown before its own parts go.
 */
#include "panels/registermap/registermappanel.h"

#include "app/applog.h"
#include "app/uihelper.h"
#include "charts/qcsvfile.h"
#include "charts/qcustomplotform.h"
#include "comm/dialinidentity.h"
#include "comm/registries.h"
#include "comm/workerretirement.h"
#include "comm/wrapperlibmodbus.h"
#include "panels/registermap/registermapthread.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {
// Logged by both create functions when no connection record exists for the board; the create
// function then returns -1.
const QString noRecordText = "未找到板卡的连接记录，无法读写板卡";
}

// The map is built here, before any worker exists, and is not changed afterwards. The CSV writer
// is made at once, so shutDown can always call stop on it.
RegisterMapPanel::RegisterMapPanel(const QVector<RegisterBlock>& blocks, const QString& boardName,
                                   QWidget* parent)
    : QWidget(parent), registerMap(buildRegisterMap(blocks)), csvWriter(std::make_unique<QCSVFile>()),
      boardName(boardName)
{
}

RegisterMapPanel::~RegisterMapPanel()
{
    // If a model has already called shutDown, this second call passes an empty worker to
    // retireWorker and stops the writer again.
    shutDown();
}

// The worker shares the map and the context it uses, so it may end after
// the panel: a transaction with a silent module never holds the window.
void RegisterMapPanel::shutDown()
{
    // release hands the worker to retireWorker and leaves worker empty. Later querySetup calls,
    // and the interval button, then skip it.
    retireWorker(worker.release());
    csvWriter->stop();
}

void RegisterMapPanel::beginInit(const QString& logAddress)
{
    // Kept so that endInit logs under the same address as beginInit.
    this->logAddress = logAddress;
    addLog(0, boardName, logAddress, "板卡界面初始化开始...");
}

void RegisterMapPanel::endInit()
{
    addLog(0, boardName, logAddress, "板卡界面初始化结束...");
}

void RegisterMapPanel::initFrame(const FrameWidgets& widgets, const std::function<QString()>& csvFolder,
                                 QWidget* chartHost, int channelCount, quint16* channelEnable)
{
    frame = widgets;
    csvStartFolder = csvFolder;
    frame.csvPath->setReadOnly(true);
    // csvFolder is asked here once for the text shown. The folder button asks it again on each
    // click.
    frame.csvPath->setText(csvFolder());
    frame.interval->setText(QString::number(pollInterval));
    // The layout installs itself on chartHost, and the chart form, parented to chartHost, is its
    // only widget.
    auto* layout = new QVBoxLayout(chartHost);
    chart = new QCustomPlotForm(channelCount, channelEnable, "AI", 1, chartHost);
    layout->addWidget(chart);
}

int RegisterMapPanel::createNetThread(const QString& boardAddress, int boardPort, const QString& slave,
                                      int type, const NetTimeouts& timeouts)
{
    address = boardAddress;
    port = boardPort;
    slaveText = slave;
    netType = type;
    // netType 1 looks up UDP client boards; any other value looks up TCP client boards. Records
    // are keyed "<address>_<boardName>".
    QMap<QString, NetBoardInfo>& boards = type == 1 ? g_udpClientBoardMap : g_tcpClientBoardMap;
    const auto record = boards.find(address + "_" + boardName);
    // A missing record, master or context returns -1 before any setting touches a context or a
    // worker is made. address, port, slaveText and netType are already set by then.
    if (record == boards.end() || !record->master || !record->master->ctx) {
        addLog(2, boardName, address, noRecordText);
        return -1;
    }
    const ModbusContextPtr& context = record->master->ctx;
    // The byte time-out goes in as 0 s plus ms * 1000 µs; for example, 50 ms becomes 0 s and 50000
    // µs.
    modbus_set_byte_timeout(context.get(), 0, uint32_t(timeouts.byteMs) * 1000);
    // The response time-out is split into seconds and microseconds; for example, 2500 ms becomes 2
    // s and 500 * 1000 = 500000 µs.
    modbus_set_response_timeout(context.get(), uint32_t(timeouts.responseMs / 1000),
                                uint32_t(timeouts.responseMs % 1000) * 1000);
    // These calls change the record's own context through its pointer, the same context the worker
    // is then given.
    if (timeouts.linkRecovery)
        modbus_set_error_recovery(context.get(), MODBUS_ERROR_RECOVERY_LINK);
    worker = std::make_unique<RegisterMapThread>();
    // Slave text that is not a number becomes slave 0 through QString::toInt. The worker takes the
    // record's mutex along with the context.
    worker->setup(context, slaveText.toInt(), record->master->mutex, registerMap, boardName, address);
    record->text = slaveText;
    startWorker();
    return 0;
}

int RegisterMapPanel::createRemoteThread(const QString& listenAddress, int listenPort,
                                         const QString& remoteAddress, int remotePort,
                                         const QString& slave)
{
    serverAddress = listenAddress;
    serverPort = listenPort;
    address = remoteAddress;
    port = remotePort;
    slaveText = slave;
    netType = 2;
    // Server entries are keyed "<listen address>_<listen port>", and their clients are keyed
    // "<remote address>_<remote port>".
    const QString clientKey = remoteAddress + "_" + QString::number(remotePort);
    const auto boards = g_tcpServerBoardMap.constFind(listenAddress + "_" + QString::number(listenPort));
    if (boards == g_tcpServerBoardMap.constEnd() || !boards->contains(clientKey)) {
        addLog(2, boardName, address, noRecordText);
        return -1;
    }
    // Dereferencing is sound because contains has just confirmed the client key.
    const RemoteBoardContext& board = *boards->constFind(clientKey);
    // Only the dial-in path sets csvModule. It is derived from the server key and the board's user
    // id.
    csvModule = dialInModuleIdentity(boards.key(), board.userId);
    worker = std::make_unique<RegisterMapThread>();
    // No context or mutex is passed here; the relay state carries every transfer.
    worker->setupRemote(board.relay, slaveText.toInt(), registerMap, boardName, address);
    startWorker();
    return 0;
}

void RegisterMapPanel::startWorker()
{
    // Connected before start, so reports from the first pass reach slotOnUpdateBoard.
    connect(worker.get(), &RegisterMapThread::sigUpdateBoard, this, &RegisterMapPanel::slotOnUpdateBoard);
    // The worker's slotOnQuerySetup acts only on query type 700, so type 2 leaves its interval
    // alone.
    querySetup(linkMode, 2);
    // The reads are requested before the loop runs, so its first pass serves
    // them all.
    worker->requestFirstReads(initialReads());
    worker->start();
}

void RegisterMapPanel::querySetup(int, int queryType)
{
    // Emits the worker's own signal for it. Without a worker, as after shutDown, nothing is sent.
    if (worker)
        emit worker->sigQuerySetup(address, port, boardName, slaveText.toInt(), queryType);
}

RegisterItem& RegisterMapPanel::item(const QString& key) const
{
    // The key must be in the map. value() gives an empty pointer for an unknown key, and that
    // pointer is dereferenced here.
    return *registerMap->value(key);
}

void RegisterMapPanel::setReadRequest(const QString& key, int request, int keep)
{
    item(key).setReadRequest(request, keep);
}

void RegisterMapPanel::setWriteRequest(const QString& key, int request, int keep)
{
    item(key).setWriteRequest(request, keep);
}

void RegisterMapPanel::pushChartData(const float* values, int count)
{
    // Each float is widened to a double. count values are read from values, so the array must hold
    // at least that many.
    QVector<double> samples(count);
    for (int i = 0; i < count; ++i)
        samples[i] = double(values[i]);
    emit chart->sigOnDataCome(QVariant::fromValue(samples));
}

bool RegisterMapPanel::savingCsv() const
{
    return gathering && frame.saveCsv->isChecked();
}

void RegisterMapPanel::toWriter(const QStringList& row)
{
    csvWriter->appendRow(row);
}

void RegisterMapPanel::slotOnUpdateBoard(QString, int, int update_type, int data_type)
{
    // update_type carries the item's address and data_type its area, in the order the worker emits
    // them.
    const QString key = registerKey(data_type, update_type);
    // A report for an item outside this panel's map is dropped before any field or hook sees it.
    if (!registerMap->contains(key))
        return;
    // Only the fields of the reported item show anew; the others keep what
    // they show, and what the user is typing.
    for (FieldBinding* field : fieldsByItem.value(key))
        showField(*field, false);
    // The model's hook runs after the fields, so it sees them already showing the new values.
    handleReport(key);
}

void RegisterMapPanel::on_pushButton_start_gather_clicked()
{
    if (!gathering) {
        // The CSV file is set up before gathering turns on. A refused folder leaves the panel idle
        // with the button text unchanged.
        if (frame.saveCsv->isChecked()) {
            // The writer logs why a folder is refused; without a file there
            // is no acquisition with saving on.
            if (csvWriter->setInfo(frame.csvPath->text(), address, QString::number(port), boardName, csvModule) != 0)
                return;
            csvWriter->start();
            // The header row is queued first, ahead of any data row from queueCsvRow.
            csvWriter->appendRow(csvHeader());
        }
        gathering = true;
        frame.startGather->setText("停止采集");
        setGatherControlsEnabled(false);
        // Each acquisition read gets request 1 and its own keep flag. Stopping sets both back to 0
        // for the same keys.
        for (const GatherRead& read : gatherReads())
            setReadRequest(read.key, 1, read.keep);
        return;
    }
    gathering = false;
    frame.startGather->setText("开始采集");
    setGatherControlsEnabled(true);
    for (const GatherRead& read : gatherReads())
        setReadRequest(read.key, 0, 0);
}

void RegisterMapPanel::on_pushButton_csv_scan_clicked()
{
    // The dialog starts at a folder asked afresh from csvStartFolder. A cancelled dialog returns
    // an empty string and leaves the path as it was.
    const QString folder = UiHelper::chooseFolder(csvStartFolder(), false, 700, 450);
    if (!folder.isEmpty())
        frame.csvPath->setText(folder);
}

void RegisterMapPanel::on_pushButton_interval_set_clicked()
{
    bool ok = false;
    const int interval = frame.interval->text().trimmed().toInt(&ok);
    // Too short an interval floods the endpoint every board shares.
    if (!ok || interval < minInterval || interval > maxInterval) {
        UiHelper::tellInfo(QString("读取间隔须为 %1 到 %2 之间的整数（ms）").arg(minInterval).arg(maxInterval));
        // A refused text, such as "5" (below 10) or "abc", is replaced by the last accepted
        // interval.
        frame.interval->setText(QString::number(pollInterval));
        return;
    }
    pollInterval = interval;
    // The worker only stores the value as pending. Query type 700 then sets its reload flag, and
    // the loop adopts the new interval at the end of its current pass.
    if (worker)
        worker->setPollInterval(pollInterval);
    querySetup(linkMode, 700);
}

QLineEdit* RegisterMapPanel::addTableEdit(QGridLayout* grid, const QString& name, int row, int column,
                                          bool readOnly)
{
    // The edit is parented to the grid's widget, which owns it; the caller keeps the returned
    // pointer to reach it.
    auto* edit = new QLineEdit(grid->parentWidget());
    edit->setObjectName(name);
    edit->setReadOnly(readOnly);
    grid->addWidget(edit, row, column);
    return edit;
}

void RegisterMapPanel::addSpacingRows(QGridLayout* grid, int firstRow, int columns)
{
    // Fills exactly the two rows firstRow and firstRow + 1.
    for (int row = firstRow; row < firstRow + 2; ++row) {
        for (int column = 0; column < columns; ++column)
            grid->addWidget(new QLabel("   ", grid->parentWidget()), row, column);
    }
}

std::optional<quint16> RegisterMapPanel::knownValue(const QString& key, int index) const
{
    const RegisterItem& entry = item(key);
    // An entry that is not known gives nothing, so a field shows no stale or zero value.
    if (!entry.known(index))
        return std::nullopt;
    return entry.value(index);
}

FieldContext RegisterMapPanel::fieldContext(int channel, const EntryLookup& entry) const
{
    return FieldContext{channel, entry,
                        [this](const QString& key, int index) { return item(key).held(index); }};
}

void RegisterMapPanel::showField(FieldBinding& field, bool leaving)
{
    const FieldContext context = fieldContext(field.channel(pageChannel), [this](const QString& key, int index) {
        return knownValue(key, index);
    });
    // leaving is true when binding or turning the page and false for a report. The item's count
    // tells the field how many entries its item has.
    field.show(context, item(field.declared().key).count, leaving);
}

void RegisterMapPanel::bindFields(const QVector<SettingsField>& declarations)
{
    for (const SettingsField& declaration : declarations) {
        // With rows 0 or less, the loop runs once with row -1 and uses the widget name as it
        // stands. With rows 3 and a name like "edit_%1", it binds edit_0, edit_1 and edit_2.
        for (int row = declaration.rows > 0 ? 0 : -1; row < declaration.rows; ++row) {
            auto* widget = findChild<QWidget*>(row < 0 ? declaration.widget : declaration.widget.arg(row));
            // A declared widget the form lacks is skipped without a binding or a message.
            if (!widget)
                continue;
            fields.push_back(std::make_unique<FieldBinding>(declaration, widget, row));
            // The field is listed under its own key and under each shownWith key, so a report of
            // any of them refreshes it. The raw pointers stay valid because fields holds
            // unique_ptrs and only ever grows.
            fieldsByItem[declaration.key] << fields.back().get();
            for (const QString& key : declaration.shownWith)
                fieldsByItem[key] << fields.back().get();
            showField(*fields.back(), true);
        }
    }
}

void RegisterMapPanel::showChannel(int channel)
{
    pageChannel = channel;
    // Only fields that follow the page are redrawn; the others keep their text.
    for (const std::unique_ptr<FieldBinding>& field : fields) {
        if (field->followsPage())
            showField(*field, true);
    }
}

bool RegisterMapPanel::stageFields(const QList<QWidget*>& widgets,
                                   const std::function<bool(const EntryLookup&)>& check)
{
    struct Entry
    {
        QString key;
        int index;
        quint16 value;
    };
    // Every change is collected before anything is staged, so a refused field or check leaves all
    // items untouched.
    QVector<Entry> entries;
    // A field's text may depend on another one of the same write (a value on
    // the range chosen with it).
    const EntryLookup pending = [&](const QString& key, int index) -> std::optional<quint16> {
        // Searching newest first makes a later field's change to the same entry win over an
        // earlier one.
        for (auto entry = entries.crbegin(); entry != entries.crend(); ++entry) {
            if (entry->key == key && entry->index == index)
                return entry->value;
        }
        return knownValue(key, index);
    };
    QVector<FieldBinding*> staged;
    for (QWidget* widget : widgets) {
        // A linear search over the bound fields. A widget with no binding is skipped, not refused.
        const auto bound = std::find_if(fields.begin(), fields.end(),
                                        [widget](const auto& field) { return field->widget() == widget; });
        if (bound == fields.end())
            continue;
        FieldBinding* field = bound->get();
        const QString& key = field->declared().key;
        QString refusal;
        const auto changes = field->encode(fieldContext(field->channel(pageChannel), pending), item(key).count,
                                           &refusal);
        if (!changes) {
            UiHelper::tellInfo(refusal);
            // The first refusal ends the whole call, and the entries gathered so far are dropped.
            return false;
        }
        for (const auto& [index, value] : *changes)
            entries << Entry{key, index, value};
        staged << field;
    }
    // check sees the same pending lookup, so it judges the entries as they would be after staging.
    if (check && !check(pending))
        return false;
    // Items are staged first, then each field is marked staged, only once everything has passed.
    for (const Entry& entry : entries)
        item(entry.key).stage(entry.index, entry.value);
    for (FieldBinding* field : staged)
        field->staged();
    return true;
}

int RegisterMapPanel::senderChannel(const QString& prefix) const
{
    const QObject* source = sender();
    // sender() is null when the slot is called directly, not through a signal, which gives -1.
    if (!source || source->objectName().section('_', 0, 0) != prefix)
        return -1;
    bool ok = false;
    // For example, "box_3" with prefix "box" gives 3, while "box_x" or a bare "box" fails toInt
    // and gives -1.
    const int channel = source->objectName().section('_', 1, 1).toInt(&ok);
    return ok ? channel : -1;
}

bool RegisterMapPanel::channelZeroKnown(const QStringList& keys) const
{
    for (const QString& key : keys) {
        // Stops at the first unknown key, so the user is told only once.
        if (!item(key).known(0)) {
            UiHelper::tellInfo("通道0的设置尚未读到，请稍后再试");
            return false;
        }
    }
    return true;
}

void RegisterMapPanel::showEnables(quint16 word, quint16* channelEnable, const QList<QCheckBox*>& boxes)
{
    for (int n = 0; n < boxes.size(); ++n) {
        // Bit n of the word enables channel n; for example, word 5 (binary 101) enables channels 0
        // and 2. channelEnable needs as many slots as there are boxes.
        channelEnable[n] = (word >> n) & 1;
        boxes.at(n)->setChecked(channelEnable[n] == 1);
    }
    // The chart is signalled once, after every flag is set.
    emit chart->sigEnableChannel();
}

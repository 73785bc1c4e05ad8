/*
 * Drives one logger's panel on a shared serial line: it reads the module's parameters into the
 * widgets, writes edited ones back, and sets the clock and the review mode. All line traffic is
 * queued: exchange appends a batch of requests with a reply handler, startNextExchange runs one
 * Zemko52Exchange at a time and disables the exchange buttons while any batch waits or runs, and
 * onExchangeDone hands the replies to the handler. records holds, per field, the words last read
 * or written, the state then shown, and whether the user edited it. Replies match requests by
 * position only, so handlers take them in request order.
 */
#include "panels/zemko52/zemko52.h"

#include "app/applog.h"
#include "app/fieldwidth.h"
#include "app/uihelper.h"
#include "comm/registries.h"
#include "comm/workerretirement.h"
#include "comm/wrapperlibmodbus.h"
#include "panels/zemko52/formatpoll.h"
#include "panels/zemko52/zemko52codec.h"
#include "ui_zemko52.h"

#include <QDateTime>
#include <QThread>

using namespace Zemko52Codec;

namespace {

constexpr int RateRegister = 0;
constexpr int RangeRegister = 2;
constexpr int NameRegister = 67;
constexpr int BlockRegister = 1092;
constexpr int BlockWords = 9;
constexpr int VersionRegister = 1999;
constexpr int LabelRegister = 2016;
constexpr int AddressRegister = 2033;
constexpr int BaudRegister = 2034;
constexpr int StopBitsRegister = 2035;
constexpr int ParityRegister = 2036;
constexpr int TotalRegister = 3002;
constexpr int FreeRegister = 3004;
constexpr int ClockRegister = 3014;
constexpr int StorageRegister = 3017;
constexpr int ReviewRegister = 3019;
constexpr int ChannelCount = 8;

const QString NotReadText = "尚未成功读取模块参数，请先全部读取";
const QString InvalidText = "输入无效：";
const QString LineClosedText = "串口未打开，未与模块通讯";

// Looks up pattern with 1 to ChannelCount and skips names not found, so index 0 holds the widget
// numbered 1, and a missing widget shifts the rest down.
template <typename T>
QList<T*> findSeries(QWidget* root, const QString& pattern)
{
    QList<T*> found;
    for (int n = 1; n <= ChannelCount; ++n)
        if (T* w = root->findChild<T*>(pattern.arg(n)))
            found.append(w);
    return found;
}

// Keeps the low 16 bits: word(-1) sends 65535.
QVector<quint16> word(int value)
{
    return {quint16(value)};
}

} // namespace

Zemko52::Zemko52(QString portName, QString slaveText, QString boardName, QWidget* parent)
    : QWidget(parent), ui(new Ui::Zemko52), boardName(boardName), portName(portName)
{
    ui->setupUi(this);
    // The clock is shown in UTC+8 on any PC, so the edit must not convert.
    ui->DTimeEdit_LiveCalibration->setTimeSpec(Qt::UTC);
    log(0, "板卡界面初始化开始...");
    ui->tabWidget->setCurrentIndex(0);
    // Runs before trackEdits and initBoard: both walk these lists, and readAll sizes its requests
    // by them.
    collectWidgets();
    trackEdits();
    connect(&playTimer, &QTimer::timeout, this, &Zemko52::playbackTick);
    connect(ui->widget_OpenCSV, &QCustomPlot::selectionChangedByUser, this, &Zemko52::selectionChanged);
    // Playback moves the x labels on with every row, and a 50-row window has
    // more labels than the chart caches: caching would only add a pixmap per
    // label and tick.
    ui->widget_OpenCSV->setPlottingHint(QCP::phCacheLabels, false);
    connect(ui->widget_OpenCSV, &QCustomPlot::beforeReplot, this, &Zemko52::fitPlaybackTicks);
    initBoard(portName, slaveText, boardName);
    connectCombos();
    log(0, "板卡界面初始化结束...");
}

// Cancelling takes each poll's reportLock, so once it returns, no status or time-out callback of
// that poll starts.
Zemko52::~Zemko52()
{
    // A poll still running ends within its read and reports nothing more.
    for (const std::weak_ptr<FormatPoll>& poll : formatPolls)
        if (const std::shared_ptr<FormatPoll> running = poll.lock())
            running->cancel();
    // An exchange under way ends by itself; its replies reach no one.
    retireWorker(runningExchange.data());
    playTimer.stop();
    if (readerThread) {
        // The reader ends at its next line; a slow file holds no window.
        *readerCancel = true;
        readerThread->quit();
        retireThread(readerThread);
    }
    delete ui;
}

// Takes effect for polls started afterwards; a running FormatPoll keeps the const period and tries
// it was built with.
void Zemko52::setFormatPoll(int periodMs, int tries)
{
    formatPeriodMs = periodMs;
    formatTries = tries;
}

void Zemko52::collectWidgets()
{
    nameEdits = findSeries<QLineEdit>(this, "lEdit_Name%1");
    upperLimitEdits = findSeries<QLineEdit>(this, "lEdit_UpperLimitValue%1");
    lowerLimitEdits = findSeries<QLineEdit>(this, "lEdit_LowerLimitValue%1");
    kValueEdits = findSeries<QLineEdit>(this, "lEdit_KValue%1");
    bValueEdits = findSeries<QLineEdit>(this, "lEdit_BValue%1");
    rangeCombos = findSeries<QComboBox>(this, "cBox_Range%1");
    convCombos = findSeries<QComboBox>(this, "cBox_EngValueConv%1");
}

// A field the user touched may be written even when no read filled it.
void Zemko52::trackEdits()
{
    // textEdited and activated fire only on the user's own input, never on setText or
    // setCurrentIndex, so the values a read shows never count as edits.
    QList<QLineEdit*> edits{ui->lEdit_UserName, ui->lEdit_Moddr};
    edits << nameEdits << upperLimitEdits << lowerLimitEdits << kValueEdits << bValueEdits;
    for (QLineEdit* edit : edits)
        connect(edit, &QLineEdit::textEdited, this, [this, edit] { records[edit].edited = true; });
    QList<QComboBox*> combos{ui->cBox_BandPort, ui->cBox_StopParity, ui->cBox_VerityParity,
                             ui->cBox_TransSpeed, ui->cBox_SaveFormat};
    combos << rangeCombos << convCombos;
    for (QComboBox* combo : combos)
        connect(combo, QOverload<int>::of(&QComboBox::activated), this, [this, combo] { records[combo].edited = true; });
}

// A slave text that is not a number becomes 0 and is refused like any id outside 1 to 255. ctx
// then stays null, no read is queued, and lineOpen refuses every later button request.
void Zemko52::initBoard(const QString& port, const QString& slaveText, const QString&)
{
    // Looked up, never inserted: a port without record has no master.
    const auto record = g_netSerialPortMap.constFind(port);
    bool isNumber = false;
    slaveId = slaveText.toInt(&isNumber, 10);
    if (!isNumber)
        slaveId = 0;
    // Slave 0 would broadcast to every logger on the line.
    if (record != g_netSerialPortMap.constEnd() && record->master && record->master->ctx && slaveId >= 1
        && slaveId <= 255) {
        ctx = record->master->ctx;
        lineLock = record->master->mutex;
    }
    if (!ctx) {
        log(2, "板卡界面初始化失败");
        return;
    }
    readAll(slaveId);
}

void Zemko52::connectCombos()
{
    // currentIndexChanged fires on the program's changes too, so a read or the follow button that
    // switches a channel also enables or disables its four edits.
    for (QComboBox* combo : convCombos)
        connect(combo, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &Zemko52::slotComboBoxIndexChanged);
    // Only a pick by the user writes the review mode: a read that changes
    // the selection must not write back what it just read.
    connect(ui->cBox_ReviewMode, QOverload<int>::of(&QComboBox::activated), this,
            &Zemko52::slotReviewModeIndexChanged);
}

void Zemko52::log(int level, const QString& text)
{
    addLog(level, boardName, portName, text);
}

bool Zemko52::exchanging() const
{
    return runningExchange || !pendingExchanges.isEmpty();
}

// Batches run in arrival order; the requests of one call go to a single Zemko52Exchange, and its
// handler gets all their replies at once.
void Zemko52::exchange(QVector<Zemko52Request> requests, ReplyHandler apply)
{
    pendingExchanges.append({std::move(requests), std::move(apply)});
    startNextExchange();
}

void Zemko52::startNextExchange()
{
    // Starts nothing while a batch is running; onExchangeDone calls back here once that batch
    // ends.
    if (!runningExchange && !pendingExchanges.isEmpty()) {
        PendingExchange next = pendingExchanges.takeFirst();
        runningApply = std::move(next.apply);
        runningExchange = new Zemko52Exchange(ctx, lineLock, slaveId, std::move(next.requests));
        connect(runningExchange, &Zemko52Exchange::done, this, &Zemko52::onExchangeDone);
        runningExchange->start();
    }
    // Called after every enqueue and every finish, so the buttons follow exchanging() even when
    // nothing new started.
    enableExchangeButtons();
}

void Zemko52::onExchangeDone()
{
    // A done signal from any worker but the running one is dropped.
    if (sender() != runningExchange)
        return;
    // Replies and handler are taken out before the worker is retired, since both belong to the
    // running slot that is cleared next.
    const Replies replies = runningExchange->replies();
    const ReplyHandler apply = std::move(runningApply);
    retireWorker(runningExchange.data());
    runningExchange = nullptr;
    // The next one may start meanwhile: a result can open a dialog.
    apply(replies);
    startNextExchange();
}

void Zemko52::enableExchangeButtons()
{
    const bool idle = !exchanging();
    for (QWidget* w : QList<QWidget*>{ui->pBtn_ReadAll, ui->pBtn_WriteAll, ui->pBtn_SetWrite, ui->pBtn_Modify,
                                      ui->pBtn_TFFormatting, ui->cBox_ReviewMode})
        w->setEnabled(idle);
}

// Takes the next reply by position and counts it as read only when its result equals count,
// copying the words into dest. When the replies end early, each later read returns false without a
// log. Q_ASSERT checks the address in debug builds only.
bool Zemko52::takeRead(const Replies& replies, int* next, int address, int count, quint16* dest)
{
    if (*next >= replies.size())
        return false;
    const Zemko52Reply& reply = replies[(*next)++];
    Q_ASSERT(reply.address == address);
    if (reply.result == count) {
        std::copy(reply.words.cbegin(), reply.words.cend(), dest);
        return true;
    }
    log(2, QString("寄存器%1读取失败").arg(address));
    // A logger that does not answer would hold the line for every read left.
    if (reply.failure != TransactionFailure::Exception)
        log(2, "模块无应答，其余读取已取消");
    return false;
}

// A line edit is compared by its text; anything else is taken as a combo and compared by its
// index, so an empty selection shows as "-1".
QString Zemko52::shownState(QWidget* field)
{
    if (auto* edit = qobject_cast<QLineEdit*>(field))
        return edit->text();
    return QString::number(static_cast<QComboBox*>(field)->currentIndex());
}

void Zemko52::remember(QWidget* field, const QVector<quint16>& words)
{
    remember(field, words, shownState(field));
}

// Sets known but leaves edited as it was.
void Zemko52::remember(QWidget* field, const QVector<quint16>& words, const QString& shown)
{
    FieldRecord& record = records[field];
    record.words = words;
    record.shown = shown;
    record.known = true;
}

void Zemko52::on_pBtn_ReadAll_clicked()
{
    readAll(slaveId);
}

bool Zemko52::lineOpen()
{
    if (!ctx)
        log(2, LineClosedText);
    return bool(ctx);
}

// showReadAll takes the replies in exactly this order, so a read added here must be taken at the
// same place there. The two capacity reads sit between the review mode and the channel names
// because showCapacities takes them there.
void Zemko52::readAll(int slave)
{
    slaveId = slave;
    if (!lineOpen())
        return;
    QVector<Zemko52Request> reads;
    // Function 3, a holding-register read, with no words to send.
    const auto read = [&reads](int address, int count) { reads.append({3, address, count, {}}); };
    read(LabelRegister, TextRegisters);
    for (int address : {BaudRegister, StopBitsRegister, ParityRegister, AddressRegister, VersionRegister, RateRegister})
        read(address, 1);
    read(ClockRegister, 2);
    read(StorageRegister, 1);
    read(ReviewRegister, 1);
    read(TotalRegister, 2);
    read(FreeRegister, 2);
    for (int k = 0; k < nameEdits.size(); ++k)
        read(NameRegister + 16 * k, TextRegisters);
    read(RangeRegister, ChannelCount);
    for (int k = 0; k < convCombos.size(); ++k)
        read(BlockRegister + BlockWords * k, BlockWords);
    exchange(reads, [this](const Replies& replies) {
        showReadAll(replies);
        // The texts came after the window fitted the fields to the panel.
        fitFields(this);
    });
}

// Takes the replies in the order readAll asked for them.
void Zemko52::showReadAll(const Replies& replies)
{
    int next = 0;
    quint16 regs[BlockWords * 2] = {};
    // Each read overwrites regs from its start, so words(count) returns only the latest read's
    // words.
    const auto read = [&](int address, int count) { return takeRead(replies, &next, address, count, regs); };
    const auto words = [&](int count) { return QVector<quint16>(regs, regs + count); };

    if (read(LabelRegister, TextRegisters)) {
        ui->lEdit_UserName->setText(registersToText(regs).trimmed());
        remember(ui->lEdit_UserName, words(TextRegisters));
    }
    const QList<QPair<int, QComboBox*>> indexed{{BaudRegister, ui->cBox_BandPort},
                                                {StopBitsRegister, ui->cBox_StopParity},
                                                {ParityRegister, ui->cBox_VerityParity}};
    for (const auto& [address, combo] : indexed) {
        if (read(address, 1)) {
            // A word past the combo's items clears the selection. For example, 7 with four items
            // shows index -1, the record holds 7 with shown "-1", and an untouched combo writes 7
            // back.
            combo->setCurrentIndex(regs[0] < combo->count() ? regs[0] : -1);
            remember(combo, words(1));
        }
    }
    if (read(AddressRegister, 1)) {
        ui->lEdit_Moddr->setText(QString::number(regs[0]));
        remember(ui->lEdit_Moddr, words(1));
    }
    if (read(VersionRegister, 1))
        ui->lEdit_VersionID->setText(versionText(regs[0]));
    if (read(RateRegister, 1)) {
        // A rate with no matching item leaves the selection as it was, yet the record pairs the
        // read word with that index, so an untouched combo writes the read rate back.
        const int item = ui->cBox_TransSpeed->findText(QString::number(regs[0]));
        if (item >= 0)
            ui->cBox_TransSpeed->setCurrentIndex(item);
        remember(ui->cBox_TransSpeed, words(1));
    }
    if (read(ClockRegister, 2))
        ui->DTimeEdit_LiveCalibration->setDateTime(clockDateTime(takeUint32(regs)));
    for (QComboBox* combo : {ui->cBox_SaveFormat, ui->cBox_ReviewMode}) {
        if (read(combo == ui->cBox_SaveFormat ? StorageRegister : ReviewRegister, 1)) {
            combo->setCurrentIndex(regs[0] < combo->count() ? regs[0] : -1);
            remember(combo, words(1));
        }
    }
    showCapacities(replies, &next, true);

    for (int k = 0; k < nameEdits.size(); ++k) {
        if (read(NameRegister + 16 * k, TextRegisters)) {
            // Channel names are shown untrimmed, unlike the user label.
            nameEdits[k]->setText(registersToText(regs));
            remember(nameEdits[k], words(TextRegisters));
        }
    }
    if (read(RangeRegister, ChannelCount)) {
        const QVector<quint16> codes = words(ChannelCount);
        for (int k = 0; k < rangeCombos.size(); ++k) {
            rangeCombos[k]->setCurrentIndex(rangeIndexOf(codes[k]));
            remember(rangeCombos[k], {codes[k]});
        }
    }
    for (int k = 0; k < convCombos.size(); ++k) {
        if (!read(BlockRegister + BlockWords * k, BlockWords))
            continue;
        // Only word 1 shows the floats; any other non-zero word selects item 1 with the edits
        // disabled and their texts unchanged. When the index changes, the slot runs inside
        // setCurrentIndex, so the setEnabled below has the last say.
        const bool converting = regs[0] == 1;
        convCombos[k]->setCurrentIndex(regs[0] == 0 ? 0 : 1);
        remember(convCombos[k], words(1));
        const QList<QLineEdit*> edits{upperLimitEdits[k], lowerLimitEdits[k], kValueEdits[k], bValueEdits[k]};
        for (int i = 0; i < edits.size(); ++i) {
            // Words 1 to 8 of the block hold four floats of two words each: upper limit, lower
            // limit, K and B.
            const quint16* value = regs + 1 + 2 * i;
            if (converting)
                edits[i]->setText(floatText(takeFloat(value)));
            edits[i]->setEnabled(converting);
            // Remembered even when not shown as text; conversionStep uses the combo's held word to
            // tell whether these records match the texts.
            remember(edits[i], QVector<quint16>(value, value + 2));
        }
    }
}

void Zemko52::readCapacities()
{
    exchange({{3, TotalRegister, 2, {}}, {3, FreeRegister, 2, {}}}, [this](const Replies& replies) {
        int next = 0;
        showCapacities(replies, &next, false);
    });
}

// Takes the total reply and then the free reply; a failed total still uses up its reply, so next
// stays in step. The bar moves only when updateBar is set, both reads succeeded and usedShare
// gives a value.
void Zemko52::showCapacities(const Replies& replies, int* next, bool updateBar)
{
    quint16 total[2] = {};
    quint16 free[2] = {};
    const bool haveTotal = takeRead(replies, next, TotalRegister, 2, total);
    if (haveTotal)
        ui->lEdit_TFCardCapacity->setText(capacityText(takeFloat(total)));
    if (!takeRead(replies, next, FreeRegister, 2, free))
        return;
    ui->lEdit_TFCardFreeSpace->setText(capacityText(takeFloat(free)));
    if (!updateBar || !haveTotal)
        return;
    if (const std::optional<int> share = usedShare(takeFloat(total), takeFloat(free)))
        ui->pBar_TFFormatting->setValue(*share);
}

// There are three cases. If the field still shows what was last read or written, those words go
// out unchanged. If it was neither read nor edited, it is refused. Otherwise its text is
// converted. For example, an address read as 5, retyped to 6 and then back to 5 sends the read
// word without parsing.
bool Zemko52::fieldWords(QWidget* field, const QString& caption, const Converter& convert,
                         QVector<quint16>* words, QString* refusal)
{
    const FieldRecord record = records.value(field);
    if (record.known && record.shown == shownState(field)) {
        *words = record.words;
        return true;
    }
    if (!record.known && !record.edited) {
        *refusal = NotReadText;
        return false;
    }
    return typedWords(caption, convert, words, refusal);
}

bool Zemko52::typedWords(const QString& caption, const Converter& convert, QVector<quint16>* words,
                         QString* refusal)
{
    const std::optional<QVector<quint16>> converted = convert();
    if (!converted) {
        *refusal = InvalidText + caption;
        return false;
    }
    *words = *converted;
    return true;
}

// Runs the steps in order; an exception reply fails its step only, a silent
// logger ends the series.
void Zemko52::runWrites(const QList<WriteStep>& steps, const QString& doneRow)
{
    QVector<Zemko52Request> writes;
    // What the widgets show now is what the words stand for, whatever the
    // user types while they are sent.
    QList<QStringList> shown;
    for (const WriteStep& step : steps) {
        writes.append({16, step.address, int(step.words.size()), step.words});
        QStringList texts;
        for (const auto& field : step.fields)
            texts << shownState(field.first);
        shown << texts;
    }
    exchange(writes, [this, steps, shown, doneRow](const Replies& replies) {
        // Fewer replies than steps means the series ended early, so the done row is not logged.
        bool allDone = replies.size() == steps.size();
        for (int i = 0; i < replies.size(); ++i) {
            const WriteStep& step = steps[i];
            if (replies[i].result >= 0) {
                // The logger now holds what the widgets showed.
                int offset = 0;
                for (int f = 0; f < step.fields.size(); ++f) {
                    const auto& [field, size] = step.fields[f];
                    // Remembered with the state captured at send time, so text typed during the
                    // send no longer matches and the next write converts it.
                    remember(field, step.words.mid(offset, size), shown[i][f]);
                    offset += size;
                }
                continue;
            }
            allDone = false;
            log(2, step.failureRow);
            if (replies[i].failure != TransactionFailure::Exception)
                log(2, "模块无应答，其余写入已取消");
        }
        if (allDone)
            log(0, doneRow);
    });
}

// The && chain stops at the first refusal, so the message names that field, and nothing is written
// unless all five convert.
void Zemko52::on_pBtn_SetWrite_clicked()
{
    if (!lineOpen())
        return;
    QString refusal;
    QVector<quint16> label, stopBits, parity, address, baud;
    const auto index = [](QComboBox* combo) {
        // Writes the combo's index as the word; an empty selection gives 65535.
        return [combo] { return std::optional<QVector<quint16>>(word(combo->currentIndex())); };
    };
    const bool ok =
        fieldWords(ui->lEdit_UserName, "用户标签",
                   [this] { return std::optional<QVector<quint16>>(textToRegisters(ui->lEdit_UserName->text().trimmed())); },
                   &label, &refusal)
        && fieldWords(ui->cBox_StopParity, "停止位", index(ui->cBox_StopParity), &stopBits, &refusal)
        && fieldWords(ui->cBox_VerityParity, "校验位", index(ui->cBox_VerityParity), &parity, &refusal)
        && fieldWords(ui->lEdit_Moddr, "模块地址",
                      [this]() -> std::optional<QVector<quint16>> {
                          const std::optional<quint16> a = parseModuleAddress(ui->lEdit_Moddr->text());
                          return a ? std::optional<QVector<quint16>>(word(*a)) : std::nullopt;
                      },
                      &address, &refusal)
        && fieldWords(ui->cBox_BandPort, "波特率", index(ui->cBox_BandPort), &baud, &refusal);
    if (!ok) {
        UiHelper::tellInfo(refusal);
        return;
    }
    runWrites({{LabelRegister, label, "设置界面名称写入失败", {{ui->lEdit_UserName, TextRegisters}}},
                   {StopBitsRegister, stopBits, "设置界面停止位写入失败", {{ui->cBox_StopParity, 1}}},
                   {ParityRegister, parity, "设置界面校验位写入失败", {{ui->cBox_VerityParity, 1}}},
                   {AddressRegister, address, "设置界面地址写入失败", {{ui->lEdit_Moddr, 1}}},
               {BaudRegister, baud, "设置界面波特率写入失败", {{ui->cBox_BandPort, 1}}}},
              "设置界面参数写入成功");
}

// A converting channel's block carries the enable word and four floats, a
// channel without conversion only its enable word.
bool Zemko52::conversionStep(int k, WriteStep* step, QString* refusal)
{
    QComboBox* combo = convCombos[k];
    // Any item but the first counts as converting, so the enable word is 1 or 0.
    const bool converting = combo->currentIndex() != 0;
    QVector<quint16> enable;
    if (!fieldWords(combo, QString("AI%1 工程值换算").arg(k),
                    [converting] { return std::optional<QVector<quint16>>(word(converting ? 1 : 0)); }, &enable,
                    refusal))
        return false;
    *step = {BlockRegister + BlockWords * k, enable, "配置界面工程值换算写入失败", {{combo, 1}}};
    if (!converting)
        return true;
    // The edits stand for the logger's words only when the block was read (or
    // written) with conversion on; switched on after a read without it,
    // their texts are the user's to give.
    const FieldRecord held = records.value(combo);
    // Held word 0 means the edits were never filled from the block, though their raw words were
    // remembered; typedWords then parses the texts instead of sending those words.
    const bool shownAsHeld = held.known && held.words.value(0) != 0;
    const QList<QPair<QLineEdit*, QString>> edits{{upperLimitEdits[k], "工程值上限"},
                                                  {lowerLimitEdits[k], "工程值下限"},
                                                  {kValueEdits[k], "K值"},
                                                  {bValueEdits[k], "B值"}};
    for (const auto& [edit, caption] : edits) {
        QVector<quint16> value;
        const Converter toFloat = [edit = edit]() -> std::optional<QVector<quint16>> {
            const std::optional<float> v = parseFiniteFloat(edit->text());
            if (!v)
                return std::nullopt;
            QVector<quint16> words(2);
            putFloat(*v, words.data());
            return words;
        };
        const QString fieldCaption = QString("AI%1 %2").arg(k).arg(caption);
        if (!(shownAsHeld ? fieldWords(edit, fieldCaption, toFloat, &value, refusal)
                          : typedWords(fieldCaption, toFloat, &value, refusal)))
            return false;
        // A converting step ends with 1 + 4 × 2 = 9 words, the whole block.
        step->words += value;
        step->fields.append({edit, 2});
    }
    return true;
}

void Zemko52::on_pBtn_WriteAll_clicked()
{
    if (!lineOpen())
        return;
    QString refusal;
    QList<WriteStep> steps;
    QVector<quint16> rate, storage;
    bool ok = fieldWords(ui->cBox_TransSpeed, "转换速率",
                         [this] { return std::optional<QVector<quint16>>(word(ui->cBox_TransSpeed->currentText().toInt())); },
                         &rate, &refusal)
        && fieldWords(ui->cBox_SaveFormat, "存储格式",
                      [this] { return std::optional<QVector<quint16>>(word(ui->cBox_SaveFormat->currentIndex())); },
                      &storage, &refusal);
    // Steps are appended even after a refusal; the list is dropped below when ok is false.
    steps.append({RateRegister, rate, "配置界面转换速率写入失败", {{ui->cBox_TransSpeed, 1}}});
    steps.append({StorageRegister, storage, "配置界面存储格式写入失败", {{ui->cBox_SaveFormat, 1}}});
    for (int k = 0; ok && k < nameEdits.size(); ++k) {
        QLineEdit* edit = nameEdits[k];
        QVector<quint16> name;
        ok = fieldWords(edit, QString("AI%1 通道名").arg(k),
                        [edit] { return std::optional<QVector<quint16>>(textToRegisters(edit->text())); }, &name,
                        &refusal);
        steps.append({NameRegister + 16 * k, name, QString("配置界面第%1通道名称写入失败").arg(k), {{edit, TextRegisters}}});
    }
    // All channels' range codes go in one write from RangeRegister, one word per combo.
    WriteStep ranges{RangeRegister, {}, "配置界面量程写入失败", {}};
    for (int k = 0; ok && k < rangeCombos.size(); ++k) {
        QComboBox* combo = rangeCombos[k];
        QVector<quint16> code;
        ok = fieldWords(combo, QString("AI%1 量程").arg(k),
                        [combo] { return std::optional<QVector<quint16>>(word(rangeCodeOf(combo->currentIndex()))); },
                        &code, &refusal);
        ranges.words += code;
        ranges.fields.append({combo, 1});
    }
    steps.append(ranges);
    for (int k = 0; ok && k < convCombos.size(); ++k) {
        WriteStep block;
        ok = conversionStep(k, &block, &refusal);
        steps.append(block);
    }
    if (!ok) {
        UiHelper::tellInfo(refusal);
        return;
    }
    runWrites(steps, "配置界面参数写入成功");
}

void Zemko52::on_pBtn_Modify_clicked()
{
    if (!lineOpen())
        return;
    // The PC's time goes through clockSeconds into one 32-bit value over two registers; no field
    // check comes first, and nothing is remembered.
    QVector<quint16> regs(2);
    putUint32(clockSeconds(QDateTime::currentSecsSinceEpoch()), regs.data());
    exchange({{16, ClockRegister, 2, regs}}, [this](const Replies& replies) {
        if (replies.value(0).result < 0)
            log(2, "时间校准失败");
        else
            log(0, "时间校准成功");
    });
}

void Zemko52::slotReviewModeIndexChanged(int index)
{
    if (!lineOpen())
        return;
    const QVector<quint16> mode = word(index);
    // Captured before the send, so the record holds the pick that the written word stands for even
    // if the combo changes meanwhile.
    const QString shown = shownState(ui->cBox_ReviewMode);
    exchange({{16, ReviewRegister, 1, mode}}, [this, mode, shown](const Replies& replies) {
        if (replies.value(0).result < 0) {
            log(2, "设置失败");
            return;
        }
        remember(ui->cBox_ReviewMode, mode, shown);
        log(0, "设置成功");
    });
}

void Zemko52::on_pBtn_FollowChannel0_clicked()
{
    // Any item but the first on AI0 turns conversion on for every channel.
    const bool converting = convCombos[0]->currentIndex() != 0;
    const QList<QList<QLineEdit*>> columns{nameEdits, upperLimitEdits, lowerLimitEdits, kValueEdits, bValueEdits};
    // The copies carry channel AI0's read words along, so an untouched AI0
    // is written to every channel exactly as the logger gave it.
    const auto copy = [this](QWidget* from, QWidget* to) { records[to] = records.value(from); };
    for (int k = 0; k < convCombos.size(); ++k) {
        upperLimitEdits[k]->setEnabled(converting);
        lowerLimitEdits[k]->setEnabled(converting);
        kValueEdits[k]->setEnabled(converting);
        bValueEdits[k]->setEnabled(converting);
        // setCurrentIndex also runs slotComboBoxIndexChanged, which sets the same enabled state
        // again.
        convCombos[k]->setCurrentIndex(converting ? 1 : 0);
        // Every channel takes AI0's records too, edited flags included; with conversion on,
        // conversionStep reads the copied combo record to choose between held and typed floats.
        copy(convCombos[0], convCombos[k]);
        rangeCombos[k]->setCurrentIndex(rangeCombos[0]->currentIndex());
        copy(rangeCombos[0], rangeCombos[k]);
        for (const QList<QLineEdit*>& column : columns) {
            column[k]->setText(column[0]->text());
            copy(column[0], column[k]);
        }
    }
}

void Zemko52::slotComboBoxIndexChanged(int index)
{
    // Only the conversion combos are connected here; a sender found in none of them is ignored.
    auto* combo = qobject_cast<QComboBox*>(sender());
    const int k = convCombos.indexOf(combo);
    if (k < 0)
        return;
    const bool on = index != 0;
    upperLimitEdits[k]->setEnabled(on);
    lowerLimitEdits[k]->setEnabled(on);
    kValueEdits[k]->setEnabled(on);
    bValueEdits[k]->setEnabled(on);
}

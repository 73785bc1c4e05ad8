/*
 * Formats the logger's TF card. A confirmed click sends one single-register write to the command
 * register. A queued progress dialog then waits while a FormatPoll reads the status on the thread
 * pool. The poll's callbacks hop to the GUI thread through queued invocations on the panel. Only
 * status 1 (done) and status 2 (failed) close the dialog, and so does a timeout once the poll
 * gives up. After a successful format the card capacities are read again.
 */
#include "panels/zemko52/zemko52.h"

#include "app/uihelper.h"
#include "panels/zemko52/formatpoll.h"
#include "ui_zemko52.h"

#include <QProgressDialog>

namespace {

constexpr int CommandRegister = 3000;
// Upper bound of the dialog's bar; a success jumps the bar straight to it.
constexpr int DialogRange = 60;
const QString ResultTitle = "格式化结果";

} // namespace

void Zemko52::on_pBtn_TFFormatting_clicked()
{
    if (!lineOpen())
        return;
    if (!UiHelper::askYesNo(this, "询问", "TF卡格式化将清除卡内全部数据，确定格式化吗？"))
        return;
    exchange({{6, CommandRegister, 1, {FormatCommandWord}}}, [this](const Replies& replies) {
        // A refusal is final; without a reply the logger may still be formatting.
        if (replies.value(0).failure == TransactionFailure::Exception) {
            // Only an exception counts as a refusal here; a timeout or an empty reply list falls
            // through to watching the status.
            UiHelper::tellCritical(this, ResultTitle, "TF卡格式化失败");
            log(2, "格式化失败");
            return;
        }
        watchFormat();
    });
}

void Zemko52::watchFormat()
{
    auto* dialog = new QProgressDialog(this);
    dialog->setWindowTitle("格式化进度");
    dialog->setLabelText("TF卡正在格式化，请等待...");
    dialog->setFixedSize(200, 100);
    dialog->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    dialog->setCancelButton(nullptr);
    dialog->setRange(0, DialogRange);
    dialog->setValue(0);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->show();

    // Uses the pace set by setFormatPoll, 5000 ms and 12 tries unless tests changed it. The panel
    // keeps only a weak reference in formatPolls, so it does not keep the poll alive itself.
    auto poll = std::make_shared<FormatPoll>(ctx, lineLock, slaveId, formatPeriodMs, formatTries);
    formatPolls.append(poll);
    // The dialog can be closed and deleted before a queued result arrives; the QPointer turns to
    // null then, and every use below checks it.
    const QPointer<QProgressDialog> target(dialog);
    startFormatPoll(
        poll,
        [this, target](quint16 status) {
            // The callbacks run off the GUI thread. Invoking on this with a queued connection
            // moves the work to the panel's thread, and Qt drops the call if the panel is
            // destroyed first.
            QMetaObject::invokeMethod(this, [this, status, target] { onFormatStatus(status, target); },
                                      Qt::QueuedConnection);
        },
        [this, target] {
            QMetaObject::invokeMethod(this, [this, target] { onFormatTimeout(target); }, Qt::QueuedConnection);
        });
    UiHelper::runDialog(*dialog);
}

void Zemko52::onFormatStatus(quint16 status, QPointer<QProgressDialog> dialog)
{
    // Any other status means formatting is still running, and the dialog stays open.
    if (status == 1) {
        if (dialog)
            dialog->setValue(DialogRange);
        UiHelper::tellInfo(this, ResultTitle, "TF卡格式化完成");
        ui->pBar_TFFormatting->setValue(0);
        log(0, "格式化成功");
        if (dialog)
            dialog->close();
        // Formatting changes the card's free space, so the capacity fields are refreshed.
        readCapacities();
    } else if (status == 2) {
        UiHelper::tellCritical(this, ResultTitle, "TF卡格式化失败");
        log(2, "格式化失败");
        if (dialog)
            dialog->close();
    }
}

void Zemko52::onFormatTimeout(QPointer<QProgressDialog> dialog)
{
    UiHelper::tellWarning(this, ResultTitle, "TF卡格式化超时");
    if (dialog)
        dialog->close();
}

#include "app/uihelper.h"
#include "loggerline.h"
#include "mainwindow/quitsequence.h"
#include "processcpu.h"

#include <QDialog>
#include <QProgressBar>
#include <QThreadPool>
#include <QtConcurrent>

namespace {

constexpr int PeriodMs = 50;

// The format settings of the simulated logger (see its behaviour).
QJsonObject formatSettings(int word, int zeroReads, int result)
{
    return QJsonObject{{"holding", QJsonObject{{"60000", QJsonArray{word, zeroReads, result}}}}};
}

QList<int> statusReads(const QList<QJsonObject>& requests)
{
    QList<int> served;
    for (const QJsonObject& r : requests)
        if (r["function"].toInt() == 3 && r["address"].toInt() == 3001)
            served << r["served"].toArray().at(0).toInt(-1);
    return served;
}

} // namespace

// The TF-card format: confirmation, command, status poll and the result,
// against the simulated logger.
class TestZemko52Format : public QObject
{
    Q_OBJECT

    QStringList boxes; // "icon title text" of every box but the question
    int answer = QMessageBox::Yes;

private slots:
    void init()
    {
        boxes.clear();
        answer = QMessageBox::Yes;
        UiHelper::setModalRunners([this](QMessageBox& box) {
            if (box.icon() == QMessageBox::Question) {
                boxes << "? " + box.windowTitle() + " " + box.text();
                return answer;
            }
            boxes << QString("%1 %2 %3").arg(int(box.icon())).arg(box.windowTitle(), box.text());
            return int(QMessageBox::Yes);
        }, nullptr);
        UiHelper::setDialogRunner(nullptr);
    }

    void cleanup()
    {
        UiHelper::setModalRunners(nullptr, nullptr);
        UiHelper::setDialogRunner(nullptr);
        endFormatPolls();
    }

    void outcomes_data()
    {
        QTest::addColumn<int>("zeroReads");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("box");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QList<int>>("statuses");
        QTest::newRow("done on the third read")
            << 2 << 1 << QString("1 格式化结果 TF卡格式化完成") << QStringList{"0 格式化成功"} << QList<int>{0, 0, 1};
        QTest::newRow("done at once") << 0 << 1 << QString("1 格式化结果 TF卡格式化完成")
                                      << QStringList{"0 格式化成功"} << QList<int>{1};
        QTest::newRow("failed on the third read")
            << 2 << 2 << QString("3 格式化结果 TF卡格式化失败") << QStringList{"2 格式化失败"} << QList<int>{0, 0, 2};
        QTest::newRow("never done") << 0 << 0 << QString("2 格式化结果 TF卡格式化超时") << QStringList{}
                                    << QList<int>{0, 0, 0};
    }

    void outcomes()
    {
        QFETCH(int, zeroReads);
        QFETCH(int, result);
        QFETCH(QString, box);
        QFETCH(QStringList, rows);
        QFETCH(QList<int>, statuses);
        LoggerLine line;
        QVERIFY(line.start(formatSettings(FormatCommandWord, zeroReads, result)));
        auto panel = line.open();
        panel->setFormatPoll(PeriodMs, 3);
        click(panel.get(), "pBtn_TFFormatting");
        QCOMPARE(boxes, QStringList({"? 询问 TF卡格式化将清除卡内全部数据，确定格式化吗？", box}));
        QCOMPARE(LoggerLine::logRows(), rows);
        const QList<QJsonObject> requests = line.newRequests();
        QCOMPARE(LoggerLine::describe(requests.mid(0, 1)), QStringList({QString("6/3000:%1").arg(FormatCommandWord)}));
        QCOMPARE(statusReads(requests), statuses);
        QProgressBar* bar = widget<QProgressBar>(panel.get(), "pBar_TFFormatting");
        if (result == 1) {
            // the capacities are read again; the bar says the card is empty
            QCOMPARE(LoggerLine::describe(requests.mid(requests.size() - 2)), QStringList({"3/3002:", "3/3004:"}));
            QCOMPARE(edit(panel.get(), "lEdit_TFCardFreeSpace")->text(), QString("7.4000 GB"));
            QCOMPARE(bar->value(), 0);
        } else {
            QCOMPARE(bar->value(), 72);
        }
        QVERIFY(panel->findChild<QDialog*>()->isHidden());
    }

    void cancelSendsNothing()
    {
        LoggerLine line;
        QVERIFY(line.start());
        auto panel = line.open();
        answer = QMessageBox::No;
        click(panel.get(), "pBtn_TFFormatting");
        QVERIFY(line.newRequests().isEmpty());
        QCOMPARE(boxes.size(), 1);
    }

    // A logger that refuses the command does not format: no poll.
    void refusedCommandEndsAtOnce()
    {
        LoggerLine line;
        QVERIFY(line.start(formatSettings(FormatCommandWord + 1, 0, 1)));
        auto panel = line.open();
        panel->setFormatPoll(PeriodMs, 3);
        click(panel.get(), "pBtn_TFFormatting");
        QCOMPARE(boxes.mid(1), QStringList({"3 格式化结果 TF卡格式化失败"}));
        QCOMPARE(LoggerLine::logRows(), QStringList({"2 格式化失败"}));
        QCOMPARE(LoggerLine::describe(line.newRequests()), QStringList({QString("6/3000:%1").arg(FormatCommandWord)}));
    }

    // The logger may format before it answers the command: the poll runs.
    void unansweredCommandStillPolls()
    {
        LoggerLine line;
        QVERIFY(line.start(formatSettings(FormatCommandWord, 1, 1),
                           QJsonArray{QJsonObject{{"kind", "silence"}, {"function", 6}}}, LoggerLine::SilenceTimeoutMs));
        auto panel = line.open();
        panel->setFormatPoll(PeriodMs, 3);
        click(panel.get(), "pBtn_TFFormatting");
        QCOMPARE(boxes.mid(1), QStringList({"1 格式化结果 TF卡格式化完成"}));
        QCOMPARE(statusReads(line.newRequests()), QList<int>({0, 1}));
    }

    void silenceDuringThePollKeepsThePreviousStatus()
    {
        LoggerLine line;
        QVERIFY(line.start(formatSettings(FormatCommandWord, 1, 1), {}, LoggerLine::SilenceTimeoutMs));
        auto panel = line.open();
        QVERIFY(line.peer.setFaults(QJsonArray{QJsonObject{{"kind", "silence"}, {"address", 3001}, {"after", 1}}}));
        panel->setFormatPoll(PeriodMs, 3);
        click(panel.get(), "pBtn_TFFormatting");
        QCOMPARE(boxes.mid(1), QStringList({"2 格式化结果 TF卡格式化超时"}));
        QCOMPARE(statusReads(line.newRequests()), QList<int>({0, -1, -1}));
    }

    // Escape ends the wait, not the poll: its result still comes, and a second
    // format runs a poll of its own.
    void escapeThenSecondFormat()
    {
        LoggerLine line;
        QVERIFY(line.start(formatSettings(FormatCommandWord, 3, 1)));
        auto panel = line.open();
        panel->setFormatPoll(PeriodMs, 12);
        int dialogs = 0;
        UiHelper::setDialogRunner([&](QDialog& dialog) {
            if (++dialogs == 1) {
                dialog.reject();
                return int(QDialog::Rejected);
            }
            return dialog.exec();
        });
        click(panel.get(), "pBtn_TFFormatting");
        click(panel.get(), "pBtn_TFFormatting");
        QTRY_COMPARE(boxes.count("1 格式化结果 TF卡格式化完成"), 2);
        QCOMPARE(LoggerLine::logRows(), QStringList({"0 格式化成功", "0 格式化成功"}));
    }

    // The line vanishes during a poll at period 0: every read fails at once,
    // yet the poll waits the response time-out between them and logs nothing.
    void vanishedLineCostsNoCpu()
    {
        LoggerLine line;
        QVERIFY(line.start(formatSettings(FormatCommandWord, 100, 1)));
        auto poll = std::make_shared<FormatPoll>(line.master->ctx, line.master->mutex, 3, 0, 1000000);
        std::atomic<int> statuses{0};
        line.peer.endSocat();
        g_logQueue.takeAll();
        QFuture<void> running = QtConcurrent::run([&] { pollFormatStatus(poll, [&](quint16) { ++statuses; }, [] {}); });
        QTRY_VERIFY(statuses > 0);
        const double share = cpuShareOver(2000);
        poll->cancel();
        running.waitForFinished();
        QVERIFY2(share < 0.10, qPrintable(QString::number(share)));
        QVERIFY(g_logQueue.takeAll().isEmpty());
    }

    // The quit ends a poll still running, which used to run on in the global
    // pool past the window into the application's exit.
    void quitEndsThePoll()
    {
        LoggerLine line;
        QVERIFY(line.start(formatSettings(FormatCommandWord, 100, 1)));
        auto poll = std::make_shared<FormatPoll>(line.master->ctx, line.master->mutex, 3, 600000, 12);
        std::atomic<int> statuses{0};
        startFormatPoll(poll, [&](quint16) { ++statuses; }, [] {});
        QTRY_VERIFY(statuses > 0);
        QWidget window;
        QuitSequence quit(&window, {}, [] {});
        quit.endEverything();
        QVERIFY(poll->cancelled);
        QCOMPARE(poll.use_count(), 1L);
        QCOMPARE(statuses.load(), 1);
    }

    // Cancelled while its read is under way, the poll ends with that read
    // and reports nothing, not even the read's own status: the panel that
    // cancelled it may be gone. The read ends when the line does.
    void cancelDuringAReadReportsNothing()
    {
        LoggerLine line;
        QVERIFY(line.start(formatSettings(FormatCommandWord, 100, 1),
                           QJsonArray{QJsonObject{{"kind", "silence"}, {"address", 3001}}}));
        auto poll = std::make_shared<FormatPoll>(line.master->ctx, line.master->mutex, 3, 600000, 12);
        std::atomic<int> reports{0};
        startFormatPoll(poll, [&](quint16) { ++reports; }, [&] { ++reports; });
        QTRY_VERIFY(!statusReads(line.peer.requests()).isEmpty());
        poll->cancel();
        line.peer.endSocat();
        QVERIFY(formatPollPool().waitForDone(LoggerLine::TimeoutMs));
        QCOMPARE(reports.load(), 0);
    }

    // Closing the panel during a poll ends the poll, which would otherwise
    // wait far longer than this test for its next read.
    void closingEndsThePoll()
    {
        LoggerLine line;
        QVERIFY(line.start(formatSettings(FormatCommandWord, 100, 1),
                           QJsonArray{QJsonObject{{"kind", "delay"}, {"address", 3001}, {"ms", 200}}}));
        auto panel = line.open();
        panel->setFormatPoll(600000, 12);
        UiHelper::setDialogRunner([](QDialog& dialog) {
            dialog.reject();
            return int(QDialog::Rejected);
        });
        click(panel.get(), "pBtn_TFFormatting");
        QCOMPARE(formatPollPool().activeThreadCount(), 1);
        panel.reset();
        QVERIFY(formatPollPool().waitForDone(3 * LoggerLine::TimeoutMs));
    }
};

QTEST_MAIN(TestZemko52Format)
#include "tst_zemko52format.moc"

#include "app/modalruns.h"

#include <QtTest>

#include <memory>

// A job that must not run under a modal run's slot: it waits for the last
// box, dialog or menu to end and then for the event loop, where that run's
// slot has returned.
class TestModalRuns : public QObject
{
    Q_OBJECT

    // Runs the event loop until everything posted so far has been delivered.
    static void deliverPosted()
    {
        bool turned = false;
        QMetaObject::invokeMethod(QCoreApplication::instance(), [&] { turned = true; }, Qt::QueuedConnection);
        QVERIFY(QTest::qWaitFor([&] { return turned; }, 10000));
    }

private slots:
    void jobWaitsForTheLastRunAndTheLoop_data()
    {
        QTest::addColumn<int>("nested");
        QTest::newRow("one run") << 1;
        QTest::newRow("a run inside another") << 2;
    }

    void jobWaitsForTheLastRunAndTheLoop()
    {
        QFETCH(int, nested);
        int ran = 0;
        {
            auto outer = std::make_unique<ModalRuns::Scope>();
            std::unique_ptr<ModalRuns::Scope> inner;
            if (nested > 1)
                inner = std::make_unique<ModalRuns::Scope>();
            QVERIFY(ModalRuns::running());
            ModalRuns::afterAll([&] { ++ran; });
            deliverPosted();
            inner.reset();
            deliverPosted();
            QCOMPARE(ran, 0);
            outer.reset();
            // Its slot is still on the stack here.
            QVERIFY(!ModalRuns::running());
            QCOMPARE(ran, 0);
        }
        deliverPosted();
        QCOMPARE(ran, 1);
        deliverPosted();
        QCOMPARE(ran, 1);
    }

    // The last run has ended, but another begins before the loop comes round:
    // the job waits for that one too.
    void aRunBegunMeanwhileHoldsTheJob()
    {
        int ran = 0;
        auto first = std::make_unique<ModalRuns::Scope>();
        ModalRuns::afterAll([&] { ++ran; });
        first.reset();
        auto second = std::make_unique<ModalRuns::Scope>();
        deliverPosted();
        QCOMPARE(ran, 0);
        {
            const ModalRuns::Scope third;
        }
        deliverPosted();
        QCOMPARE(ran, 0);
        second.reset();
        deliverPosted();
        QCOMPARE(ran, 1);
    }

    // Nothing runs: the job still comes from the event loop, not from the
    // caller's stack.
    void withNothingRunningTheJobIsQueued()
    {
        QVERIFY(!ModalRuns::running());
        int ran = 0;
        ModalRuns::afterAll([&] { ++ran; });
        QCOMPARE(ran, 0);
        deliverPosted();
        QCOMPARE(ran, 1);
    }
};

QTEST_GUILESS_MAIN(TestModalRuns)
#include "tst_modalruns.moc"

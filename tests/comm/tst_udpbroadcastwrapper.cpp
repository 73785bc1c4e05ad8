/*
 * Tests the UDP search: the exact search request, which datagrams isSearchReply accepts as an
 * answer, how searchReplyName turns the 32-byte name block into text, and the refusal of setup and
 * sendSearch without a usable IPv4 address. A real broadcast round trip needs two network
 * namespaces. broadcastRoundTrip runs in the root namespace, starts a fake module in one, and
 * reruns this program in the other with insideVariable set to the subnet, where
 * roundTripInsideNamespace does the search.
 */
#include "comm/searchreply.h"
#include "comm/udpbroadcastwrapper.h"
#include "fakemodule.h"
#include "netnamespaces.h"

#include <QSignalSpy>
#include <QtTest>

namespace {
// Set for the copy of this program that runs inside the sender's namespace.
const char insideVariable[] = "ORVANE_BROADCAST_INSIDE";
// Port given to every setup call, both in the refusal tests and in the round trip.
constexpr int searchPort = 5001;

QByteArray reply(const QByteArray& header, const QByteArray& block)
{
    // The header comes as hex text, and the name block is appended after it as raw bytes.
    return QByteArray::fromHex(header) + block;
}

QByteArray nameBlock(const QByteArray& text)
{
    // Pads with NUL bytes or truncates to exactly 32 bytes, the block size that a well-formed
    // answer carries.
    return text.leftJustified(32, '\0', true);
}
}

class TestUdpBroadCastWrapper : public QObject
{
    Q_OBJECT

private slots:
    void searchRequestBytes()
    {
        // Transaction id 0x07d0, protocol 0, length 6, unit 0, function 3, start 0x07d0 and count
        // 0x0010.
        QCOMPARE(buildSearchRequest().toHex(), QByteArray("07d00000000600030" "7d00010"));
    }

    void onlyWellFormedAnswersCount_data()
    {
        QTest::addColumn<QByteArray>("datagram");
        QTest::addColumn<bool>("isReply");
        // The accepted answer: id 07d0, protocol 0, length 0x23 = 35, unit 0, function 3, byte
        // count 0x20 and 32 name bytes, 41 bytes in all; each following row alters one of these.
        QTest::newRow("answer") << reply("07d000000023000320", nameBlock("AB")) << true;
        QTest::newRow("other transaction id") << reply("12340000002300032" "0", nameBlock("AB")) << false;
        QTest::newRow("other protocol") << reply("07d000010023000320", nameBlock("AB")) << false;
        QTest::newRow("exception function") << reply("07d000000023008320", nameBlock("AB")) << false;
        QTest::newRow("byte count 30") << reply("07d00000002300031e", nameBlock("AB")) << false;
        QTest::newRow("length field off") << reply("07d000000022000320", nameBlock("AB")) << false;
        QTest::newRow("one byte too many") << reply("07d000000023000320", nameBlock("AB") + "x") << false;
        // The nine-byte, empty and text rows check datagrams that are too short or not Modbus
        // framed at all.
        QTest::newRow("nine bytes") << QByteArray::fromHex("07d000000003000300") << false;
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("text") << QByteArray("hello there, this is not modbus at all") << false;
    }

    void onlyWellFormedAnswersCount()
    {
        QFETCH(QByteArray, datagram);
        QFETCH(bool, isReply);
        QCOMPARE(isSearchReply(datagram), isReply);
    }

    void replyName_data()
    {
        QTest::addColumn<QByteArray>("block");
        QTest::addColumn<QString>("name");
        QTest::newRow("letters then zeros") << nameBlock("AB") << "AB";
        QTest::newRow("blank inside dropped") << nameBlock("AB CD") << "ABCD";
        // A byte above 0x7f becomes U+FFFD rather than being dropped.
        QTest::newRow("byte above 0x7f") << nameBlock("A\xc4") << QString("A") + QChar(0xfffd);
    }

    void replyName()
    {
        QFETCH(QByteArray, block);
        QFETCH(QString, name);
        QCOMPARE(searchReplyName(reply("07d000000023000320", block)), name);
    }

    // Without a bound address the search would leave by any interface: it
    // is not sent, and the reason is kept for the user.
    void nothingSentWithoutABoundAddress_data()
    {
        QTest::addColumn<QString>("address");
        QTest::newRow("no address") << "";
        QTest::newRow("not an address") << "abc";
        QTest::newRow("IPv6") << "::1";
    }

    void nothingSentWithoutABoundAddress()
    {
        QFETCH(QString, address);
        UdpBroadCastWrapper wrapper;
        // Empty text, non-address text and an IPv6 address all fail setup, and sendSearch after it
        // fails too; each failure leaves errorText set.
        QCOMPARE(wrapper.setup(address, searchPort), -1);
        QVERIFY(!wrapper.errorText.isEmpty());
        QCOMPARE(wrapper.sendSearch(), -1);
        QVERIFY(!wrapper.errorText.isEmpty());
    }

    // The broadcast may only leave inside namespaces made for it: this test
    // makes two, starts the fake module in one and runs
    // roundTripInsideNamespace in a copy of this program in the other.
    void broadcastRoundTrip()
    {
        // The copy started inside the sender namespace runs this slot as well; skipping there
        // keeps it from making namespaces again.
        if (qEnvironmentVariableIsSet(insideVariable))
            QSKIP("runs in the root namespace only");
        NetNamespaces namespaces;
        // When namespaces cannot be made, the test is skipped with namespaces.failure in the
        // message.
        if (!namespaces.made)
            QSKIP(qPrintable("cannot create a network namespace (" + namespaces.failure
                             + "); broadcast search not tested"));
        // --noise makes the module send stray datagrams ahead of its answer, which the inner
        // slot's signal count checks.
        FakeModule module({"broadcast", "--name", "Zemko-62", "--noise"}, namespaces.module);
        QVERIFY(module.start());

        // Waits up to 20000 ms for the child; its test output must show that the inner slot
        // passed.
        const QByteArray output = runInSenderNamespace(namespaces, "roundTripInsideNamespace", insideVariable,
                                                       namespaces.subnet, 20000);
        QVERIFY2(output.contains("PASS   : TestUdpBroadCastWrapper::roundTripInsideNamespace()"), output.constData());
        // The module logs each request as a REQ line whose first field is its hex, which must
        // equal buildSearchRequest byte for byte.
        QCOMPARE(QByteArray::fromHex(module.waitForLine("REQ").section(' ', 0, 0).toLatin1()),
                 buildSearchRequest());
    }

    void roundTripInsideNamespace()
    {
        const QString subnet = qEnvironmentVariable(insideVariable);
        if (subnet.isEmpty())
            QSKIP("runs only inside the namespace that broadcastRoundTrip makes");
        UdpBroadCastWrapper wrapper;
        QSignalSpy found(&wrapper, &UdpBroadCastWrapper::sigFindBoard);
        // The sender binds host .1 of the subnet, and the module answers from .2, which the signal
        // reports along with the name.
        QCOMPARE(wrapper.setup(subnet + ".1", searchPort), 0);
        QCOMPARE(wrapper.sendSearch(), 0);
        QVERIFY(found.wait(5000));
        // The stray datagrams the module sent first were read and ignored.
        QCOMPARE(found.count(), 1);
        QCOMPARE(found.first(), (QList<QVariant>{"Zemko-62", subnet + ".2"}));
    }
};

QTEST_GUILESS_MAIN(TestUdpBroadCastWrapper)
#include "tst_udpbroadcastwrapper.moc"

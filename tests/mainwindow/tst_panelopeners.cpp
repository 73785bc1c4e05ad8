#include "mainwindow/panelopeners.h"

#include <QtTest>

namespace {

// Records which constructor built it and with what.
class ProbePanel : public QWidget
{
    Q_OBJECT
public:
    ProbePanel(QString port, QString slave, QString board, QWidget *parent)
        : QWidget(parent), args{"serial", port, slave, board}
    {
    }
    ProbePanel(QString address, int port, QString board, QString slave, QWidget *parent, int netType)
        : QWidget(parent), args{"network", address, QString::number(port), board, slave, QString::number(netType)}
    {
    }
    ProbePanel(QString serverAddress, int serverPort, QString remoteAddress, int remotePort, QString board,
               QString slave, QWidget *parent, int netType)
        : QWidget(parent),
          args{"remote", serverAddress, QString::number(serverPort), remoteAddress, QString::number(remotePort),
               board, slave, QString::number(netType)}
    {
    }
    QStringList args;
};

} // namespace

class TestPanelOpeners : public QObject
{
    Q_OBJECT
private slots:
    void rowsChooseTheConstructor_data()
    {
        QTest::addColumn<int>("branch");
        QTest::addColumn<QStringList>("args");
        QTest::newRow("serial") << int(PanelBranch::NetSerial) << QStringList{"serial", "ttyV1", "007", "Zemko-41"};
        QTest::newRow("tcp client") << int(PanelBranch::TcpClient)
                                    << QStringList{"network", "127.0.0.5", "502", "Zemko-41", "1", "0"};
        QTest::newRow("udp client") << int(PanelBranch::UdpClient)
                                    << QStringList{"network", "127.0.0.5", "502", "Zemko-41", "1", "1"};
        QTest::newRow("dialled in") << int(PanelBranch::TcpServer)
                                    << QStringList{"remote", "127.0.0.1", "12345", "127.0.0.9", "601", "Zemko-41",
                                                   "1", "2"};
    }

    void rowsChooseTheConstructor()
    {
        QFETCH(int, branch);
        QFETCH(QStringList, args);
        PanelOpeners::add(PanelBranch::NetSerial, "Probe", PanelOpeners::serial<ProbePanel>());
        PanelOpeners::add(PanelBranch::TcpClient, "Probe", PanelOpeners::network<ProbePanel>(0));
        PanelOpeners::add(PanelBranch::UdpClient, "Probe", PanelOpeners::network<ProbePanel>(1));
        PanelOpeners::add(PanelBranch::TcpServer, "Probe", PanelOpeners::remote<ProbePanel>());
        PanelTarget target;
        target.portName = "ttyV1";
        target.slaveText = branch == int(PanelBranch::NetSerial) ? "007" : "1";
        target.boardText = "Zemko-41";
        target.address = "127.0.0.5";
        target.port = 502;
        target.serverAddress = "127.0.0.1";
        target.serverPort = 12345;
        target.remoteAddress = "127.0.0.9";
        target.remotePort = 601;
        QVERIFY(PanelOpeners::supports(PanelBranch(branch), "Probe"));
        std::unique_ptr<QWidget> panel(PanelOpeners::open(PanelBranch(branch), "Probe", target));
        QVERIFY(panel);
        QCOMPARE(static_cast<ProbePanel *>(panel.get())->args, args);
    }

    void unknownModelsOpenNothing()
    {
        QVERIFY(!PanelOpeners::supports(PanelBranch::UdpClient, "Zemko-99"));
        QCOMPARE(PanelOpeners::open(PanelBranch::UdpClient, "Zemko-99", {}), nullptr);
    }
};

QTEST_MAIN(TestPanelOpeners)
#include "tst_panelopeners.moc"

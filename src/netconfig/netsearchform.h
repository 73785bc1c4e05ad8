#pragma once

#include "netconfig/jsonexchange.h"
#include "netconfig/netmoduleinfo.h"

#include <QHash>
#include <QList>
#include <QModelIndex>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace Ui {
class NetSearchForm;
}
class CorrectDialog;
class QStandardItemModel;
class UdpBroadCastWrapper;

// Finds Ethernet modules by broadcast and lists those with a Modbus TCP
// port; connects them, shows and writes their module information, and opens
// the calibration dialog behind the access code.
class NetSearchForm : public QWidget
{
    Q_OBJECT

public:
    explicit NetSearchForm(QWidget* parent = nullptr);
    ~NetSearchForm() override;

    int GetModbusPorts(QString ip, QStringList& ports);

signals:
    void sigBoardCardConnect(QString ip, QString board_name, int port, QString type);

public slots:
    void slotFindBoard(QString name, QString ip);

private slots:
    void on_toolButton_search_clicked();
    void on_pushButton_connect_clicked();
    void on_tableView_net_search_doubleClicked(QModelIndex index);
    void on_tableView_net_search_clicked(QModelIndex index);
    void on_toolButton_search_info_clicked();
    void on_comboBox_currentIndexChanged(QString text);
    void on_comboBox_mode_currentIndexChanged(QString text);
    void on_pushButton_ok_clicked();
    void on_pushButton_setup_clicked();
    void on_pushButton_correct_clicked();
    void handleNextReply();

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool refreshAddressList();
    // A search reply, stamped when the socket delivered it.
    struct Reply
    {
        QString name;
        QString ip; // canonical
        qint64 receivedMs = 0;
        bool announced = false; // its row's time, the pruning and its log row are done
        bool needsRead = false;
    };
    // A module-information read of the search, shared by the replies of one address.
    struct SearchRead
    {
        quint64 id = 0;
        bool done = false;
        JsonExchangeResult result;
    };
    bool isListed(const QString& ip, const QString& name) const;
    void startSearchRead(const QString& ip);
    void announceReply(Reply& reply);
    void listReply(const Reply& reply, const JsonExchangeResult& read);
    void showQueryOutcome(const QString& typed, const QString& address, const JsonExchangeResult& result);
    void updateQueryUnderWay();
    void updateSetupEnabled();
    NetModulePortInfo* selectedPort();
    void showPort(const NetModulePortInfo& port);
    void confirmShownPort();
    void showModule();
    bool askAccessCode();

    Ui::NetSearchForm* ui;
    QStandardItemModel* boardModel = nullptr;
    UdpBroadCastWrapper* searchSocket = nullptr;
    QString currentModuleIp;
    QString currentModulePort;
    CorrectDialog* correctDialog = nullptr;
    // What the last "查询" read, with the user's confirmed edits; a search
    // reply that reads the module again leaves it alone.
    NetModuleInfo editedInfo;
    // Ports of editedInfo the user confirmed since the last "查询".
    QSet<QString> confirmedPorts;
    // The last "查询" read every member: only then is a write safe.
    bool moduleInfoComplete = false;
    // Replies are handled in the order they came, each once its read is done,
    // so the table ends as if the modules had been asked one after another.
    QList<Reply> pendingReplies;
    QHash<QString, SearchRead> searchReads;
    quint64 lastReadId = 0;
    // The address of the latest "查询"; an earlier one still under way only
    // updates the module information it read.
    QString queriedAddress;
    // Addresses whose "设置" is under way.
    QSet<QString> writesUnderWay;
};

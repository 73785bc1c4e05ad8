#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QWidget>

#include <memory>

class WrapperLibModbus;

namespace Ui {
class StaticSearchForm;
}

// Connects a module directly by address and port, as a Modbus TCP client
// ("TCP Client") or over UDP ("UDP Client"): opens (off the GUI thread) or
// reuses the endpoint's master, reads the module information and asks the
// module for its name.
class StaticSearchForm : public QWidget
{
    Q_OBJECT

public:
    explicit StaticSearchForm(QWidget* parent = nullptr);
    ~StaticSearchForm() override;

signals:
    void sigConfigChanged(QString strName, bool enable);
    void sigBoardCardConnect(QString ip, QString board_name, int port, QString type);

private slots:
    void slotOnConfigChanged(QString strName, bool enable);
    void on_pushButton_connect_clicked();
    // category: the one the request was made under.
    void slotFindBoardCard(QString ip, int port, int slaveid, QString boardtype, QString category);

private:
    void startNameQuery(const QString& requestCategory, const QString& address, int port,
                        const std::shared_ptr<WrapperLibModbus>& master);

    Ui::StaticSearchForm* ui;
    QString category;
    // Endpoint keys whose module information is being read, and the boards
    // found there meanwhile, announced once it is in.
    struct HeldBoard
    {
        QString ip;
        int port = 0;
        QString boardType;
        QString category;
    };
    QHash<QString, int> infoReadsUnderWay;
    QHash<QString, HeldBoard> heldBoards;
    // Endpoint keys whose connect the page waits for.
    QSet<QString> connectsAwaited;
};

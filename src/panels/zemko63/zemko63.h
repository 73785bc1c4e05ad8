#pragma once

#include "panels/registermap/registermappanel.h"
#include "panels/zemko63/engineeringvalue.h"
#include "panels/zemko63/zemko63form.h"

#include <optional>
#include <vector>

class QTimer;

namespace Ui {
class Zemko63;
}

// The panel of a Zemko-63 module (8 AI, 8 AO, 8 DI, 8 DO, real-time clock)
// reached as a TCP or UDP client or dialled in to one of our TCP servers.
// Values of 32-bit types travel in the integer and float byte orders the
// module holds in "3_281".
class Zemko63 : public RegisterMapPanel
{
    Q_OBJECT
public:
    static constexpr int channelCount = 8;
    static constexpr int refreshMs = 50;

    // netType 0 TCP client, 1 UDP client.
    Zemko63(const QString& address, int port, const QString& boardName, const QString& slaveText,
            QWidget* parent, int netType);
    // A module that dialled in to our TCP server; netType 2.
    Zemko63(const QString& serverAddress, int serverPort, const QString& remoteAddress, int remotePort,
            const QString& boardName, const QString& slaveText, QWidget* parent, int netType);
    ~Zemko63() override;

public slots:
    void slotRefreshValue();
    void on_comboBox_channel_num_currentIndexChanged(const QString& arg1);
    void on_pushButton_channel_set_clicked();
    void on_toolButton_batch_set_clicked();
    void on_pushButton_ok_data_format_clicked();
    void on_pushButton_com_setup_clicked();
    void on_toolButton_setup_time_clicked();
    void on_pushButton_ok_clicked();
    void on_tabWidget_2_currentChanged(int index);
    void pushButtonAOsetClick();
    void pushButtonDOsetClick();
    void pushButtonDisetClick();

protected:
    QStringList initialReads() const override;
    QVector<GatherRead> gatherReads() const override;
    QStringList csvHeader() const override;
    void handleReport(const QString& key) override;
    void setGatherControlsEnabled(bool enabled) override;

private:
    void initPanel();

    // The byte orders and 32-bit values as the module holds them; nothing
    // while "3_281" has not been read or its order is not one of the four.
    ByteOrders heldByteOrders() const;
    std::optional<quint32> regsToInt32(const quint16* regs) const;
    // A value item's words with the format they are held in; nothing while
    // the mode or the type is not known. A channel whose byte order is not
    // known decodes to nothing.
    struct HeldChannels
    {
        quint16 mode;
        quint16 type;
        ByteOrders orders;
        std::vector<quint16> words;
    };
    std::optional<HeldChannels> heldChannels(const QString& valueKey, const QString& typeKey,
                                             const QString& modeKey) const;
    // False when no channel could be decoded.
    bool convertAiValues();

    // An entry as the module holds it (read or written successfully).
    std::optional<quint16> heldWord(const QString& key, int index) const;
    // The item's entries as the panel shows them, staged changes applied.
    std::vector<quint16> shownWords(const QString& key) const;
    // The AO values of the CSV rows.
    void convertAoValues();
    void showIdentity();
    // The names of the channel the page shows; they are only shown.
    void showChannelNames();
    void showRangeColumn(const QString& rangeKey, const QString& modeKey, const QList<QLineEdit*>& edits);

    Ui::Zemko63* ui;
    QTimer* refreshTimer;
    Zemko63ChannelWidgets table;
    float aiValues[channelCount] = {};
    bool aiDecoded[channelCount] = {};
    float aoValues[channelCount] = {};
    quint16 channelEnable[channelCount] = {};
};

#pragma once

#include <QColor>
#include <QList>
#include <QMap>
#include <QTimer>
#include <QVariant>
#include <QVector>
#include <QWidget>

class QCheckBox;
class QCPGraph;
class QMouseEvent;
class QToolButton;
class VqCustomPlot;

namespace Ui {
class QCustomPlotForm;
}

// The live chart of a polling panel: one curve per channel over the last
// 1000 samples, with a strip of visibility boxes and colour swatches.
class QCustomPlotForm : public QWidget
{
    Q_OBJECT
public:
    QCustomPlotForm(int channelCount, quint16* channelEnable, const QString& name, int reserved,
                    QWidget* parent = nullptr);
    ~QCustomPlotForm() override;

signals:
    void sigOnDataCome(QVariant data);
    void sigSetYRange(double lower, double upper, QString yname);
    void sigEnableChannel();
    void sigSetAutoAdjustY(bool flag);

private slots:
    void update();
    void slotOnDataCome(QVariant data);
    void slotOnShow(int num, bool flag);
    void buttonClick();
    void checkBoxClick();
    void slotSetColor(int index, int R, int G, int B);
    void slotSetYRange(double lower, double upper, QString yname);
    void slotRecoverSize(QMouseEvent* mevent = nullptr);
    void slotEnableChannel();
    void slotSetAutoAdjustY(bool flag);
    void selectionChanged();
    void contextMenuRequest(QPoint pos);
    void showGragh();
    void unShowGragh();
    void showLegend();
    void unshowLegned();

private:
    void buildPlot();
    void buildChannelStrip();
    void setFirstSelectedGraphVisible(bool visible);
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

    Ui::QCustomPlotForm* ui;
    VqCustomPlot* plot;
    QTimer refreshTimer{this}; // runs while the chart is shown
    QList<QCPGraph*> graphs;
    int channelCount;
    quint16* channelEnable;
    QList<QToolButton*> colorButtons;
    QList<QCheckBox*> checkBoxes;
    QList<QColor> colors;
    QString name;
    int reserved;
    double yLower = 0;
    double yUpper = 65535;
    bool autoAdjustY = false;
    int pointCount = 1000;
    QMap<int, QVector<double>> dataQueue;
    QVector<double> xKeys;
    // The plot lags the samples or the view: the next refresh draws.
    bool stale = true;
};

#pragma once

// The real main window as benchmarks and tests run it in a child process:
// loopback endpoints only, message boxes answered at once, and panels
// opened from the network tree gathering into CSV files.

#include "app/globals.h"
#include "app/uihelper.h"
#include "mainwindow/frmmain.h"
#include "platform/serialportenumerator.h"
#include "treetesting.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QTreeView>

#include <cstdio>

// Before the window is built: config in configPath, no system serial ports,
// every endpoint on loopback.
inline void prepareWindowProgram(const QString& configPath)
{
    g_config.setPath(configPath);
    SerialPortEnumerator::setSystemPortsListed(false);
    TreeTesting::useLoopbackEndpoints("127.0.0.1");
    UiHelper::setModalRunners(
        [](QMessageBox& box) {
            std::fprintf(stderr, "message box: %s\n", qPrintable(box.text()));
            return int(QMessageBox::Yes);
        },
        [](QFileDialog&) { return QString(); });
}

// Opens the module at target ("model@address:port") as a client of `type`
// ("TCP Client" or "UDP Client") from the network tree; its panel, shown.
inline QWidget* openNetPanel(frmMain& window, const QString& target, const QString& type = "TCP Client")
{
    auto* view = qobject_cast<QTreeView*>(TreeTesting::windowChild(window, "NET"));
    auto* stack = qobject_cast<QStackedWidget*>(TreeTesting::windowChild(window, "stackedWidget_net"));
    const QString model = target.section('@', 0, 0);
    const QString address = target.section('@', 1).section(':', 0, 0);
    const int port = target.section(':', -1).toInt();
    TreeTesting::connectClientBoard(&window, address, port, model, type);
    TreeTesting::click(view, TreeTesting::findText(view, "地址:" + address + " (" + model + ")"));
    return stack->currentWidget();
}

// Starts the panel's gathering, into CSV files under csvFolder unless it is
// empty; the panel.
inline QWidget* startGathering(QWidget* panel, const QString& csvFolder)
{
    if (!csvFolder.isEmpty()) {
        panel->findChild<QLineEdit*>("lineEdit_csv_path")->setText(csvFolder);
        panel->findChild<QCheckBox*>("checkBox_save_csv")->setChecked(true);
    }
    panel->findChild<QPushButton*>("pushButton_start_gather")->click();
    return panel;
}

// The module's panel opened as openNetPanel does, gathering into CSV files
// under csvFolder.
inline QWidget* startGatheringPanel(frmMain& window, const QString& target, const QString& csvFolder,
                                    const QString& type = "TCP Client")
{
    return startGathering(openNetPanel(window, target, type), csvFolder);
}

/*
 * Shows the four folder paths and the save data type from g_settings on one page. Each change is
 * written back into g_settings and saved with g_config.writeConfig. The folder buttons are told
 * apart by their object names, which serve as keys both in folderSetting and in the edits table.
 */
#include "platform/logcategories.h"
#include "app/setupnormalform.h"

#include "app/globals.h"
#include "app/uihelper.h"
#include "ui_setupnormalform.h"

#include <QButtonGroup>
#include <QDebug>

namespace {

// The settings field and line edit that a folder button's name stands for.
QString* folderSetting(const QString& name)
{
    if (name == "data")
        return &g_settings.dataPath;
    if (name == "log")
        return &g_settings.logPath;
    if (name == "packet")
        return &g_settings.packetPath;
    if (name == "picture")
        return &g_settings.picturePath;
    // An unknown name gives null, so the caller opens the dialog with no start folder and changes
    // nothing.
    return nullptr;
}

} // namespace

SetUpNormalForm::SetUpNormalForm(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::SetUpNormalForm)
{
    ui->setupUi(this);
    ui->lineEdit_data_path->setText(g_settings.dataPath);
    ui->lineEdit_log_path->setText(g_settings.logPath);
    ui->lineEdit_packet_path->setText(g_settings.packetPath);
    ui->lineEdit_picture_path->setText(g_settings.picturePath);
    // Read-only: a path changes only through its folder button.
    for (QLineEdit* edit : {ui->lineEdit_data_path, ui->lineEdit_log_path, ui->lineEdit_packet_path,
                            ui->lineEdit_picture_path})
        edit->setReadOnly(true);

    group = new QButtonGroup(this);
    group->addButton(ui->radioButton_data1, 1);
    group->addButton(ui->radioButton_data2, 2);
    group->addButton(ui->radioButton_data3, 3);
    connect(group, SIGNAL(buttonClicked(int)), this, SLOT(p_group_0(int)));
    // A stored type other than 1, 2 or 3 has no button, so no radio button is checked.
    if (QAbstractButton* current = group->button(g_settings.saveDataType))
        current->setChecked(true);

    ui->toolButton_data_path->setObjectName("data");
    ui->toolButton_log_path->setObjectName("log");
    ui->toolButton_packet_path->setObjectName("packet");
    ui->toolButton_picture_path->setObjectName("picture");
    for (QToolButton* button : {ui->toolButton_data_path, ui->toolButton_log_path, ui->toolButton_packet_path,
                                ui->toolButton_picture_path})
        connect(button, SIGNAL(clicked()), this, SLOT(toolButtonPathClick()));
}

SetUpNormalForm::~SetUpNormalForm()
{
    delete ui;
}

void SetUpNormalForm::p_group_0(int id)
{
    // The range check only decides the debug line; the id is stored either way.
    if (id >= 1 && id <= 3)
        qCDebug(lcApp) << QString("分组1的radio %1").arg(id);
    g_settings.saveDataType = id;
    g_config.writeConfig();
}

void SetUpNormalForm::toolButtonPathClick()
{
    const QString name = sender()->objectName();
    QString* setting = folderSetting(name);
    // The text is empty when the dialog is cancelled, so the setting and its line edit keep their
    // old value.
    const QString folder = UiHelper::chooseFolder(setting ? *setting : QString(), false, 700, 450);
    if (!folder.isEmpty() && setting) {
        *setting = folder;
        const QHash<QString, QLineEdit*> edits{{"data", ui->lineEdit_data_path},
                                               {"log", ui->lineEdit_log_path},
                                               {"packet", ui->lineEdit_packet_path},
                                               {"picture", ui->lineEdit_picture_path}};
        // The lookup is non-null here, since a non-null setting means name is one of the four
        // keys.
        edits.value(name)->setText(folder);
    }
    // Written whether or not a folder was chosen.
    g_config.writeConfig();
    qCDebug(lcApp) << "SetUpNormalForm::toolButtonPathClick" << name << folder;
}

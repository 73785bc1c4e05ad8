/*
 * Builds the documentation page in code: a group box with one row, a label and a tool button
 * showing siteAddress, held vertically centred between two expanding spacers. connectSlotsByName
 * ties the button, by its object name, to on_toolButton_download_clicked, which hands the address
 * to the desktop's browser.
 */
#include "app/aboutdocform.h"

#include <QDesktopServices>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSpacerItem>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

const char* const AboutDocForm::siteAddress = "https://www.example.com";

AboutDocForm::AboutDocForm(QWidget* parent)
    : QWidget(parent)
{
    setObjectName("AboutDocForm");
    setWindowTitle("Form");
    resize(400, 200);
    // The page cannot grow past 400 by 200, whatever layout hosts it.
    setMaximumSize(400, 200);

    auto* horizontalLayout_3 = new QHBoxLayout(this);
    auto* groupBox = new QGroupBox("资料说明", this);
    groupBox->setObjectName("groupBox");
    horizontalLayout_3->addWidget(groupBox);

    auto* verticalLayout = new QVBoxLayout(groupBox);
    verticalLayout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    auto* horizontalLayout_2 = new QHBoxLayout;
    auto* label_2 = new QLabel("下载地址：", groupBox);
    label_2->setObjectName("label_2");
    auto* download = new QToolButton(groupBox);
    // This name must match the slot's name on_toolButton_download_clicked, or connectSlotsByName
    // finds no match and a click does nothing.
    download->setObjectName("toolButton_download");
    download->setText(siteAddress);
    download->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    horizontalLayout_2->addWidget(label_2);
    horizontalLayout_2->addWidget(download);
    verticalLayout->addLayout(horizontalLayout_2);
    verticalLayout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));

    // Runs after every child has its object name; a child added later would not be connected.
    QMetaObject::connectSlotsByName(this);
}

void AboutDocForm::on_toolButton_download_clicked()
{
    QDesktopServices::openUrl(QUrl(QString(siteAddress) + "/"));
}

#include "mainwindow/frmmain.h"

#include "app/uihelper.h"

#include <QLabel>
#include <QVBoxLayout>

frmMain::frmMain(QWidget* parent)
    : QWidget(parent)
{
    setWindowTitle("Orvane科技测控平台");
    UiHelper::makeFrameless(this, false, false, true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("Orvane科技测控平台", this));
    resize(1200, 800);
}

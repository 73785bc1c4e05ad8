/*
 * Hosts the designer-built page; the form object ui is created here and deleted in the destructor.
 */
#include "app/abouthelpform.h"

#include "ui_abouthelpform.h"

AboutHelpForm::AboutHelpForm(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::AboutHelpForm)
{
    ui->setupUi(this);
}

AboutHelpForm::~AboutHelpForm()
{
    delete ui;
}

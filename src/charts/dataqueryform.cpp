#include "charts/dataqueryform.h"

DataQueryForm::DataQueryForm(QWidget* parent)
    : QWidget(parent)
{
}

#pragma once

#include <QWidget>

// The program's frameless main window.
class frmMain : public QWidget
{
    Q_OBJECT
public:
    explicit frmMain(QWidget* parent = nullptr);
};

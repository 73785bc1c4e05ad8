#pragma once

#include <QWidget>

// The CSV playback page of the main window's data-playback section.
class DataQueryForm : public QWidget
{
    Q_OBJECT
public:
    explicit DataQueryForm(QWidget* parent = nullptr);
};

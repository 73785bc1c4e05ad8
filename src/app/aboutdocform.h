#pragma once

#include <QWidget>

class QToolButton;

// The help section's page naming where the documentation can be downloaded.
class AboutDocForm : public QWidget
{
    Q_OBJECT
public:
    // The maker's web site: the button's text; the browser opens it with "/".
    static const char* const siteAddress;

    explicit AboutDocForm(QWidget* parent = nullptr);

private slots:
    void on_toolButton_download_clicked();
};

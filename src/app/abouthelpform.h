#pragma once

#include <QWidget>

namespace Ui {
class AboutHelpForm;
}

// The help section's page with the logo, the version and the legal notice.
class AboutHelpForm : public QWidget
{
    Q_OBJECT
public:
    explicit AboutHelpForm(QWidget* parent = nullptr);
    ~AboutHelpForm() override;

private:
    Ui::AboutHelpForm* ui;
};

#pragma once

#include <QWidget>

namespace Ui {
class SetUpNormalForm;
}
class QButtonGroup;

// The settings section's page: the four folders and the CSV splitting mode,
// each change written to config.json at once.
class SetUpNormalForm : public QWidget
{
    Q_OBJECT
public:
    explicit SetUpNormalForm(QWidget* parent = nullptr);
    ~SetUpNormalForm() override;

private slots:
    void p_group_0(int id);
    void toolButtonPathClick();

private:
    Ui::SetUpNormalForm* ui;
    QButtonGroup* group;
};

/*
 * Walks the visible top-level windows, rejects the dialogs that `which` picks and hides the other
 * modal windows it picks.
 */
#include "app/opendialogs.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>

void rejectOpenDialogs(const std::function<bool(const QWidget*)>& which)
{
    // Rejecting one may close or delete others.
    QList<QPointer<QWidget>> windows;
    // A QPointer reads null once its window is deleted, so the check below skips that window.
    for (QWidget* widget : QApplication::topLevelWidgets())
        windows.append(widget);
    for (const QPointer<QWidget>& widget : windows) {
        if (!widget || !widget->isVisible() || !which(widget))
            continue;
        if (auto* dialog = qobject_cast<QDialog*>(widget.data()))
            dialog->reject();
        else if (widget->isModal())
            widget->hide();
    }
}

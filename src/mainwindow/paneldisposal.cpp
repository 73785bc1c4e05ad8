/*
 * Deletes a panel at once when nothing modal runs. Otherwise it rejects the dialogs the panel owns
 * and keeps the panel in a guarded list, which endWaiting empties after every modal run has ended.
 */
#include "mainwindow/paneldisposal.h"

#include "app/modalruns.h"
#include "app/opendialogs.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <utility>

namespace PanelDisposal {

namespace {

// Guarded: a stack deleted with its window takes its panels along.
QList<QPointer<QWidget>> waiting;

bool ownedBy(const QWidget* widget, const QWidget* panel)
{
    // Walks the whole parent chain, so a box parented to any child of the panel also counts as the
    // panel's.
    for (const QObject* owner = widget->parent(); owner; owner = owner->parent()) {
        if (owner == panel)
            return true;
    }
    return false;
}

} // namespace

void dispose(QWidget* panel)
{
    if (!panel)
        return;
    if (!ModalRuns::running()) {
        delete panel;
        return;
    }
    rejectOpenDialogs([panel](const QWidget* widget) { return ownedBy(widget, panel); });
    // Only the first waiting panel books endWaiting; later panels join the same list.
    if (waiting.isEmpty())
        ModalRuns::afterAll(endWaiting);
    waiting.append(panel);
}

void endWaiting()
{
    for (const QPointer<QWidget>& panel : std::exchange(waiting, {}))
        delete panel.data();
}

} // namespace PanelDisposal

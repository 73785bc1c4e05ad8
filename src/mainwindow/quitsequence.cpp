#include "mainwindow/quitsequence.h"

#include "comm/netmasteropening.h"
#include "comm/workerretirement.h"
#include "mainwindow/connectiondeletion.h"
#include "netconfig/jsonexchange.h"
#include "panels/zemko52/formatpoll.h"
#include "serial/portlineopening.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QStackedWidget>

namespace {

// Rejecting ends a dialog's own loop as its "取消" would; the dialog itself
// stays for the slot that runs it to delete.
void closeDialogsAndMenus(QWidget* window)
{
    while (QWidget* popup = QApplication::activePopupWidget()) {
        if (!popup->close())
            break;
    }
    QList<QPointer<QWidget>> windows;
    for (QWidget* widget : QApplication::topLevelWidgets())
        windows.append(widget);
    for (const QPointer<QWidget>& widget : windows) {
        if (!widget || widget == window || !widget->isVisible())
            continue;
        if (auto* dialog = qobject_cast<QDialog*>(widget.data()))
            dialog->reject();
        else if (widget->isModal())
            widget->hide();
    }
}

} // namespace

QuitSequence::QuitSequence(QWidget* window, const QList<QStackedWidget*>& pages, std::function<void()> stopLogs)
    : QObject(window)
    , window(window)
    , pages(pages)
    , stopLogs(std::move(stopLogs))
{
    // The application's exec sends this once its own loop has returned.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
        if (requested)
            endEverything();
    });
}

void QuitSequence::request()
{
    requested = true;
    closeDialogsAndMenus(window);
    window->hide();
    QCoreApplication::exit(0);
}

void QuitSequence::endEverything()
{
    requested = false;
    stopLogs();
    ConnectionDeletion::endAll();
    endRetiredWorkers();
    endFormatPolls();
    endJsonExchanges();
    endNetMasterOpens();
    endPortLineOpens();
    for (QStackedWidget* stack : pages) {
        while (stack->count() > 0) {
            QWidget* page = stack->widget(stack->count() - 1);
            stack->removeWidget(page);
            delete page;
        }
    }
}

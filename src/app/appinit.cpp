/*
 * One application-wide event filter moves any widget whose "canMove" property is true while the
 * left button is held. shared() creates the single instance lazily, and nothing moves until
 * start() installs it on qApp. A press records the offset between cursor and widget, each move
 * applies it, and a release ends the drag.
 */
#include "app/appinit.h"

#include <QApplication>
#include <QMouseEvent>
#include <QMutex>
#include <QWidget>

#include <memory>

namespace {
std::unique_ptr<AppInit> instance;
} // namespace

AppInit* AppInit::shared()
{
    // Only the first creation goes through the mutex; the second check under it keeps two racing
    // callers from both creating the instance.
    if (instance)
        return instance.get();
    static QMutex mutex;
    QMutexLocker lock(&mutex);
    if (!instance)
        instance.reset(new AppInit);
    return instance.get();
}

void AppInit::start()
{
    qApp->installEventFilter(this);
}

bool AppInit::eventFilter(QObject* watched, QEvent* event)
{
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || !widget->property("canMove").toBool())
        return QObject::eventFilter(watched, event);

    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton) {
            pressed = true;
            // Example: cursor at (500, 300) and widget at (400, 250) give offset (100, 50); moving
            // the cursor to (520, 310) puts the widget at (420, 260).
            offset = mouse->screenPos().toPoint() - widget->pos();
        }
        // The widget still receives its press.
        return false;
    }
    case QEvent::MouseButtonRelease:
        pressed = false;
        return false;
    case QEvent::MouseMove:
        if (!pressed)
            return false;
        widget->move(static_cast<QMouseEvent*>(event)->screenPos().toPoint() - offset);
        // While dragging, the move is consumed, so the widget itself never sees it.
        return true;
    default:
        return QObject::eventFilter(watched, event);
    }
}

/*
 * Fits column 0 of a tree view to its contents at most once for each burst of requests. A hidden
 * helper object, made as the view's child, keeps a pending flag. On a shown view the fit runs when
 * the event loop returns; on a hidden view it waits for the view's next Show event.
 */
#include "mainwindow/columnfit.h"

#include <QEvent>
#include <QTimer>
#include <QTreeView>

namespace {

// Lives with its view and remembers whether the view's rows changed since
// the last fit.
class ColumnFitter : public QObject
{
    Q_OBJECT
public:
    explicit ColumnFitter(QTreeView* view)
        : QObject(view)
        , view(view)
    {
        view->installEventFilter(this);
    }

    // A request made while one is still pending returns here, so many rows added in one pass of
    // the event loop lead to a single fit.
    void request()
    {
        if (pending)
            return;
        pending = true;
        if (view->isVisible())
            QTimer::singleShot(0, this, [this] { fit(); });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == view && event->type() == QEvent::Show)
            fit();
        return false;
    }

private:
    void fit()
    {
        // A timer that fires after the view was hidden does nothing and leaves the flag set, so
        // the Show event still fits the view later.
        if (!pending || !view->isVisible())
            return;
        pending = false;
        view->resizeColumnToContents(0);
    }

    QTreeView* view;
    bool pending = false;
};

} // namespace

namespace ColumnFit {

void fitLater(QTreeView* view)
{
    // Only direct children are searched, and the view is created as the fitter's parent, so each
    // view keeps one fitter and loses it when the view is destroyed.
    auto* fitter = view->findChild<ColumnFitter*>(QString(), Qt::FindDirectChildrenOnly);
    if (!fitter)
        fitter = new ColumnFitter(view);
    fitter->request();
}

} // namespace ColumnFit

#include "columnfit.moc"

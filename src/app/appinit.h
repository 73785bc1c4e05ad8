#pragma once

#include <QObject>
#include <QPoint>

// Application-wide event filter that lets the user drag every widget whose
// dynamic property "canMove" is true with the left mouse button.
class AppInit : public QObject
{
    Q_OBJECT
public:
    static AppInit* shared();

public slots:
    void start();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    AppInit() = default;

    // One drag state for the whole application, not per widget.
    bool pressed = false;
    QPoint offset;
};

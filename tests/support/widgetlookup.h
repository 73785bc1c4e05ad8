#pragma once

#include <QObject>
#include <QtGlobal>

// The named widget below root; a missing one ends the test program, since
// every later step would only fail on a null pointer.
template <typename T>
T* childWidget(const QObject& root, const char* name)
{
    T* widget = root.findChild<T*>(name);
    if (!widget)
        qFatal("no widget %s", name);
    return widget;
}

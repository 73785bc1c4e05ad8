#pragma once

class QWidget;

// One page of a device tree's right-hand page stack.
struct StackPageInfo
{
    int stackIndex = -1;
    QWidget* page = nullptr;
};

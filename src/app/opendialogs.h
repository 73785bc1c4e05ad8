#pragma once

#include <functional>

class QWidget;

// Ends the shown dialogs and message boxes that `which` picks as their "取消"
// would: each one's loop returns into the slot that runs it, and the dialog
// itself stays for that slot to delete. Other modal windows it picks are
// hidden.
void rejectOpenDialogs(const std::function<bool(const QWidget*)>& which);

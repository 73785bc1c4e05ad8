#pragma once

#include <functional>

// Message boxes, dialogs and menus run modal: each spins an event loop of its
// own inside the slot that opened it, and whatever that slot works on must
// outlive the loop. UiHelper's runners count them here; every modal run of
// the program goes through them.
namespace ModalRuns {

// Held for as long as one box, dialog or menu runs.
class Scope
{
public:
    Scope();
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
};

bool running();
// job runs from the event loop once no box, dialog or menu runs any more:
// queued after the last one has ended, so the slot that ran it has returned.
void afterAll(std::function<void()> job);

} // namespace ModalRuns

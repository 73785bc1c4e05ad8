#pragma once

class QWidget;

// How a module panel goes when its connection ends from outside the user's
// hand: a port unplugged, a module dropped by its server, anything that
// comes from the network, the file system or a timer. Such an end may come
// while a box or dialog runs its own event loop inside one of the panel's
// slots, and the slot goes on with its panel once the box has returned.
// With nothing modal running the panel goes at once. Otherwise the boxes and
// dialogs the panel is parent of are rejected, and the panel goes once every
// box, dialog and menu has ended and its slot has returned. Whoever hands a
// panel over has taken its row and records away already, so no new work
// reaches it meanwhile.
namespace PanelDisposal {

void dispose(QWidget* panel);
// The event loop has returned for good: the panels still waiting go now.
void endWaiting();

} // namespace PanelDisposal

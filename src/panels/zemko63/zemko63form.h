#pragma once

#include <QList>

class QLineEdit;
class QObject;
class QToolButton;
class QWidget;

namespace Ui {
class Zemko63;
}

// The channel table the Zemko-63 panel builds in code, one list per column,
// list index = channel.
struct Zemko63ChannelWidgets
{
    QList<QLineEdit*> aiRangeEdits, aiValueEdits, aoRangeEdits, aoValueEdits, diValueEdits,
        doValueEdits, diCountEdits;
    QList<QToolButton*> aoSetButtons, doSetButtons, diResetButtons;
};

// Builds the eight channel rows into `host` (the form's widget_2); the three
// button kinds go to the receiver's pushButtonAOsetClick, pushButtonDOsetClick
// and pushButtonDisetClick. The object names carry the channel number.
Zemko63ChannelWidgets buildZemko63ChannelTable(QWidget* host, QObject* receiver);

// Fills the form's combos in the order the panel relies on: the first item of
// the channel combo selects channel "0".
void fillZemko63Combos(Ui::Zemko63& ui);

// The settings edits that only show what the module holds.
void makeZemko63InfoEditsReadOnly(Ui::Zemko63& ui);

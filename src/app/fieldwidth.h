#pragma once

class QLineEdit;
class QString;
class QWidget;

// Room for the text of the fields, so that no layout squashes them below
// their text ("65535", "255.255.255.255") whatever the font's metrics are.

// The width the edit needs to show text whole, frame and padding included.
int editWidthFor(const QLineEdit* edit, const QString& text);
// Raises the edit's minimum width (and its maximum, where that is smaller)
// to fit longest.
void reserveTextWidth(QLineEdit* edit, const QString& longest);
// Every edit and combo below root: as tall as its font; edits as wide as
// their text, an address ("255.255.255.255") or a port ("65535") where named
// for one, else a register's signed tenths ("-0000.0"); combos as wide as
// their longest item.
// Containers whose maximum size would cut them grow with them.
void fitFields(QWidget* root);

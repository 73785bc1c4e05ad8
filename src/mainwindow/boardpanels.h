#pragma once

class QStackedWidget;
class QWidget;
struct TreeNode;

// Shows a board's module panel in its tree's stack, making it on the first
// click with the constructor the panel table gives for the board's branch and
// model. A board whose connection is gone (no master, no dialled-in record)
// gets no panel but a log row. A board without a panel shows the stack's
// empty first page.
namespace BoardPanels {

// A board of the serial tree (stackedWidget_com).
void showSerialTreeBoard(const TreeNode& node, QStackedWidget *stack);
// A board of the network tree (stackedWidget_net): serial, client or dialled-in.
void showNetTreeBoard(const TreeNode& node, QStackedWidget *stack, QWidget *window);

// A panel about to go, or a port page whose port is gone, that shows gives
// way to the stack's empty first page, not to whichever page the stack would
// show next.
void leaveShownPanel(QWidget *panel);

// Held while the program announces a click of its own (the row selected
// after a deletion): a board without a panel for its model then shows the
// empty page without telling so, since the user never clicked it.
class ProgramsClick
{
public:
    ProgramsClick();
    ~ProgramsClick();
    ProgramsClick(const ProgramsClick&) = delete;
    ProgramsClick& operator=(const ProgramsClick&) = delete;
};

} // namespace BoardPanels

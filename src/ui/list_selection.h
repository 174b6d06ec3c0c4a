#pragma once

class QListView;
class QTreeWidget;

namespace nolt {

// A row the program selects in the key list or an IP list raises the same handler as the author's click,
// but only after the handler now running has finished: the row is selected with the signals held back and
// itemSelectionChanged() is posted once to the event queue. Connect handlers to itemSelectionChanged().
// row < 0 clears the selection (and still raises the handler once).
void selectRowLater(QTreeWidget& tree, int row);
// The selected row of a single-selection list, or -1.
int selectedRow(const QTreeWidget& tree);

// A selection the program makes in the user list raises nothing: the selection model's signals are held
// back while the row is selected. row < 0 clears the selection.
void selectUserSilently(QListView& list, int row);

} // namespace nolt

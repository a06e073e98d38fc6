#pragma once

class QAbstractItemView;

// The pages hand over the view's current row. A mouse click or a key makes the row it
// selects current; assistive technology and UI automation only select it. After this call a
// row selected in `view`'s present selection model becomes the current row too, so choosing a
// disk or volume through a screen reader chooses it for the scan. Call again after each new
// model: the connection lives as long as the selection model.
void make_selected_row_current(QAbstractItemView* view);

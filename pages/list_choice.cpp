/*
 * Lets a row chosen by selection alone become the view's current row. A handler on the view's
 * selection model moves the current index to the first newly selected index without touching the
 * selection, and it ends with that selection model.
 */
#include "pages/list_choice.h"

#include <QAbstractItemView>
#include <QItemSelectionModel>

void make_selected_row_current(QAbstractItemView* view) {
    QItemSelectionModel* selection = view ? view->selectionModel() : nullptr;
    if (!selection) {
        return;
    }
    QObject::connect(selection, &QItemSelectionModel::selectionChanged, selection,
                     [selection](const QItemSelection& selected, const QItemSelection&) {
                         if (selected.isEmpty()) {
                             return;
                         }
                         const QModelIndex row = selected.indexes().constFirst();
                         if (row != selection->currentIndex()) {
                             selection->setCurrentIndex(row, QItemSelectionModel::NoUpdate);
                         }
                     });
}

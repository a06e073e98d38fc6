/*
 * Space with no modifier flips the check state in column 0 of the current row and is always
 * consumed. Any other key goes to QTableView, and if the current row then differs, row_moved
 * reports the new index.
 */
#include "results/my_qtable_view.h"

#include <QKeyEvent>

MyQTableView::MyQTableView(QWidget* parent) : QTableView(parent) {}

MyQTableView::~MyQTableView() = default;

void MyQTableView::keyPressEvent(QKeyEvent* event) {
    const QModelIndex current = currentIndex();
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier) {
        if (current.isValid() && model()) {
            const QModelIndex box = model()->index(current.row(), 0);
            const QVariant state = box.data(Qt::CheckStateRole);
            // Rows without a check state are left alone.
            if (state.isValid()) {
                const bool ticked = state.value<Qt::CheckState>() == Qt::Checked;
                model()->setData(box, ticked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
            }
        }
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
    const QModelIndex now = currentIndex();
    if (now.isValid() && now.row() != current.row()) {
        emit row_moved(now);
    }
}

#pragma once

#include <QStyledItemDelegate>

// Paints a disk row (path, size, the number the list shows) or, for the row with an empty
// name, the column titles. Reads the row's drive_item_s from Qt::UserRole. A disk this user
// may not read is drawn greyed (it has a zero geometry, but it is no header row).
class drive_delegate_c : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

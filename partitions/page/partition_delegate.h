#pragma once

#include <QStyledItemDelegate>

// Draws the rows of the partition list in five columns (number, file system, start sector,
// end sector, size); a row whose fs_name is empty is drawn as the column titles.
class partition_delegate_c : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    // The row is as wide as the view and 30 pixels high.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Left edge of column `column` (0..4) in a row starting at `left`, `width` wide.
    static int column_x(int left, int width, int column);
};

#pragma once

#include <QStyledItemDelegate>

// Paints a volume row (drive picture, title, usage bar, free and total size, file system)
// or, for the row with no mount point, the column titles. Reads the row's volume_item_s
// from Qt::UserRole. A volume this user may not read is drawn greyed.
class volume_delegate_c : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

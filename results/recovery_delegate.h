#pragma once

#include <QPixmap>
#include <QStyledItemDelegate>

// Paints the file table's cells from the recovery_item_s under Qt::UserRole: the tick box,
// the name, the size and the two dates. Ticks are changed by the view and the page only,
// never by the delegate's own editing.
class recovery_delegate_c : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit recovery_delegate_c(QObject* parent = nullptr);
    ~recovery_delegate_c() override;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

protected:
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

private:
    QPixmap unticked_;
    QPixmap ticked_;
};

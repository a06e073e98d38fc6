#pragma once

#include <QAbstractListModel>
#include <QList>

#include "partitions/partition_item.h"

// The partition list of the search page: a title row (empty fs_name, all numbers 0), then
// the partitions found, in the order found. A copy made when the model is made: a new find
// means a new model.
class partition_model_c : public QAbstractListModel {
    Q_OBJECT
public:
    explicit partition_model_c(const QList<partition_item_s>& found, QObject* parent = nullptr);

    // Rows of the root only: the title row plus one per find.
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    // The partition_item_s under Qt::UserRole; the row as plain text under Qt::DisplayRole
    // and Qt::AccessibleTextRole.
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // The finds, without the title row.
    int found_count() const { return static_cast<int>(rows_.size()) - 1; }

    // Bytes from start_sector to end_sector inclusive, in 512-byte sectors (0 for an item
    // that ends before it starts; the largest count when it does not fit).
    static uint64_t partition_bytes(const partition_item_s& item);

private:
    QString row_text(int row) const;

    QList<partition_item_s> rows_;
};

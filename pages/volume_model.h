#pragma once

#include <QAbstractListModel>
#include <QList>

#include "discovery/volume_item.h"

// The volume list as the volume page shows it. Row 0 is the header row. Each row gives its
// volume_item_s under Qt::UserRole (for the delegate) and a plain text of the row under
// Qt::DisplayRole and Qt::AccessibleTextRole (for screen readers and UI automation).
// The model keeps its own copy of the list: a refresh builds a new model, and a list rebuilt
// underneath never changes what an existing model shows.
class volume_model_c : public QAbstractListModel {
    Q_OBJECT
public:
    explicit volume_model_c(QList<volume_item_s> list, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // The record of `row`, or nullptr outside the list.
    const volume_item_s* item(int row) const;

private:
    QList<volume_item_s> list_;
};

// The title a volume row shows: its label (or the "local_disk" text), then its mount point
// without one trailing separator in brackets: "Data (/media/data)". UI thread only.
QString volume_title(const volume_item_s& item);

// The size column's text: "FREE free of TOTAL" when the free space is known, else only the
// total. UI thread only.
QString volume_size_text(const volume_item_s& item);

// The plain text of one row: volume path, label, file system, size (the column titles for
// the header row); a volume this user cannot read says so. UI thread only.
QString volume_row_text(const volume_item_s& item);

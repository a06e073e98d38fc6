#pragma once

#include <QAbstractListModel>
#include <QList>

#include "discovery/drive_item.h"

// The physical-disk list as the disk page shows it. Row 0 is the header row. Roles as in
// volume_model_c: the drive_item_s under Qt::UserRole, a plain text of the row under
// Qt::DisplayRole and Qt::AccessibleTextRole. Keeps its own copy of the list.
class drive_model_c : public QAbstractListModel {
    Q_OBJECT
public:
    explicit drive_model_c(QList<drive_item_s> list, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // The record of `row`, or nullptr outside the list.
    const drive_item_s* item(int row) const;

private:
    QList<drive_item_s> list_;
};

// The plain text of row `row`: disk path, size, the number the list shows (the row number,
// so the first disk is 1); the column titles for the header row; a disk this user cannot
// read says so. UI thread only.
QString drive_row_text(const drive_item_s& item, int row);

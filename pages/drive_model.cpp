#include "pages/drive_model.h"

#include "i18n/format_size.h"
#include "i18n/language_table.h"

drive_model_c::drive_model_c(QList<drive_item_s> list, QObject* parent)
    : QAbstractListModel(parent), list_(std::move(list)) {}

int drive_model_c::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(list_.size());
}

QVariant drive_model_c::data(const QModelIndex& index, int role) const {
    const drive_item_s* row = index.isValid() ? item(index.row()) : nullptr;
    if (!row) {
        return {};
    }
    switch (role) {
        case Qt::UserRole:
            return QVariant::fromValue(*row);
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            return drive_row_text(*row, index.row());
        default:
            return {};
    }
}

const drive_item_s* drive_model_c::item(int row) const {
    return row >= 0 && row < list_.size() ? &list_[row] : nullptr;
}

QString drive_row_text(const drive_item_s& item, int row) {
    if (item.name.isEmpty()) {
        return language_text("drive_physical_drives") + ", " + language_text("drive_size") + ", " +
               language_text("drive_number");
    }
    QString text = item.name + ", " + format_size(item.size) + ", " + QString::number(row);
    if (!item.readable) {
        text += ", " + language_text("no_access");
    }
    return text;
}

/*
 * A flat list model whose row 0 is an empty partition_item_s, painted as the title row, followed
 * by the finds. data() serves the record to the delegate under Qt::UserRole, and a tab-joined text
 * for display and accessibility. partition_bytes gives the size shown here and by the delegate.
 */
#include "partitions/page/partition_model.h"

#include <limits>

#include "i18n/format_size.h"
#include "i18n/language_table.h"

namespace {
constexpr uint64_t sector_bytes = 512;
}  // namespace

partition_model_c::partition_model_c(const QList<partition_item_s>& found, QObject* parent)
    : QAbstractListModel(parent) {
    rows_.reserve(found.size() + 1);
    // This is a default record; its empty fs_name is what marks it as the title row.
    rows_.append(partition_item_s{});  // drawn as the column titles
    rows_.append(found);
}

int partition_model_c::rowCount(const QModelIndex& parent) const {
    // The list is flat, so an item has no children.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant partition_model_c::data(const QModelIndex& index, int role) const {
    // checkIndex rejects a row outside rows_ and any index from another model.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    switch (role) {
        case Qt::UserRole:
            return QVariant::fromValue(rows_[index.row()]);
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            return row_text(index.row());
        default:
            return {};
    }
}

uint64_t partition_model_c::partition_bytes(const partition_item_s& item) {
    if (item.end_sector < item.start_sector) {
        return 0;
    }
    // For example, sectors 2048 to 4095 give 2047 here, then 2048 sectors, which is 1048576 bytes.
    uint64_t sectors = item.end_sector - item.start_sector;  // one less than the count
    // Testing before the + 1 keeps (sectors + 1) * 512 within uint64_t.
    if (sectors >= std::numeric_limits<uint64_t>::max() / sector_bytes) {
        return std::numeric_limits<uint64_t>::max();
    }
    return (sectors + 1) * sector_bytes;
}

QString partition_model_c::row_text(int row) const {
    const partition_item_s& item = rows_[row];
    QStringList cells;
    if (item.fs_name.isEmpty()) {
        cells << language_text("partition_number") << language_text("partition_fs")
              << language_text("partition_ss") << language_text("partition_es")
              << language_text("drive_size");
    } else {
        // The row number matches the delegate's, with finds starting at 1.
        cells << QString::number(row) << item.fs_name << QString::number(item.start_sector)
              << QString::number(item.end_sector) << format_size(partition_bytes(item));
    }
    return cells.join(QLatin1Char('\t'));
}

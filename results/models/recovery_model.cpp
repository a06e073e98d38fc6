/*
 * Serves a folder's found files as a five-column table from the held recovery_item_s list. data
 * renders each row per role, setData and set_check change one tick, check_all changes every tick,
 * and sort_by_column reorders the list. Each change emits dataChanged or the layout signals, so
 * views repaint and keep their persistent indexes on the same files. The per-column sort
 * directions in toggles_ are shared: sort_by_column flips them, check_all clears them, and toggle
 * reports them.
 */
#include "results/models/recovery_model.h"

#include <QStringList>
#include <algorithm>
#include <vector>

#include "i18n/format_size.h"
#include "i18n/language_table.h"
#include "results/models/date_text.h"

recovery_model_c::recovery_model_c(QList<recovery_item_s> items, QObject* parent)
    : QAbstractTableModel(parent), items_(std::move(items)) {}

recovery_model_c::~recovery_model_c() = default;

int recovery_model_c::rowCount(const QModelIndex& parent) const {
    // The table is flat: any valid parent has no rows, so only the invisible root has rows.
    return parent.isValid() ? 0 : int(items_.size());
}

int recovery_model_c::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : column_total;
}

// The tick column and any unknown column give an empty string. Sizes and dates go through the
// shared formatters, so the cells and the accessible text read the same.
QString recovery_model_c::cell_text(const recovery_item_s& item, int column) {
    switch (column) {
        case column_name:
            return item.name;
        case column_size:
            return format_size(item.size);
        case column_date1:
            return local_date_text(item.date1);
        case column_date2:
            return local_date_text(item.date2);
        default:
            return {};
    }
}

// Only partly overwritten and overwritten files get text. The partly case fills in a whole
// percent; for example, a share of 0.374 gives 37.
QString recovery_model_c::condition_text(const recovery_item_s& item) {
    switch (item.condition.state) {
        case file_condition::partly_overwritten:
            return language_text("condition_partly")
                .arg(qRound(100.0 * file_condition_share(item.condition)));
        case file_condition::overwritten:
            return language_text("condition_overwritten");
        default:
            return {};
    }
}

QVariant recovery_model_c::data(const QModelIndex& index, int role) const {
    // Indexes that are invalid, out of range or under a valid parent are rejected here, so
    // index.row() below is always a valid position in items_.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const recovery_item_s& item = items_[index.row()];
    const int column = index.column();
    switch (role) {
        case Qt::UserRole:
            return QVariant::fromValue(item);
        case Qt::DisplayRole:
            // The tick column shows no text; its state comes only through Qt::CheckStateRole.
            return column == column_check ? QVariant() : QVariant(cell_text(item, column));
        case Qt::AccessibleTextRole:
            // For the tick column the accessible text reads the whole row: name, size and both
            // dates, then the condition when there is one, joined by commas.
            if (column == column_check) {
                QStringList parts;
                for (int c = column_name; c < column_total; ++c) {
                    parts.append(cell_text(item, c));
                }
                if (const QString condition = condition_text(item); !condition.isEmpty()) {
                    parts.append(condition);
                }
                return parts.join(QStringLiteral(", "));
            }
            return cell_text(item, column);
        case Qt::ToolTipRole: {
            const QString condition = condition_text(item);
            // Returns a null variant rather than an empty string, so no tooltip appears for intact
            // or unjudged files.
            return condition.isEmpty() ? QVariant() : QVariant(condition);
        }
        case Qt::CheckStateRole:
            return column == column_check ? QVariant(item.check ? Qt::Checked : Qt::Unchecked)
                                          : QVariant();
        default:
            return {};
    }
}

QVariant recovery_model_c::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
        return {};
    }
    switch (section) {
        case column_check:
            return QStringLiteral("checkbox");
        case column_name:
            return language_text("recovery_name");
        case column_size:
            return language_text("drive_size");
        case column_date1:
            return language_text("recovery_date1");
        case column_date2:
            return language_text("recovery_date2");
        default:
            return {};
    }
}

Qt::ItemFlags recovery_model_c::flags(const QModelIndex& index) const {
    // Keeps the base flags and adds checkability only on column 0.
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    if (index.isValid() && index.column() == column_check) {
        flags |= Qt::ItemIsUserCheckable;
    }
    return flags;
}

bool recovery_model_c::setData(const QModelIndex& index, const QVariant& value, int role) {
    // Only a check-state edit on the tick column is accepted; any other edit returns false and
    // leaves the row unchanged.
    if (role != Qt::CheckStateRole || !checkIndex(index, CheckIndexOption::IndexIsValid) ||
        index.column() != column_check) {
        return false;
    }
    // Any state other than Qt::Checked, PartiallyChecked included, unticks the row.
    set_check(index.row(), value.value<Qt::CheckState>() == Qt::Checked);
    return true;
}

void recovery_model_c::set_check(int row, bool value) {
    // Rows out of range are ignored without a signal.
    if (row < 0 || row >= items_.size()) {
        return;
    }
    items_[row].check = value;
    const QModelIndex cell = index(row, column_check);
    // UserRole is listed because the delegate paints from the row's copy, which now carries the
    // new tick.
    emit dataChanged(cell, cell, {Qt::CheckStateRole, Qt::UserRole, Qt::AccessibleTextRole});
}

void recovery_model_c::check_all(bool value) {
    // Every column's direction resets, so the next sort of any column is ascending.
    toggles_.fill(false);
    for (recovery_item_s& item : items_) {
        item.check = value;
    }
    // An empty table emits nothing, because index(0, column_check) would be invalid.
    if (!items_.isEmpty()) {
        emit dataChanged(index(0, column_check), index(int(items_.size()) - 1, column_check),
                         {Qt::CheckStateRole, Qt::UserRole, Qt::AccessibleTextRole});
    }
}

bool recovery_model_c::toggle(int column) const {
    // Columns out of range report false.
    return column >= 0 && column < column_total && toggles_[size_t(column)];
}

void recovery_model_c::sort_by_column(int column) {
    if (column < 0 || column >= column_total) {
        return;
    }
    // Column 0 flips its toggle too, but no rows move.
    bool& toggle = toggles_[size_t(column)];
    toggle = !toggle;
    if (column == column_check) {
        return;
    }
    // The rows move: views keep their current row and selection on the same files.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Sorts a permutation of row positions rather than the rows, so the old-to-new map for
    // persistent indexes comes from the same result.
    std::vector<qsizetype> order(size_t(items_.size()));
    for (qsizetype i = 0; i < items_.size(); ++i) {
        order[size_t(i)] = i;
    }
    // `less` orders two rows ascending; stable, so that rows of equal keys keep the order
    // the user saw.
    const bool ascending = toggle;
    // Taking data() through a const reference reads the list without detaching it while the
    // comparator indexes it.
    const recovery_item_s* rows = std::as_const(items_).data();
    auto sort_order = [&](auto less) {
        std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
            // Descending swaps the arguments of less, which keeps a strict weak ordering. For
            // example, sizes 3, 1, 3 give order 1, 0, 2 ascending and 0, 2, 1 descending, with
            // equal sizes still in the order shown.
            return ascending ? less(rows[a], rows[b]) : less(rows[b], rows[a]);
        });
    };
    using item_t = const recovery_item_s&;
    switch (column) {
        case column_name:
            // QString::compare without options: UTF-16 code units, case-sensitive.
            sort_order([](item_t a, item_t b) { return a.name.compare(b.name) < 0; });
            break;
        case column_size:
            sort_order([](item_t a, item_t b) { return a.size < b.size; });
            break;
        case column_date1:
            sort_order([](item_t a, item_t b) { return a.date1 < b.date1; });
            break;
        // Only column_date2 reaches here, because the tick column and out-of-range columns
        // returned earlier.
        default:
            sort_order([](item_t a, item_t b) { return a.date2 < b.date2; });
            break;
    }
    QList<recovery_item_s> sorted;
    sorted.reserve(items_.size());
    std::vector<int> new_row(order.size());
    for (size_t r = 0; r < order.size(); ++r) {
        // new_row maps each old row to its new one. For example, order 2, 0, 1 gives new_row 1, 2,
        // 0.
        sorted.append(std::move(items_[order[r]]));
        new_row[size_t(order[r])] = int(r);
    }
    items_ = std::move(sorted);
    // Each persistent index, such as a view's current cell or selection, moves to the row its file
    // now occupies and keeps its column.
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex& old : before) {
        after.append(index(new_row[size_t(old.row())], old.column()));
    }
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

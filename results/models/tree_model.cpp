/*
 * Exposes a TreeItem hierarchy as a one-column Qt item model. index wraps a node pointer in a
 * QModelIndex, parent and rowCount read it back through item_of, and data maps roles onto the
 * node's name, the shared folder icon and the node itself. The invisible root is never handed out
 * as an index.
 */
#include "results/models/tree_model.h"

TreeModel::TreeModel(QObject* parent)
    : QAbstractItemModel(parent),
      root_(std::make_unique<TreeItem>(QStringLiteral("Title"), std::monostate{}, nullptr)),
      folder_icon_(QStringLiteral(":/images/recovery/folder.png")) {}

TreeModel::~TreeModel() = default;

const TreeItem* TreeModel::item_of(const QModelIndex& index) {
    // Relies on every valid index of this model having been made by createIndex with a TreeItem
    // pointer.
    return index.isValid() ? static_cast<const TreeItem*>(index.internalPointer()) : nullptr;
}

QModelIndex TreeModel::index(int row, int column, const QModelIndex& parent) const {
    // hasIndex checks row and column against rowCount and columnCount, so out-of-range requests
    // get an invalid index.
    if (!hasIndex(row, column, parent)) {
        return {};
    }
    const TreeItem* parent_item = parent.isValid() ? item_of(parent) : root_.get();
    TreeItem* child = parent_item->child(row);
    return child ? createIndex(row, column, child) : QModelIndex();
}

QModelIndex TreeModel::parent(const QModelIndex& index) const {
    const TreeItem* item = item_of(index);
    if (!item) {
        return {};
    }
    TreeItem* parent_item = item->parent();
    // Top-level nodes hang off the invisible root, which has no index, so they report an invalid
    // parent.
    if (!parent_item || parent_item == root_.get()) {
        return {};
    }
    // A parent index always points at column 0.
    return createIndex(parent_item->row(), 0, parent_item);
}

int TreeModel::rowCount(const QModelIndex& parent) const {
    // Only column 0 has children.
    if (parent.column() > 0) {
        return 0;
    }
    const TreeItem* parent_item = parent.isValid() ? item_of(parent) : root_.get();
    return parent_item->childCount();
}

int TreeModel::columnCount(const QModelIndex&) const {
    return 1;
}

QVariant TreeModel::data(const QModelIndex& index, int role) const {
    const TreeItem* item = item_of(index);
    if (!item) {
        return {};
    }
    switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            return item->name();
        case Qt::DecorationRole:
            return folder_icon_;
        case Qt::UserRole:
            return QVariant::fromValue(item);
        default:
            return {};
    }
}

QVariant TreeModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (section == 0 && orientation == Qt::Horizontal && role == Qt::DisplayRole) {
        // The single column's caption is the invisible root's name.
        return root_->name();
    }
    return {};
}

Qt::ItemFlags TreeModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) {
        return Qt::NoItemFlags;
    }
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
}

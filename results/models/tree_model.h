#pragma once

#include <QAbstractItemModel>
#include <QIcon>
#include <memory>

#include "results/models/tree_item.h"

// The read-only folder tree of a scan's results. Owns an invisible root named "Title";
// its children are the top-level rows. An index carries its node as internal pointer.
// Never changed once shown: new results mean a new model.
class TreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    explicit TreeModel(QObject* parent = nullptr);
    ~TreeModel() override;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    // DisplayRole and AccessibleTextRole: the node's name; DecorationRole: the folder icon;
    // UserRole: the node (const TreeItem*).
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // The invisible root, for building the tree before the model is shown.
    TreeItem* root() const { return root_.get(); }
    // The node an index of this model carries; null for an invalid index.
    static const TreeItem* item_of(const QModelIndex& index);

private:
    std::unique_ptr<TreeItem> root_;
    QIcon folder_icon_;
};
Q_DECLARE_METATYPE(const TreeItem*)

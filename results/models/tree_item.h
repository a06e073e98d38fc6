#pragma once

#include <QString>
#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "engines/fat_recovery.h"
#include "engines/ntfs_recovery.h"

// What a tree node stands for in the engine's results, not owned: a FAT or NTFS folder
// record, a deep-scan extension's list of record indexes, or nothing (the deep-scan root).
using tree_data_t = std::variant<std::monostate, const fat_record_s*, const ntfs_record_s*,
                                 const std::vector<uint64_t>*>;

// One node of the folder tree. Owns its children; deleting a node deletes them too.
class TreeItem {
public:
    TreeItem(const QString& name, tree_data_t data, TreeItem* parent);
    ~TreeItem();
    TreeItem(const TreeItem&) = delete;
    TreeItem& operator=(const TreeItem&) = delete;

    // Adds `child` at the end; returns it.
    TreeItem* appendChild(std::unique_ptr<TreeItem> child);
    // The child at `row`, or null when there is none.
    TreeItem* child(int row) const;
    int childCount() const { return int(children_.size()); }
    // Position in the parent's children; 0 for a node without a parent.
    int row() const { return row_; }
    TreeItem* parent() const { return parent_; }
    const QString& name() const { return name_; }
    const tree_data_t& data() const { return data_; }

private:
    std::vector<std::unique_ptr<TreeItem>> children_;
    QString name_;
    TreeItem* parent_;
    tree_data_t data_;
    int row_ = 0;
};

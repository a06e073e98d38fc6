#include "results/models/tree_item.h"

#include <utility>

TreeItem::TreeItem(const QString& name, tree_data_t data, TreeItem* parent)
    : name_(name), parent_(parent), data_(data) {}

TreeItem::~TreeItem() {
    // Deep trees are taken apart level by level: a recursive destruction of a chain of
    // 100,000 nested folders would overflow the stack.
    std::vector<std::unique_ptr<TreeItem>> pending = std::move(children_);
    while (!pending.empty()) {
        std::unique_ptr<TreeItem> node = std::move(pending.back());
        pending.pop_back();
        for (std::unique_ptr<TreeItem>& grandchild : node->children_) {
            pending.push_back(std::move(grandchild));
        }
        node->children_.clear();
    }
}

TreeItem* TreeItem::appendChild(std::unique_ptr<TreeItem> child) {
    child->parent_ = this;
    child->row_ = int(children_.size());
    children_.push_back(std::move(child));
    return children_.back().get();
}

TreeItem* TreeItem::child(int row) const {
    if (row < 0 || row >= int(children_.size())) {
        return nullptr;
    }
    return children_[size_t(row)].get();
}

/*
 * Builds folder trees from a finished FAT or NTFS scan's record maps, or from a deep scan's
 * per-extension index lists. build_record_tree looks up the root record and hangs a "/" node below
 * the model's root. fill_folders then walks the records' children, keeping only those the engine's
 * folder predicate accepts. found_or_null discards a tree with nothing below "/". The table
 * predicates instead pick the children that the file table lists.
 */
#include "results/models/tree_build.h"

#include <unordered_set>
#include <utility>

namespace {

// The root folder's id in each engine's record map. The predicates exclude it, so the root never
// appears as its own child.
constexpr uint32_t fat_root_id = 0;
constexpr uint64_t ntfs_root_id = 5;
// Record numbers up to this one are the volume's own files ($MFT … $Extend): never shown.
constexpr int64_t ntfs_last_system_record = 11;

// Fills `top` from its record's children, depth first without recursion (a hostile image
// may nest folders 100,000 deep). A folder record is taken once even if the links loop.
template <typename record_t, typename folder_fn>
void fill_folders(TreeItem& top, const record_t& top_record, folder_fn take) {
    // Works as an explicit stack of node and record pairs. Each popped record's accepted children
    // become nodes under its node and are pushed in turn, so siblings keep link order even though
    // subtrees are finished last-first.
    std::vector<std::pair<TreeItem*, const record_t*>> pending{{&top, &top_record}};
    std::unordered_set<const record_t*> taken{&top_record};
    while (!pending.empty()) {
        auto [node, record] = pending.back();
        pending.pop_back();
        for (const record_t* child : record->children) {
            // A child that fails the predicate, or was already taken through another link, is
            // skipped together with everything below it.
            if (!take(*child) || !taken.insert(child).second) {
                continue;
            }
            TreeItem* added = node->appendChild(std::make_unique<TreeItem>(
                stored_name(child->entry.name), tree_data_t(child), node));
            pending.emplace_back(added, child);
        }
    }
}

std::unique_ptr<TreeModel> found_or_null(std::unique_ptr<TreeModel> model) {
    // Child 0 of the model's root is "/". When "/" is missing or has no children, the model is
    // dropped and null is returned.
    const TreeItem* volume_root = model->root()->child(0);
    return volume_root && volume_root->childCount() > 0 ? std::move(model) : nullptr;
}

template <typename map_t, typename key_t, typename folder_fn>
std::unique_ptr<TreeModel> build_record_tree(const map_t& records, key_t root_id, folder_fn take) {
    auto root = records.find(root_id);
    if (root == records.end()) {
        return nullptr;
    }
    auto model = std::make_unique<TreeModel>();
    TreeItem* slash = model->root()->appendChild(
        std::make_unique<TreeItem>(QStringLiteral("/"), tree_data_t(&root->second), model->root()));
    fill_folders(*slash, root->second, take);
    // Found files straight in the root folder count as found, even without any folder.
    if (root->second.has_found) {
        return model;
    }
    return found_or_null(std::move(model));
}

}  // namespace

bool fat_tree_folder(const fat_record_s& record) {
    // A FAT folder is shown only when the engine marked it has_found and it is not the root
    // record.
    return (record.entry.attr & fat_attr_folder) != 0 && record.has_found &&
           record.entry.entry_id != fat_root_id;
}

bool fat_table_file(const fat_record_s& record) {
    return (record.entry.attr & fat_attr_folder) == 0 && record.entry.entry_id != fat_root_id;
}

bool ntfs_tree_folder(const ntfs_record_s& record) {
    return (record.entry.flags & ntfs_flag_folder) != 0 && record.has_found &&
           int64_t(record.entry.entry_id) > ntfs_last_system_record;
}

bool ntfs_table_file(const ntfs_record_s& record) {
    return (record.entry.flags & ntfs_flag_file) != 0 &&
           int64_t(record.entry.entry_id) > ntfs_last_system_record;
}

std::unique_ptr<TreeModel> build_fat_tree(const fat_record_map& records) {
    return build_record_tree(records, fat_root_id, fat_tree_folder);
}

std::unique_ptr<TreeModel> build_ntfs_tree(const ntfs_record_map& records) {
    return build_record_tree(records, ntfs_root_id, ntfs_tree_folder);
}

std::unique_ptr<TreeModel> build_deep_tree(
    const std::map<std::string, std::vector<uint64_t>>& by_extension) {
    auto model = std::make_unique<TreeModel>();
    TreeItem* slash = model->root()->appendChild(
        std::make_unique<TreeItem>(QStringLiteral("/"), std::monostate{}, model->root()));
    // Each extension becomes a child of "/" in the map's key order, pointing at its index list.
    // The key's bytes are read as Latin-1.
    for (const auto& [extension, indexes] : by_extension) {
        slash->appendChild(std::make_unique<TreeItem>(
            QString::fromLatin1(extension.data(), qsizetype(extension.size())),
            tree_data_t(&indexes), slash));
    }
    // With no extensions, "/" stays childless and null is returned.
    return found_or_null(std::move(model));
}

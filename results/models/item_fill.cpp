/*
 * Builds table rows and export lists from the results tree, whose nodes hold a FAT record, an NTFS
 * record or a list of deep-scan indexes. folder_items turns a node's direct files into rows,
 * ticked_export_items keeps only ticked rows, and tree_export_items walks everything below a node
 * into export items. Each export item names its folder by an index into a parallel folder list,
 * whose entries in turn give their parent's index, -1 being the target itself. Rows and export
 * items share export_of, so name, entry id and flags carry over unchanged.
 */
#include "results/models/item_fill.h"

#include <unordered_set>
#include <utility>
#include <vector>

#include "results/models/tree_build.h"

namespace {

// The row of a FAT or NTFS record: the entries differ only in the name of their flags field.
template <class Record>
recovery_item_s entry_item(const Record& record, uint32_t flags) {
    const auto& e = record.entry;
    recovery_item_s item;
    item.name = stored_name(e.name);
    item.size = e.size;
    item.date1 = e.date1;
    item.date2 = e.date2;
    item.entry_id = e.entry_id;
    item.flags = flags;
    item.condition = record.condition;
    return item;
}

recovery_item_s fat_item(const fat_record_s& record) {
    return entry_item(record, record.entry.attr);
}

recovery_item_s ntfs_item(const ntfs_record_s& record) {
    return entry_item(record, record.entry.flags);
}

// The index is zero-padded to 8 digits: index 42 with extension jpg gives "00000042.jpg"; larger
// indexes simply grow longer.
QString deep_name(const raw_record_s& record) {
    return QString::asprintf("%08llu.%s", static_cast<unsigned long long>(record.index),
                             raw_record_extension(record).c_str());
}

void append_deep_items(const std::vector<uint64_t>& indexes, const raw_recovery_c* deep,
                       QList<recovery_item_s>& out) {
    // A null deep means there are no deep-scan results, so nothing is added.
    if (!deep) {
        return;
    }
    out.reserve(out.size() + qsizetype(indexes.size()));
    for (uint64_t index : indexes) {
        const raw_record_s* record = deep->find_record(index);
        // Indexes the deep scan cannot find are skipped, so there may be fewer rows than indexes.
        if (!record) {
            continue;
        }
        recovery_item_s item;
        item.name = deep_name(*record);
        item.size = record->size;
        // entry_id keeps the deep index, the key find_record is given.
        item.entry_id = index;
        out.append(item);
    }
}

template <typename record_t, typename file_fn, typename make_fn>
void append_files(const record_t& folder, file_fn is_file, make_fn make,
                  QList<recovery_item_s>& out) {
    // Only direct children are taken; folders and anything else that is not a file are skipped.
    for (const record_t* child : folder.children) {
        if (is_file(*child)) {
            out.append(make(*child));
        }
    }
}

export_item_s export_of(const recovery_item_s& row) {
    export_item_s item;
    item.name = row.name;
    item.entry_id = row.entry_id;
    item.flags = row.flags;
    return item;
}

// Files at or below `top`, each in its folder; `top` is a folder of the target unless it
// is the volume root. Depth first without recursion; a folder record is taken once.
template <typename record_t, typename folder_fn, typename file_fn, typename make_fn>
void append_tree(const record_t& top, bool top_is_folder, folder_fn is_folder, file_fn is_file,
                 make_fn make, export_list_s& out) {
    // At the volume root no folder is made, so its files get folder -1 and land directly in the
    // target.
    qsizetype top_folder = -1;
    if (top_is_folder) {
        top_folder = out.folders.size();
        out.folders.append({top.entry.entry_id, stored_name(top.entry.name), -1});
    }
    std::vector<std::pair<const record_t*, qsizetype>> pending{{&top, top_folder}};
    // A folder reachable twice is queued only once, so its files are not exported again and a
    // cycle cannot loop forever.
    std::unordered_set<const record_t*> taken{&top};
    while (!pending.empty()) {
        // Taking from the back makes the walk depth first.
        auto [record, folder] = pending.back();
        pending.pop_back();
        for (const record_t* child : record->children) {
            if (is_file(*child)) {
                export_item_s item = export_of(make(*child));
                item.folder = folder;
                out.items.append(std::move(item));
            } else if (is_folder(*child) && taken.insert(child).second) {
                // The index pushed is the position the folder receives on the next line, so its
                // children's items and subfolders point at it.
                pending.emplace_back(child, out.folders.size());
                out.folders.append({child->entry.entry_id, stored_name(child->entry.name), folder});
            }
        }
    }
}

}  // namespace

QList<recovery_item_s> folder_items(const TreeItem& node, const raw_recovery_c* deep) {
    QList<recovery_item_s> out;
    const tree_data_t& data = node.data();
    if (auto fat = std::get_if<const fat_record_s*>(&data)) {
        append_files(**fat, fat_table_file, fat_item, out);
    } else if (auto ntfs = std::get_if<const ntfs_record_s*>(&data)) {
        append_files(**ntfs, ntfs_table_file, ntfs_item, out);
    } else if (auto indexes = std::get_if<const std::vector<uint64_t>*>(&data)) {
        append_deep_items(**indexes, deep, out);
    }
    return out;
}

export_list_s ticked_export_items(const QList<recovery_item_s>& rows) {
    export_list_s out;
    for (const recovery_item_s& row : rows) {
        if (row.check) {
            out.items.append(export_of(row));
        }
    }
    return out;
}

export_list_s tree_export_items(const TreeItem& node, const raw_recovery_c* deep) {
    export_list_s out;
    // A node whose parent has no parent sits directly under the tree's root, which is a volume.
    const bool volume_root = node.parent() && !node.parent()->parent();
    const tree_data_t& data = node.data();
    if (auto fat = std::get_if<const fat_record_s*>(&data)) {
        append_tree(**fat, !volume_root, fat_tree_folder, fat_table_file, fat_item, out);
    } else if (auto ntfs = std::get_if<const ntfs_record_s*>(&data)) {
        append_tree(**ntfs, !volume_root, ntfs_tree_folder, ntfs_table_file, ntfs_item, out);
    } else {
        // A deep scan: one extension, or at the root all of them, each into its own folder.
        std::vector<const TreeItem*> extensions;
        // A node holding indexes is one extension; any other node is taken as the root, whose
        // children are the extensions.
        if (std::holds_alternative<const std::vector<uint64_t>*>(data)) {
            extensions.push_back(&node);
        } else {
            for (int i = 0; i < node.childCount(); ++i) {
                extensions.push_back(node.child(i));
            }
        }
        for (const TreeItem* extension : extensions) {
            auto indexes = std::get_if<const std::vector<uint64_t>*>(&extension->data());
            if (!indexes) {
                continue;
            }
            QList<recovery_item_s> rows;
            append_deep_items(**indexes, deep, rows);
            const qsizetype folder = out.folders.size();
            // The folder's id is the extension's row number rather than an entry id, and it has no
            // parent folder.
            out.folders.append({uint64_t(extension->row()), extension->name(), -1});
            for (const recovery_item_s& row : rows) {
                export_item_s item = export_of(row);
                item.folder = folder;
                out.items.append(std::move(item));
            }
        }
    }
    return out;
}

#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engines/fat_recovery.h"
#include "engines/ntfs_recovery.h"
#include "results/models/tree_model.h"

// The folder tree of a finished scan: under the model's root one node "/" for the volume's
// root folder, below it every folder that holds a found file somewhere beneath it (siblings
// in the order the engine linked them), or for a deep scan one node per extension. Nodes
// point into the engine's results, which must stay unreset while the model lives.
//
// Each returns null when nothing was found: no root record, or "/" with no found file below
// it (found files straight in the root folder count). Found
// entries whose folder is unknown hang below a folder record the engine adds for them
// (`_orphaned`), which is built like any folder.
std::unique_ptr<TreeModel> build_fat_tree(const fat_record_map& records);
std::unique_ptr<TreeModel> build_ntfs_tree(const ntfs_record_map& records);
std::unique_ptr<TreeModel> build_deep_tree(
    const std::map<std::string, std::vector<uint64_t>>& by_extension);

// Which children the tree and the file table take, by engine.
bool fat_tree_folder(const fat_record_s& record);
bool fat_table_file(const fat_record_s& record);
bool ntfs_tree_folder(const ntfs_record_s& record);
bool ntfs_table_file(const ntfs_record_s& record);

// A name stored zero-terminated in a fixed array, up to its zero and never past the array.
template <size_t n>
QString stored_name(const char16_t (&name)[n]) {
    size_t length = 0;
    while (length < n && name[length] != 0) {
        ++length;
    }
    return QString::fromUtf16(name, qsizetype(length));
}

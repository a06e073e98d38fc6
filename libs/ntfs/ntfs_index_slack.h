#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "libs/ntfs/ntfs_name_candidate.h"

class ntfs_volume_c;

// Which of the names in a folder's index bytes are worth keeping. Both are asked only once
// an entry or key passed its structural checks, so they may cost a lookup.
struct ntfs_index_filter_s {
    // An entry that names `reference` (its record lost its name, or holds another file now).
    std::function<bool(uint64_t reference)> entry_wanted;
    // A bare key, whose entry header was overwritten, of a file or folder created at
    // `created` (a Windows file time).
    std::function<bool(uint64_t created, bool is_dir)> key_wanted;
};

// Caps what a hostile volume can make the search cost.
struct ntfs_index_budget_s {
    uint64_t bytes_left = 0;     // index block bytes still to be read
    size_t candidates_left = 0;  // names still to be kept
};

// Looks at every 8-byte step of bytes [begin, end) for what a $I30 index of folder
// `folder` leaves behind: whole index entries (the child's reference, then its $FILE_NAME)
// go to `entries`, bare $FILE_NAME keys whose entry header was overwritten go to `keys`.
// Every name must pass check_file_name_value and name `folder` as its parent.
void scan_index_bytes(const uint8_t* bytes, size_t begin, size_t end, uint64_t folder,
                      const ntfs_index_filter_s& filter, ntfs_index_budget_s& budget,
                      std::vector<ntfs_name_candidate_s>& entries,
                      std::vector<ntfs_name_candidate_s>& keys);

// Scans the unused end of folder `folder`'s own record (where index entries stay when its
// index root moved into blocks) and every block of its $I30 index allocation, fix-ups
// applied. Blocks that fail their fix-ups are skipped. 0, or -1 when the record cannot be
// read.
int scan_folder_index(ntfs_volume_c& volume, uint64_t folder, const ntfs_index_filter_s& filter,
                      ntfs_index_budget_s& budget, std::vector<ntfs_name_candidate_s>& entries,
                      std::vector<ntfs_name_candidate_s>& keys);

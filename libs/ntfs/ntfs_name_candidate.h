#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// A $FILE_NAME found outside the record it names (in a freed extension record or in the
// unused space of a folder's index), once it passed every check of check_file_name_value.
struct ntfs_name_candidate_s {
    uint64_t reference = 0;  // record number and sequence it names; 0 for a bare index key
    uint64_t holder = 0;     // record it was found in: the folder of an index, or the base
    uint64_t parent_reference = 0;
    uint64_t created = 0;  // Windows file times
    uint64_t modified = 0;
    uint64_t changed = 0;
    uint64_t data_size = 0;
    bool is_dir = false;
    uint8_t rank = 0;    // 2 for a Win32 or POSIX name, 1 for a DOS-only one
    uint8_t source = 0;  // ntfs_name_source_*
    std::u16string name;
};

// Checks the $FILE_NAME value at `value`, of which `available` bytes may be read. With
// `exact`, the value must fill them to the byte (an attribute or an index key states its
// length); else it may end before. Rejects what no file system writes: names that are
// empty, hold a zero, '/', a control character or a lone surrogate, or are "." or "..";
// unknown namespaces and attribute bits; times before 1980 or after 2099. On success fills
// every field but `reference`, `holder` and `source` (the name only with `want_name`) and
// returns 0; else -1.
int check_file_name_value(const uint8_t* value, size_t available, bool exact, bool want_name,
                          ntfs_name_candidate_s& out);

// Whether `a` should name a record rather than `b`: a long name over a DOS one, then the
// newer by modification and change time.
bool better_name(const ntfs_name_candidate_s& a, const ntfs_name_candidate_s& b);

/*
 * Vets a $FILE_NAME value found outside its own record and ranks the candidates that pass.
 * check_file_name_value reads only the value's own bytes and rejects any field a file system would
 * not write, so random bytes rarely pass. better_name then orders two candidates that passed, so
 * that one name can be picked per record.
 */
#include "libs/ntfs/ntfs_name_candidate.h"

#include "libs/ntfs/le_load.h"
#include "libs/ntfs/ntfs_layout.h"

using namespace ntfs_layout;

namespace {

// 1980-01-01 and 2100-01-01 as Windows file times (100 ns since 1601).
constexpr uint64_t earliest_time = 119600064000000000ull;
constexpr uint64_t latest_time = 157469184000000000ull;
// No volume holds a file of 2^48 bytes or more.
constexpr uint64_t max_size = 1ull << 48;

// Half-open range: a time equal to earliest_time passes, one equal to latest_time fails.
bool time_in_range(uint64_t t) {
    return t >= earliest_time && t < latest_time;
}

}  // namespace

int check_file_name_value(const uint8_t* v, size_t available, bool exact, bool want_name,
                          ntfs_name_candidate_s& out) {
    // The fixed part up to the name plus one UTF-16 unit must be readable before any field is
    // loaded, so no later read of a fixed field can run past `available`.
    if (available < fn_name + 2) {
        return -1;
    }
    const uint32_t length = v[fn_name_length];
    // The length is one byte, so at most 255 units and `needed` cannot overflow. Example: length 5
    // needs fn_name + 10 bytes, and with `exact` `available` must be exactly that.
    const size_t needed = fn_name + 2 * size_t(length);
    if (length == 0 || needed > available || (exact && needed != available)) {
        return -1;
    }
    const uint8_t name_space = v[fn_namespace];
    const uint32_t flags = ld_u32(v + fn_flags);
    if (name_space > namespace_win32_and_dos || (flags & ~fn_known_flags) != 0) {
        return -1;
    }
    const uint64_t created = ld_u64(v + fn_creation_time);
    const uint64_t modified = ld_u64(v + fn_modification_time);
    const uint64_t changed = ld_u64(v + fn_change_time);
    // The access time must also be plausible, although it is not kept.
    if (!time_in_range(created) || !time_in_range(modified) || !time_in_range(changed) ||
        !time_in_range(ld_u64(v + fn_access_time))) {
        return -1;
    }
    const uint64_t data_size = ld_u64(v + fn_data_size);
    // The allocated size is checked the same way but not kept.
    if (data_size >= max_size || ld_u64(v + fn_allocated_size) >= max_size) {
        return -1;
    }
    const uint8_t* name = v + fn_name;
    // Walks UTF-16 code units. Anything below 0x20 covers both the zero unit and the control
    // characters.
    for (uint32_t i = 0; i < length; ++i) {
        const uint16_t c = ld_u16(name + 2 * i);
        if (c < 0x20 || c == u'/') {
            return -1;
        }
        // A pair uses up two units. Example: D83D DE00 passes as one character; D83D 0041 fails,
        // and so does a DE00 with no high half before it.
        if (c >= 0xD800 && c <= 0xDBFF) {  // a high surrogate needs a low one after it
            if (i + 1 >= length) {
                return -1;
            }
            const uint16_t next = ld_u16(name + 2 * (i + 1));
            if (next < 0xDC00 || next > 0xDFFF) {
                return -1;
            }
            ++i;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return -1;
        }
    }
    // At least one unit exists here, so the first is always readable. Only the exact names "." and
    // ".." are refused; ".a" or "..x" pass.
    const uint16_t first = ld_u16(name);
    if (first == u'.' && (length == 1 || (length == 2 && ld_u16(name + 2) == u'.'))) {
        return -1;
    }
    // The output is written only after every check passed, so a rejected value leaves `out`
    // untouched.
    out.parent_reference = ld_u64(v + fn_parent_reference);
    out.created = created;
    out.modified = modified;
    out.changed = changed;
    out.data_size = data_size;
    out.is_dir = (flags & fn_flag_directory) != 0;
    // Every namespace but the DOS-only one, including Win32-and-DOS, ranks 2.
    out.rank = name_space == namespace_dos ? 1 : 2;
    // Skipping the copy lets a caller check a value without allocating a string.
    if (want_name) {
        out.name.resize(length);
        for (uint32_t i = 0; i < length; ++i) {
            out.name[i] = static_cast<char16_t>(ld_u16(name + 2 * i));
        }
    }
    return 0;
}

// Strict ordering: two candidates equal in rank, modification and change time both give false, so
// neither beats the other. Example: rank 2 beats rank 1 whatever the times.
bool better_name(const ntfs_name_candidate_s& a, const ntfs_name_candidate_s& b) {
    if (a.rank != b.rank) {
        return a.rank > b.rank;
    }
    if (a.modified != b.modified) {
        return a.modified > b.modified;
    }
    return a.changed > b.changed;
}

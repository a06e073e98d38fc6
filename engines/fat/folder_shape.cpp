/*
 * Decides whether one cluster's bytes could be a piece of a FAT folder by checking every 32-byte
 * entry in order, and reports what it found. A single pass follows long-name parts as they count
 * down to the short entry they name, checks the "." and ".." pair at the start, and stops at the
 * end mark. It returns not_a_folder at the first malformed entry. Entries that pass widen the
 * range of clusters their data covers, assuming each file's clusters lie in a row; no helper reads
 * the disk.
 */
#include "engines/fat/folder_shape.h"

#include <algorithm>
#include <cstring>

#include "engines/fat/fat_layout.h"
#include "engines/fat/long_name.h"

namespace {

constexpr uint8_t attr_folder_bit = 0x10;
constexpr uint8_t attr_unused_bits = 0xC0;
constexpr uint8_t case_flag_bits = case_lower_body | case_lower_extension;
constexpr uint32_t dir_create_tenths = 13;  // u8: 0..199, hundredths of the creation second
constexpr uint32_t dir_access_date = 18;    // u16
constexpr uint8_t max_create_tenths = 199;
constexpr uint32_t lfn_type = 12;         // u8, always 0
constexpr uint32_t lfn_cluster_low = 26;  // u16, always 0
constexpr char16_t lfn_padding = 0xFFFF;

// Checks only that the month is 1..12 and the day is at least 1; the 5-bit day is at most 31, and
// neither the days in a month nor the year are checked.
bool date_ok(uint16_t date) {
    if (date == 0) {
        return true;  // never set
    }
    uint32_t month = (date >> 5) & 0x0F;
    uint32_t day = date & 0x1F;
    return month >= 1 && month <= 12 && day >= 1;
}

// Hours below 24, minutes below 60, and two-second units below 30, so the seconds run 0..58.
bool time_ok(uint16_t time) {
    return (time >> 11) < 24 && ((time >> 5) & 0x3F) < 60 && (time & 0x1F) < 30;
}

// Upper case, digits and the few signs that may stand in a short name; never lower case,
// which every writer stores as upper case with a case flag.
bool short_name_char_ok(uint8_t c) {
    // Digits, bytes above 0x7F and signs outside the list pass.
    return c >= 0x20 && c != 0x7F && !(c >= 'a' && c <= 'z') &&
           std::strchr("\"*+,./:;<=>?[\\]|", c) == nullptr;
}

// The first byte may be the deleted mark or the stored-0xE5 mark; otherwise it must be a name
// character other than a space. The later bytes may be spaces, which pad the name.
bool short_name_ok(const uint8_t* entry) {
    uint8_t first = entry[dir_name];
    if (first != dir_mark_deleted && first != dir_mark_e5_stored &&
        (first == ' ' || !short_name_char_ok(first))) {
        return false;
    }
    for (uint32_t i = 1; i < dir_name_length; ++i) {
        if (!short_name_char_ok(entry[dir_name + i])) {
            return false;
        }
    }
    return true;
}

enum class part_chars { bad, full, ended };

// The 13 characters of a long-name part: no control or forbidden characters, and after the
// terminating zero only padding.
part_chars long_name_part_chars(const uint8_t* entry) {
    bool ended = false;
    for (uint32_t i = 0; i < lfn_chars_per_part; ++i) {
        char16_t c = load_u16(entry + lfn_char_offsets[i]);
        if (ended) {
            if (c != lfn_padding) {
                return part_chars::bad;
            }
        } else if (c == 0) {
            if (i == 0) {
                return part_chars::bad;  // an empty part
            }
            ended = true;
        } else if (c < 0x20 || c == lfn_padding ||
                   (c < 0x80 && std::strchr("\"*/:<>?\\|", int(c)) != nullptr)) {
            return part_chars::bad;
        }
    }
    return ended ? part_chars::ended : part_chars::full;
}

// True for exactly `dots` dots followed by spaces; for example, 2 matches ".." padded with spaces.
bool dot_name(const uint8_t* entry, uint32_t dots) {
    for (uint32_t i = 0; i < dir_name_length; ++i) {
        if (entry[dir_name + i] != (i < dots ? '.' : ' ')) {
            return false;
        }
    }
    return true;
}

// The high 16 bits count only on FAT32; test_folder_shape checks separately that they are zero
// elsewhere.
uint32_t first_cluster_of(const fat_volume_s& volume, const uint8_t* entry) {
    uint32_t cluster = load_u16(entry + dir_cluster_low);
    if (volume.fs_type == fat_type_32) {
        cluster |= uint32_t(load_u16(entry + dir_cluster_high)) << 16;
    }
    return cluster;
}

}  // namespace

folder_shape_s test_folder_shape(const fat_volume_s& volume, uint32_t cluster,
                                 const uint8_t* bytes) {
    const folder_shape_s not_a_folder;
    const uint32_t size_of_cluster = cluster_bytes(volume);
    const uint32_t slots = size_of_cluster / fat_entry_size;
    const uint32_t clusters = volume.fat_entries;
    // A volume with no data cluster, or an unmounted one with 0 sectors per cluster, cannot hold a
    // folder.
    if (clusters < 3 || size_of_cluster == 0) {
        return not_a_folder;
    }
    const uint64_t data_bytes = uint64_t(clusters - 2) * size_of_cluster;

    folder_shape_s shape;
    bool ended = false;
    bool dot_seen = false;
    bool short_seen = false;
    bool other_than_parts_seen = false;
    // Live long-name parts count down to the short entry they name and carry its checksum.
    bool parts_pending = false;
    uint32_t next_order = 0;
    uint8_t parts_sum = 0;
    for (uint32_t slot = 0; slot < slots; ++slot) {
        const uint8_t* entry = bytes + slot * fat_entry_size;
        const uint8_t first = entry[dir_name];
        if (first == dir_mark_end) {
            // Nothing was ever written after the end mark of a folder. (An empty cluster is no
            // piece of a folder worth reading: it ends at once.)
            const size_t rest = size_of_cluster - size_t(slot) * fat_entry_size;
            // Comparing the entry with itself shifted by one byte holds only when every remaining
            // byte equals the end mark. A cluster whose first entry is the end mark fails, because
            // short_seen is still false.
            if (!short_seen || parts_pending || std::memcmp(entry, entry + 1, rest - 1) != 0) {
                return not_a_folder;
            }
            ended = true;
            break;
        }
        const uint8_t attr = entry[dir_attr];
        const bool deleted = first == dir_mark_deleted;
        // Deleted parts are checked only for well-formed fields and characters, not for order or
        // checksum, and they may not interrupt a live name.
        if ((attr & 0x3F) == attr_long_name) {
            part_chars chars = long_name_part_chars(entry);
            if (attr != attr_long_name || entry[lfn_type] != 0 ||
                load_u16(entry + lfn_cluster_low) != 0 || chars == part_chars::bad) {
                return not_a_folder;
            }
            if (deleted) {
                if (parts_pending) {
                    return not_a_folder;  // a live name cut short
                }
                continue;
            }
            const uint32_t order = first & ~lfn_last_part;
            if (order < 1 || order > lfn_max_parts) {
                return not_a_folder;
            }
            const bool last_part = (first & lfn_last_part) != 0;
            if (!last_part && chars == part_chars::ended) {
                return not_a_folder;  // only the part that ends the name may be short
            }
            // The part marked last lies first on disk and opens a name; its checksum must match
            // every later part and the short entry.
            if (last_part) {
                if (parts_pending) {
                    return not_a_folder;
                }
                parts_pending = true;
                parts_sum = entry[lfn_checksum];
            } else if (!parts_pending) {
                // The rest of a name begun in the cluster before; nothing may come before it.
                if (other_than_parts_seen) {
                    return not_a_folder;
                }
                parts_pending = true;
                parts_sum = entry[lfn_checksum];
            } else if (order != next_order || entry[lfn_checksum] != parts_sum) {
                return not_a_folder;
            }
            next_order = order - 1;
            continue;
        }

        other_than_parts_seen = true;
        if (!deleted && first == '.') {
            // "." and ".." only as the first two entries of a folder, "." naming itself.
            uint32_t points_at = first_cluster_of(volume, entry);
            if (parts_pending || !(attr & attr_folder_bit)) {
                return not_a_folder;
            }
            if (slot == 0 && dot_name(entry, 1) && points_at == cluster) {
                dot_seen = true;
                continue;
            }
            // ".." must differ from this cluster and be 0 or a cluster inside the volume. It
            // counts as a short entry, so a cluster holding only "." and ".." is a folder.
            if (slot == 1 && dot_seen && dot_name(entry, 2) && points_at != cluster &&
                (points_at == 0 || (points_at >= 2 && points_at < clusters))) {
                shape.dot_pair = true;
                shape.dotdot = points_at;
                short_seen = true;
                continue;
            }
            return not_a_folder;
        }
        if (dot_seen && !shape.dot_pair) {
            return not_a_folder;  // "." without ".."
        }
        // Refuses volume labels, unused attribute bits, and case flags other than the two
        // lower-case flags.
        if ((attr & (attr_unused_bits | attr_volume_label)) ||
            (entry[dir_case_flags] & ~case_flag_bits) || !short_name_ok(entry)) {
            return not_a_folder;
        }
        if (!date_ok(load_u16(entry + dir_write_date)) ||
            !time_ok(load_u16(entry + dir_write_time)) ||
            !date_ok(load_u16(entry + dir_create_date)) ||
            !time_ok(load_u16(entry + dir_create_time)) ||
            entry[dir_create_tenths] > max_create_tenths ||
            !date_ok(load_u16(entry + dir_access_date))) {
            return not_a_folder;
        }
        if (volume.fs_type != fat_type_32 && load_u16(entry + dir_cluster_high) != 0) {
            return not_a_folder;
        }
        const uint32_t first_cluster = first_cluster_of(volume, entry);
        const uint32_t size = load_u32(entry + dir_file_size);
        const bool folder = (attr & attr_folder_bit) != 0;
        // A folder needs size 0 and a valid first cluster. A file needs either no cluster and size
        // 0, or a valid cluster and a size no larger than the whole data area.
        if (folder) {
            if (size != 0 || first_cluster < 2 || first_cluster >= clusters) {
                return not_a_folder;
            }
        } else if (first_cluster == 0
                       ? size != 0
                       : (first_cluster < 2 || first_cluster >= clusters || size > data_bytes)) {
            return not_a_folder;
        }
        if (parts_pending) {
            // The pending name must have counted down to order 1, must not name a deleted short
            // entry, and must match the short name's checksum.
            if (next_order != 0 || deleted || parts_sum != sfn_checksum(entry + dir_name)) {
                return not_a_folder;
            }
            parts_pending = false;
        }
        short_seen = true;
        if (first_cluster >= 2) {
            // The cluster holding a file's last byte if its clusters run in a row, capped at the
            // last cluster. Example: with 4,096-byte clusters, first cluster 10 and size 10,000
            // give 10 + 9,999 / 4,096 = 12. A folder adds only its first cluster.
            uint64_t last = first_cluster;
            if (!folder && size > 0) {
                last += (size - 1) / size_of_cluster;
            }
            last = std::min<uint64_t>(last, clusters - 1);
            shape.first_data =
                shape.first_data == 0 ? first_cluster : std::min(shape.first_data, first_cluster);
            shape.last_data = std::max(shape.last_data, uint32_t(last));
        }
    }
    // Deleted short entries also set short_seen, so a cluster holding only deleted entries can
    // still pass.
    if (!short_seen) {
        return not_a_folder;
    }
    shape.folder = true;
    shape.full = !ended;
    return shape;
}

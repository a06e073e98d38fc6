/*
 * Reads a FAT folder entry by entry through a cursor. f_opendir mounts the volume and places the
 * cursor on the root folder. Each f_readdir call finds the next short entry along with the
 * long-name parts before it, fills an entry_info_s from it and steps past it. Deleted entries are
 * reported too: their long names are rebuilt from deleted parts when the checksum and extension
 * agree and their lost first byte can be restored. The cursor follows the cluster chain, may
 * bridge a free FAT entry through next_after_free, and stops at clusters already listed.
 */
#include "engines/fat/fat_folder.h"

#include <cstring>

#include "engines/fat/fat_layout.h"
#include "engines/fat/oem_codepage.h"
#include "engines/fat/sector_access.h"
#include "engines/fat_entry.h"

namespace {

constexpr uint8_t attr_mask = 0x3F;

// With a set attached, the first visit inserts a cluster and returns false, and any later visit
// returns true. One set can therefore stop chains that loop or run into a folder already walked.
bool already_listed(folder_cursor_s& cursor, uint32_t cluster) {
    if (cursor.listed_clusters == nullptr) {
        return false;
    }
    return !cursor.listed_clusters->insert(cluster).second;
}

// Puts the cursor back on entry 0. Start cluster 0 means the root: on FAT32 that is the cluster in
// root_start, and elsewhere it is the fixed root area beginning at sector root_start. Cluster 1,
// or any cluster past the FAT, is refused.
fat_result rewind_folder(folder_cursor_s& cursor) {
    fat_volume_s& volume = *cursor.volume;
    cursor.index = 0;
    cursor.entry_offset = 0;
    cursor.continued = false;
    uint32_t cluster = cursor.start_cluster;
    if (cluster == 1 || cluster >= volume.fat_entries) {
        return fat_internal_error;
    }
    if (cluster == 0 && volume.fs_type == fat_type_32) {
        // A root_start past the FAT becomes 1, so the check below refuses it.
        cluster = volume.root_start < volume.fat_entries ? uint32_t(volume.root_start) : 1;
        if (cluster < 2) {
            return fat_internal_error;
        }
    }
    if (cluster == 0) {
        cursor.cluster = 0;
        if (volume.root_entries == 0) {
            return fat_internal_error;
        }
        cursor.sector = volume.root_start;
        return fat_ok;
    }
    cursor.cluster = cluster;
    // Sector 0 marks the cursor as finished, so a start cluster that is already listed yields no
    // entries.
    cursor.sector = already_listed(cursor, cluster) ? 0 : cluster_to_sector(volume, cluster);
    return fat_ok;
}

// Steps to the next entry. Crossing a sector boundary moves to the next sector, and crossing a
// cluster boundary follows the FAT. The cluster test masks with sectors_per_cluster - 1, which
// needs a power of two. For example, with 16 entries per sector and 4 sectors per cluster, index
// 64 is sector 4 and starts a new cluster.
fat_result advance_entry(folder_cursor_s& cursor) {
    fat_volume_s& volume = *cursor.volume;
    uint32_t index = cursor.index + 1;
    if (index >= folder_max_entries || cursor.sector == 0) {
        return fat_no_more_entries;
    }
    if (index % fat_entries_per_sector == 0) {
        ++cursor.sector;
        if (cursor.cluster == 0) {
            // The fixed root area ends after root_entries entries, not at the end of a chain.
            if (index >= volume.root_entries) {
                return fat_no_more_entries;
            }
        } else if (((index / fat_entries_per_sector) & (volume.sectors_per_cluster - 1)) == 0) {
            uint32_t next = read_fat_entry(volume, cursor.cluster);
            if (next == fat_read_failed) {
                return fat_disk_error;
            }
            // A free FAT entry inside a chain can be bridged by next_after_free. `continued`
            // records that such a bridge led somewhere and stays set until the next rewind.
            if (next == 0 && cursor.next_after_free) {
                next = cursor.next_after_free(cursor.cluster);
                cursor.continued = cursor.continued || next > 1;
            }
            // A next value of 0 or 1 cannot be followed and is an error. Any value at or past
            // fat_entries simply ends the folder.
            if (next <= 1) {
                return fat_internal_error;
            }
            if (next >= volume.fat_entries || already_listed(cursor, next)) {
                return fat_no_more_entries;
            }
            cursor.cluster = next;
            cursor.sector = cluster_to_sector(volume, next);
        }
    }
    cursor.index = index;
    cursor.entry_offset = (index % fat_entries_per_sector) * fat_entry_size;
    return fat_ok;
}

// A short name with an extension was made from a long name with a dot. Parts that lost
// their first (last in name order) piece can look complete when the piece before was full.
bool long_name_fits_extension(const char16_t* long_name, const uint8_t* entry) {
    // A blank extension makes no demand on the long name; otherwise the long name must contain a
    // dot somewhere.
    if (entry[dir_extension] == ' ') {
        return true;
    }
    for (uint32_t i = 0; i < long_name_max_length && long_name[i] != 0; ++i) {
        if (long_name[i] == u'.') {
            return true;
        }
    }
    return false;
}

// Positions the cursor on the next short entry, keeping track of the long-name parts
// before it, live ones by their sequence numbers and deleted ones by their order on disk.
fat_result read_entry(folder_cursor_s& cursor) {
    fat_volume_s& volume = *cursor.volume;
    // `order` counts down the live part numbers. The part flagged lfn_last_part sets it, each part
    // that follows in sequence decrements it, and any break resets it to 0xFF. `sum` keeps that
    // part's checksum, which every later part must repeat.
    uint8_t order = 0xFF;  // next live part expected; 0 once part 1 was taken
    uint8_t sum = 0xFF;
    bool live_parts = false;
    cursor.deleted_parts.clear();
    fat_result result = fat_ok;
    while (cursor.sector != 0) {
        result = load_window(volume, cursor.sector);
        if (result != fat_ok) {
            break;
        }
        const uint8_t* entry = volume.window + cursor.entry_offset;
        uint8_t first = entry[dir_name];
        if (first == dir_mark_end) {
            cursor.sector = 0;
            return fat_no_more_entries;
        }
        uint8_t attr = entry[dir_attr] & attr_mask;
        bool deleted = first == dir_mark_deleted;
        cursor.deleted = deleted ? 1 : 0;
        if (attr == attr_long_name) {
            if (deleted) {
                // Deleted parts have lost their sequence byte, so they are gathered in disk order
                // and any live sequence under way is dropped.
                cursor.deleted_parts.add(entry);
                // At entry 0 of a cursor that starts mid-folder, earlier parts may lie out of
                // reach, so the gathered set is marked cut.
                if (cursor.deleted_parts.count == 1 && cursor.index == 0 &&
                    cursor.starts_mid_folder) {
                    cursor.deleted_parts.cut = true;
                }
                order = 0xFF;
                live_parts = false;
            } else {
                // A live part ends any run of deleted parts before it.
                cursor.deleted_parts.clear();
                if (first & lfn_last_part) {
                    sum = entry[lfn_checksum];
                    order = first & ~lfn_last_part;
                    cursor.long_name_index = uint16_t(cursor.index);
                    live_parts = true;
                } else if (first != order) {
                    order = 0xFF;
                }
                if (order != 0xFF && sum == entry[lfn_checksum] &&
                    collect_lfn_part(cursor.long_name_work, entry, order)) {
                    --order;
                } else {
                    order = 0xFF;
                }
            }
        } else if ((!deleted && first == '.') || (attr & attr_volume_label)) {
            // Dot entries and volume labels break any name being gathered and are skipped.
            order = 0xFF;
            cursor.deleted_parts.clear();
        } else {
            // A short entry: decide whether the parts before it name it.
            cursor.first_byte = -1;
            bool named = false;
            if (!deleted) {
                // A live entry takes the long name only when every part down to part 1 arrived in
                // order and their checksum matches its short name.
                named = live_parts && order == 0 && sum == sfn_checksum(entry + dir_name);
            } else {
                uint8_t parts_sum = 0;
                bool parts_ok = false;
                if (cursor.deleted_parts.count > 0) {
                    parts_ok = cursor.deleted_parts.assemble(cursor.long_name_work, parts_sum);
                } else if (live_parts && order == 0) {
                    parts_ok = true;  // live parts before a deleted entry: same test
                    parts_sum = sum;
                }
                if (parts_ok && !long_name_fits_extension(cursor.long_name_work, entry)) {
                    parts_ok = false;
                }
                if (parts_ok) {
                    // The parts' checksum is used to restore the byte the deletion mark overwrote.
                    // A negative result leaves the entry without a long name and with its first
                    // byte unknown.
                    cursor.first_byte = int16_t(restore_first_byte(entry + dir_name, parts_sum));
                    named = cursor.first_byte >= 0;
                }
            }
            if (!named) {
                cursor.long_name_index = no_long_name;
            } else if (deleted) {
                cursor.long_name_index = 0;
            }
            return fat_ok;
        }
        result = advance_entry(cursor);
        if (result != fat_ok) {
            break;
        }
    }
    // Reached when a read or step failed or the folder ran out. The cursor is closed either way,
    // and a plain end reports fat_no_more_entries.
    cursor.sector = 0;
    return result == fat_ok ? fat_no_more_entries : result;
}

// Decodes one part of a short name (body or extension) in the OEM code page.
uint32_t decode_short_part(const uint8_t* bytes, uint32_t length, bool lower, char16_t* out) {
    // Trailing spaces are padding. A lead byte followed by a valid trail byte forms one
    // double-byte code. Any code from 0x80 up goes through the OEM code page, with '?' where it
    // has no mapping, and only ASCII letters are lowered.
    while (length > 0 && bytes[length - 1] == ' ') {
        --length;
    }
    uint32_t written = 0;
    for (uint32_t i = 0; i < length;) {
        uint16_t code = bytes[i];
        if (oem_lead_byte(bytes[i]) && i + 1 < length && oem_trail_byte(bytes[i + 1])) {
            code = uint16_t((bytes[i] << 8) | bytes[i + 1]);
            i += 2;
        } else {
            ++i;
        }
        char16_t c = char16_t(code);
        if (code >= 0x80) {
            c = oem_to_unicode(code);
            if (c == 0) {
                c = u'?';
            }
        } else if (lower && c >= u'A' && c <= u'Z') {
            c = char16_t(c - u'A' + u'a');
        }
        out[written++] = c;
    }
    return written;
}

// With the cursor at its end this leaves an empty short name, which is how the caller sees that
// the folder has ended.
void fill_entry_info(folder_cursor_s& cursor, entry_info_s& info) {
    if (info.long_name != nullptr && info.long_name_size > 0) {
        info.long_name[0] = 0;
    }
    if (cursor.sector == 0) {
        info.short_name[0] = 0;
        return;
    }
    const uint8_t* entry = cursor.volume->window + cursor.entry_offset;
    cursor.entry_cluster = cursor.cluster;
    cursor.entry_continued = cursor.continued;
    uint8_t flags = entry[dir_case_flags];
    uint8_t body[8];
    std::memcpy(body, entry + dir_name, sizeof(body));
    uint32_t at = 0;
    const uint8_t* body_start = body;
    uint32_t body_length = sizeof(body);
    // A deleted entry whose first byte could not be restored shows '#' in its place. For example,
    // a deleted "REPORT  TXT" reads "#EPORT.TXT".
    if (cursor.deleted && cursor.first_byte < 0) {
        // The deletion mark replaced the first byte: it is unknown, not a character.
        info.short_name[at++] = u'#';
        ++body_start;
        --body_length;
    } else {
        if (cursor.deleted) {
            body[0] = uint8_t(cursor.first_byte);
        }
        if (body[0] == dir_mark_e5_stored) {
            body[0] = dir_mark_deleted;
        }
    }
    at += decode_short_part(body_start, body_length, flags & case_lower_body, info.short_name + at);
    const uint8_t* extension = entry + dir_extension;
    if (extension[0] != ' ') {
        info.short_name[at++] = u'.';
        at += decode_short_part(extension, 3, flags & case_lower_extension, info.short_name + at);
    }
    info.short_name[at] = 0;
    if (at == 0) {
        info.short_name[0] = u'_';  // a name of spaces only must not read as the end
        info.short_name[1] = 0;
    }

    info.attr = entry[dir_attr];
    // fat_attr_deleted is added to the on-disk attributes to set deleted entries apart.
    if (cursor.deleted) {
        info.attr |= fat_attr_deleted;
    }
    info.first_cluster = load_u16(entry + dir_cluster_low);
    // The high 16 bits of the first cluster count only on FAT32.
    if (cursor.volume->fs_type == fat_type_32) {
        info.first_cluster |= uint32_t(load_u16(entry + dir_cluster_high)) << 16;
    }
    info.size = load_u32(entry + dir_file_size);
    info.write_date = load_u16(entry + dir_write_date);
    info.write_time = load_u16(entry + dir_write_time);
    info.create_date = load_u16(entry + dir_create_date);
    info.create_time = load_u16(entry + dir_create_time);

    if (info.long_name != nullptr && info.long_name_size > 0 &&
        cursor.long_name_index != no_long_name && cursor.long_name_work[0] != 0) {
        uint32_t length = 0;
        while (length < long_name_max_length && cursor.long_name_work[length] != 0) {
            ++length;
        }
        // A long name that does not fit the caller's buffer together with its terminating zero is
        // dropped, leaving the empty long name set at the start.
        if (length < info.long_name_size) {
            std::memcpy(info.long_name, cursor.long_name_work, length * sizeof(char16_t));
            info.long_name[length] = 0;
        }
    }
}

// A cursor is accepted only while its volume's mount_id still equals the one stored when it was
// opened.
bool cursor_valid(const folder_cursor_s& cursor) {
    return cursor.volume != nullptr && cursor.volume->fs_type != fat_type_none &&
           cursor.volume->mount_id == cursor.mount_id;
}

}  // namespace

fat_result f_opendir(folder_cursor_s& cursor, const char* path) {
    cursor.listed_clusters = nullptr;
    fat_volume_s* volume = nullptr;
    fat_result result = mount_volume(path, volume);
    if (result != fat_ok) {
        cursor.volume = nullptr;
        return result;
    }
    cursor.volume = volume;
    // Only the root folder opens: one leading separator is skipped, and any further text fails
    // with fat_no_path.
    if (*path == '/' || *path == '\\') {
        ++path;
    }
    if (*path != 0) {
        cursor.volume = nullptr;  // names below the root are not resolved
        return fat_no_path;
    }
    cursor.start_cluster = 0;
    cursor.mount_id = volume->mount_id;
    result = rewind_folder(cursor);
    if (result == fat_no_more_entries) {
        result = fat_no_path;
    }
    if (result != fat_ok) {
        cursor.volume = nullptr;
    }
    return result;
}

fat_result f_readdir(folder_cursor_s& cursor, entry_info_s* info) {
    if (info != nullptr) {
        info->short_name[0] = 0;
    }
    if (!cursor_valid(cursor)) {
        return fat_invalid_object;
    }
    if (drive_status(cursor.volume->drive) & drive_not_ready) {
        return fat_not_ready;
    }
    // A null info rewinds the cursor to the folder's first entry.
    if (info == nullptr) {
        return rewind_folder(cursor);
    }
    fat_result result = read_entry(cursor);
    // At the folder's end the call still returns fat_ok; the empty short name from fill_entry_info
    // is the end mark.
    if (result == fat_no_more_entries) {
        cursor.sector = 0;
        fill_entry_info(cursor, *info);
        return fat_ok;
    }
    if (result != fat_ok) {
        return result;
    }
    fill_entry_info(cursor, *info);
    result = advance_entry(cursor);
    // Running out right after this entry is not an error. The entry is returned now, and the next
    // call reports the end.
    if (result == fat_no_more_entries) {
        cursor.sector = 0;
        return fat_ok;
    }
    // Any other failure closes the cursor, while the entry already filled stays in info.
    if (result != fat_ok) {
        cursor.sector = 0;
    }
    return result;
}

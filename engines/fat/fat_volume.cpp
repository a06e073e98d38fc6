/*
 * Keeps a table of volumes attached to logical drives and mounts them on demand. mount_volume
 * takes the drive from the path, probes sector 0 and, when needed, the partition start from
 * volume_bindings, then derives the geometry and FAT type from the boot sector. Single-sector
 * reads go through the volume's 512-byte window, whose recorded sector lets load_window skip
 * rereads; read_fat_entry uses it for one FAT value at a time. read_fat_range and read_clusters
 * bypass the window and read many sectors straight into caller memory. The other calls rely on the
 * fs_type and geometry that a successful mount fills in.
 */
#include "engines/fat/fat_volume.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engines/fat/fat_layout.h"
#include "engines/fat/sector_access.h"

namespace {

// f_attach only stores the caller's pointer here; nothing in this file frees it.
fat_volume_s* mount_table[fat_logical_drives] = {};
// Incremented on every successful mount; as a uint16_t it wraps to 0 after 65535 mounts.
uint16_t mount_counter = 0;

constexpr uint32_t fat12_max_clusters = 4085;   // 4,086 clusters and more are FAT16
constexpr uint32_t fat16_max_clusters = 65525;  // 65,526 clusters and more are FAT32

// The values probe_boot_sector returns, in the order its declaration documents.
enum : int {
    boot_fat = 0,
    boot_other = 1,
    boot_none = 2,
    boot_read_error = 3,
};

// True for 1, 2, 4, 8 and so on; 0 needs its own test because 0 & (0 − 1) is also 0.
bool is_power_of_two(uint32_t value) {
    return value != 0 && (value & (value - 1)) == 0;
}

// Fills the geometry of `volume` from the boot sector in its window. `base` is the volume's
// first sector on the disk.
fat_result read_boot_parameters(fat_volume_s& volume, uint64_t base) {
    // The window must already hold the boot sector, which probe_boot_sector leaves there.
    const uint8_t* boot = volume.window;
    if (load_u16(boot + bpb_bytes_per_sector) != fat_sector_size) {
        return fat_no_file_system;
    }
    uint32_t fat_size16 = load_u16(boot + bpb_fat_size16);
    // FAT32 keeps the 16-bit FAT size at 0 and stores the size in the 32-bit field.
    uint32_t fat_size = fat_size16 != 0 ? fat_size16 : load_u32(boot + bpb_fat_size32);
    uint32_t fat_count = boot[bpb_fat_count];
    if (fat_count != 1 && fat_count != 2) {
        return fat_no_file_system;
    }
    uint32_t per_cluster = boot[bpb_sectors_per_cluster];
    if (!is_power_of_two(per_cluster)) {
        return fat_no_file_system;
    }
    uint32_t root_entries = load_u16(boot + bpb_root_entries);
    // The fixed root must fill whole sectors, so the division in the system-area sum is exact.
    if (root_entries % fat_entries_per_sector != 0) {
        return fat_no_file_system;
    }
    uint64_t total = load_u16(boot + bpb_total_sectors16);
    if (total == 0) {
        total = load_u32(boot + bpb_total_sectors32);
    }
    uint32_t reserved = load_u16(boot + bpb_reserved_sectors);
    if (reserved == 0) {
        return fat_no_file_system;
    }
    // Sectors before the data area: reserved sectors, every FAT copy and the fixed root. Example:
    // 4 reserved, 2 FATs of 9 sectors and a root of 14 sectors give 4 + 18 + 14 = 36.
    uint64_t system =
        reserved + uint64_t(fat_size) * fat_count + root_entries / fat_entries_per_sector;
    if (total < system) {
        return fat_no_file_system;
    }
    // Integer division drops a partial cluster at the end of the volume.
    uint64_t clusters = (total - system) / per_cluster;
    if (clusters == 0 || clusters > 0x0FFFFFF5) {
        return fat_no_file_system;
    }

    uint8_t type = fat_type_12;
    if (clusters > fat12_max_clusters) {
        type = fat_type_16;
    }
    if (clusters > fat16_max_clusters) {
        type = fat_type_32;
    }
    // mkfs.fat makes FAT32 with fewer clusters on small media; its 16-bit FAT size and root
    // entry count are 0, which no FAT12/16 volume can have.
    if (fat_size16 == 0 && root_entries == 0) {
        type = fat_type_32;
    }

    // These fields are set before the remaining checks finish; on a failed check they stay set,
    // but fs_type stays none, and mount_volume resets it again.
    volume.fat_entries = uint32_t(clusters + 2);
    volume.data_start = base + system;
    volume.fat_start = base + reserved;
    volume.fat_size = fat_size;
    volume.fat_count = uint8_t(fat_count);
    volume.sectors_per_cluster = uint8_t(per_cluster);
    volume.root_entries = uint16_t(root_entries);
    uint64_t fat_bytes = 0;
    if (type == fat_type_32) {
        if (root_entries != 0) {
            return fat_no_file_system;
        }
        volume.root_start = load_u32(boot + bpb_root_cluster32);
        fat_bytes = uint64_t(volume.fat_entries) * 4;
    } else {
        if (root_entries == 0) {
            return fat_no_file_system;
        }
        volume.root_start = volume.fat_start + uint64_t(fat_size) * fat_count;
        // Bytes the FAT needs. FAT12 packs two entries into three bytes, and an odd count adds one
        // byte for the half-used last pair. Example: 4,000 entries need 6,000 bytes; 4,001 need
        // 6,001 + 1 = 6,002.
        fat_bytes = type == fat_type_16
                        ? uint64_t(volume.fat_entries) * 2
                        : uint64_t(volume.fat_entries) * 3 / 2 + (volume.fat_entries & 1);
    }
    // Rejects a FAT too small for its cluster count, with bytes rounded up to whole sectors: 6,002
    // bytes need 12 sectors of 512.
    if (fat_size < (fat_bytes + fat_sector_size - 1) / fat_sector_size) {
        return fat_no_file_system;
    }
    volume.fs_type = type;
    return fat_ok;
}

}  // namespace

// The volume that held the drive and the new one both get fs_type none, so the next mount_volume
// on this drive reads the boot sector again. A null volume detaches the drive.
fat_result f_attach(uint32_t drive, fat_volume_s* volume) {
    if (drive >= fat_logical_drives) {
        return fat_invalid_drive;
    }
    if (mount_table[drive] != nullptr) {
        mount_table[drive]->fs_type = fat_type_none;
    }
    if (volume != nullptr) {
        volume->fs_type = fat_type_none;
    }
    mount_table[drive] = volume;
    return fat_ok;
}

// Only one digit followed by ':' selects a drive; any other path uses drive 0 and is left
// unchanged. A volume still marked mounted is reused as it is unless the drive reports not ready,
// which forces a full remount.
fat_result mount_volume(const char*& path, fat_volume_s*& volume) {
    uint32_t drive = 0;
    if (path[0] >= '0' && path[0] <= '9' && path[1] == ':') {
        drive = uint32_t(path[0] - '0');
        path += 2;
    }
    if (drive >= fat_logical_drives) {
        return fat_invalid_drive;
    }
    volume = mount_table[drive];
    if (volume == nullptr) {
        return fat_no_volume_attached;
    }
    if (volume->fs_type != fat_type_none && !(drive_status(volume->drive) & drive_not_ready)) {
        return fat_ok;
    }
    volume->fs_type = fat_type_none;
    const volume_binding_s& binding = volume_bindings[drive];
    volume->drive = binding.disk_number;
    if (drive_initialize(volume->drive) & drive_not_ready) {
        return fat_not_ready;
    }
    // Sector 0 is tried first. The bound partition start is tried when sector 0 holds some other
    // boot record, or when a partition number is bound even though sector 0 looks like FAT; the
    // second probe's answer then decides.
    int format = probe_boot_sector(*volume, 0);
    uint64_t base = 0;
    if ((binding.partition_number != 0 && format == boot_fat) || format == boot_other) {
        base = binding.start_sector;
        format = probe_boot_sector(*volume, base);
    }
    if (format == boot_read_error) {
        return fat_disk_error;
    }
    if (format != boot_fat) {
        return fat_no_file_system;
    }
    fat_result result = read_boot_parameters(*volume, base);
    if (result != fat_ok) {
        volume->fs_type = fat_type_none;
        return result;
    }
    // Only a complete mount takes a new id from the shared counter.
    volume->mount_id = ++mount_counter;
    volume->window_sector = 0;
    return fat_ok;
}

// Sector 0 is never read through the window because 0 also means that nothing is held; asking for
// it returns fat_ok and leaves the window as it is. A failed read clears window_sector, since the
// window no longer matches the sector it recorded.
fat_result load_window(fat_volume_s& volume, uint64_t sector) {
    if (sector != volume.window_sector && sector != 0) {
        if (read_sectors(volume.drive, volume.window, sector, 1) != sector_ok) {
            volume.window_sector = 0;
            return fat_disk_error;
        }
        volume.window_sector = sector;
    }
    return fat_ok;
}

// The unsigned subtraction puts the upper bound in one test once clusters below 2 are caught.
// Example: 4 sectors per cluster and data_start 600 put cluster 5 at (5 − 2) × 4 + 600 = 612.
uint64_t cluster_to_sector(const fat_volume_s& volume, uint32_t cluster) {
    if (cluster < 2 || cluster - 2 >= volume.fat_entries - 2) {
        return 0;
    }
    return uint64_t(cluster - 2) * volume.sectors_per_cluster + volume.data_start;
}

uint32_t read_fat_entry(fat_volume_s& volume, uint32_t cluster) {
    if (cluster < 2 || cluster >= volume.fat_entries) {
        return 1;
    }
    switch (volume.fs_type) {
        case fat_type_12: {
            // A FAT12 entry starts at byte cluster × 3/2 and may straddle two sectors, so each
            // byte gets its own load_window. Example: cluster 3 starts at offset 4 and uses bytes
            // 4 and 5.
            uint32_t offset = cluster + cluster / 2;
            if (load_window(volume, volume.fat_start + offset / fat_sector_size) != fat_ok) {
                return fat_read_failed;
            }
            // The low byte must be taken before the next load_window, which may replace the
            // window's contents.
            uint32_t low = volume.window[offset % fat_sector_size];
            ++offset;
            if (load_window(volume, volume.fat_start + offset / fat_sector_size) != fat_ok) {
                return fat_read_failed;
            }
            uint32_t value = low | (uint32_t(volume.window[offset % fat_sector_size]) << 8);
            // Odd clusters hold the high 12 bits of the two bytes and even clusters the low 12.
            return (cluster & 1) ? value >> 4 : value & 0xFFF;
        }
        case fat_type_16:
            if (load_window(volume, volume.fat_start + cluster / (fat_sector_size / 2)) != fat_ok) {
                return fat_read_failed;
            }
            return load_u16(volume.window + (cluster * 2) % fat_sector_size);
        case fat_type_32:
            if (load_window(volume, volume.fat_start + cluster / (fat_sector_size / 4)) != fat_ok) {
                return fat_read_failed;
            }
            // The top four bits of a FAT32 entry are not part of the cluster number.
            return load_u32(volume.window + (cluster * 4) % fat_sector_size) & 0x0FFFFFFF;
        default:
            return fat_read_failed;
    }
}

// Reads the whole byte span that covers the in-range entries into one vector, in pieces of at most
// transfer_buffer_size, then decodes each entry from it. When no cluster of the range lies inside
// the volume, nothing is read.
fat_result read_fat_range(fat_volume_s& volume, uint32_t first, uint32_t count, uint32_t* values) {
    for (uint32_t i = 0; i < count; ++i) {
        values[i] = 1;  // outside the volume, unless read below
    }
    const uint64_t inside_first = std::max<uint64_t>(first, 2);
    // 64-bit arithmetic keeps first + count from wrapping.
    const uint64_t inside_end = std::min<uint64_t>(uint64_t(first) + count, volume.fat_entries);
    if (inside_first >= inside_end) {
        return fat_ok;
    }
    // Byte offsets in the FAT: entry n starts at n × 3/2 (FAT12), n × 2 or n × 4.
    auto offset_of = [&volume](uint64_t n) -> uint64_t {
        switch (volume.fs_type) {
            case fat_type_12:
                return n + n / 2;
            case fat_type_16:
                return n * 2;
            default:
                return n * 4;
        }
    };
    // An unmounted volume fails here, so it is never decoded with the 4-byte layout that offset_of
    // falls back to.
    if (volume.fs_type != fat_type_12 && volume.fs_type != fat_type_16 &&
        volume.fs_type != fat_type_32) {
        return fat_disk_error;
    }
    constexpr uint32_t piece_sectors = transfer_buffer_size / fat_sector_size;
    std::vector<uint8_t> fat;
    // begin is rounded down to a sector boundary; end adds two bytes (enough for a FAT12 or FAT16
    // entry) or four after the last entry's offset. Example: FAT16 clusters 2..300 give begin 0
    // and end 602, so 2 sectors are read.
    const uint64_t begin = offset_of(inside_first) / fat_sector_size * fat_sector_size;
    const uint64_t end = offset_of(inside_end - 1) + (volume.fs_type == fat_type_32 ? 4 : 2);
    const uint64_t sectors = (end - begin + fat_sector_size - 1) / fat_sector_size;
    fat.resize(sectors * fat_sector_size);
    for (uint64_t done = 0; done < sectors;) {
        uint32_t now = uint32_t(std::min<uint64_t>(piece_sectors, sectors - done));
        if (read_sectors(volume.drive, fat.data() + done * fat_sector_size,
                         volume.fat_start + begin / fat_sector_size + done, now) != sector_ok) {
            return fat_disk_error;
        }
        done += now;
    }
    for (uint64_t n = inside_first; n < inside_end; ++n) {
        const uint8_t* at = fat.data() + (offset_of(n) - begin);
        uint32_t value = 0;
        switch (volume.fs_type) {
            case fat_type_12:
                // Both bytes of a FAT12 entry lie inside the buffer, because end reaches two bytes
                // past the last offset.
                value = load_u16(at);
                value = (n & 1) ? value >> 4 : value & 0xFFF;
                break;
            case fat_type_16:
                value = load_u16(at);
                break;
            default:
                value = load_u32(at) & 0x0FFFFFFF;
                break;
        }
        values[n - first] = value;  // n − first < count
    }
    return fat_ok;
}

// Rejects a count of 0, a run that would pass the last cluster, or one too large for the transfer
// buffer; first + count equal to fat_entries is still allowed, since the run then ends at the last
// cluster.
fat_result read_clusters(fat_volume_s& volume, uint32_t first, uint32_t count, uint8_t* buffer) {
    const uint64_t sector = cluster_to_sector(volume, first);
    const uint64_t sectors = uint64_t(count) * volume.sectors_per_cluster;
    if (sector == 0 || count == 0 || uint64_t(first) + count > volume.fat_entries ||
        sectors * fat_sector_size > transfer_buffer_size) {
        return fat_internal_error;
    }
    if (read_sectors(volume.drive, buffer, sector, uint32_t(sectors)) != sector_ok) {
        return fat_disk_error;
    }
    return fat_ok;
}

int probe_boot_sector(fat_volume_s& volume, uint64_t sector) {
    // The read below overwrites the window whatever it held, so the window is marked empty first;
    // the boot sector then stays in the window without being recorded as held.
    volume.window_sector = 0;
    if (read_sectors(volume.drive, volume.window, sector, 1) != sector_ok) {
        return boot_read_error;
    }
    if (volume.window[bs_signature] != 0x55 || volume.window[bs_signature + 1] != 0xAA) {
        return boot_none;
    }
    // A FAT type string at either of the two offsets counts as FAT; a signed record without it is
    // boot_other.
    if (std::memcmp(volume.window + bs_fs_type16, "FAT", 3) == 0 ||
        std::memcmp(volume.window + bs_fs_type32, "FAT", 3) == 0) {
        return boot_fat;
    }
    return boot_other;
}

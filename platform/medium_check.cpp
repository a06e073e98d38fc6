/*
 * Reopens a listed disk or volume and compares what the opened handle shows with what the listing
 * recorded, refusing it with a reason when they differ. open_disk_checked opens through the
 * backend, then difference checks the size and, when the backend can describe the handle, the
 * serial, the table id, the volume's extent and its file system identifier, in that order.
 * open_checked narrows the checked disk to the volume's byte range through a slice source, and
 * check_location only runs the check.
 */
#include "platform/medium_check.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/slice_source.h"

namespace {

std::string quoted(const std::string& path) {
    return "'" + path + "'";
}

// Partition 0 means a file system on the whole disk, so such a volume is named by its disk alone.
std::string volume_name(const location_s& where) {
    return where.partition_number > 0 ? "partition " + std::to_string(where.partition_number) +
                                            " of " + quoted(where.disk_path)
                                      : "the volume on " + quoted(where.disk_path);
}

// What differs between the listed `where` and the disk open as `disk`; "" when nothing does.
std::string difference(const location_s& where, block_source_c& disk, disk_probe_s& now) {
    const std::string path = quoted(where.disk_path);
    const uint64_t size = disk.size();
    // Reset first, so that when describe fails the caller's copy holds only path and size.
    now = disk_probe_s{};
    now.path = where.disk_path;
    now.size = size;
    if (size == 0) {
        return path + " is gone: it holds no medium now";
    }
    // Size comes from the open handle and needs nothing from the backend; e.g. a stick listed at
    // 16000000000 bytes that now reads 8000000000 bytes is refused here.
    if (size != where.disk_size) {
        return path + " now holds another medium: " + std::to_string(size) +
               " bytes, where the one listed had " + std::to_string(where.disk_size);
    }
    std::vector<volume_probe_s> volumes;
    if (platform().describe(disk, where.disk_path, now, volumes) != 0) {
        return {};  // nothing more can be told about this medium
    }
    // Serial and table id are compared only when the listing recorded one; an empty recorded value
    // checks nothing.
    if (!where.disk_serial.empty() && now.serial != where.disk_serial) {
        return path +
               " now holds another medium than the one listed (its serial number or "
               "backing file differs)";
    }
    if (!where.table_id.empty() && now.table_id != where.table_id) {
        return "the partition table of " + path + " changed since it was listed";
    }
    if (where.whole_disk) {
        return {};
    }
    // The volume is found by partition number in what the handle shows, then its extent and file
    // system identifier must match; no volume with that number means it is gone.
    for (const volume_probe_s& v : volumes) {
        if (v.partition_number != where.partition_number) {
            continue;
        }
        if (v.start_offset != where.start_offset || v.length != where.length) {
            return volume_name(where) + " was moved or resized since it was listed";
        }
        if (!where.fs_uuid.empty() && v.fs_uuid != where.fs_uuid) {
            return volume_name(where) +
                   " now holds another file system than the one listed (its identifier differs)";
        }
        return {};
    }
    return volume_name(where) + " is no longer there";
}

}  // namespace

std::shared_ptr<block_source_c> open_disk_checked(const location_s& where, std::string& why,
                                                  disk_probe_s* now) {
    why.clear();
    if (where.disk_path.empty() || where.disk_size == 0) {
        why = quoted(where.disk_path) + " was not found in a listing of the disks";
        return nullptr;
    }
    // Cleared so that a failed open reports only an errno the open itself set.
    errno = 0;
    std::shared_ptr<block_source_c> disk = platform().open_read(where.disk_path);
    if (!disk) {
        why = quoted(where.disk_path) + " is gone or cannot be opened" +
              (errno != 0 ? std::string(" (") + std::strerror(errno) + ")" : std::string());
        return nullptr;
    }
    disk_probe_s seen;
    why = difference(where, *disk, seen);
    // Filled even when the medium is refused, so a caller can show what is there now.
    if (now) {
        *now = seen;
    }
    if (!why.empty()) {
        return nullptr;
    }
    return disk;
}

std::unique_ptr<block_source_c> open_checked(const location_s& where, std::string& why) {
    std::shared_ptr<block_source_c> disk = open_disk_checked(where, why);
    if (!disk) {
        return nullptr;
    }
    // The checked disk handle is handed to the slice together with the volume's listed offset and
    // length.
    return std::make_unique<slice_source_c>(std::move(disk), where.start_offset, where.length);
}

int check_location(const location_s& where, std::string& why) {
    return open_disk_checked(where, why) ? 0 : -1;
}

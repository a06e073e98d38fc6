#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/block_source.h"

// The geometry fields the disk list and the sector layer use, as a disk reports them.
struct disk_geometry_s {
    int64_t cylinders = 0;
    uint32_t media_type = 0;
    uint32_t tracks_per_cylinder = 0;
    uint32_t sectors_per_track = 0;
    uint32_t bytes_per_sector = 0;
};

// One whole disk (or disk image) as the platform sees it.
struct disk_probe_s {
    std::string path;   // device node (/dev/sda) or absolute image path
    uint64_t size = 0;  // true size in bytes
    disk_geometry_s geometry;
    bool is_image = false;
    // False for a device this user may not open (raw disks need root): its size then comes
    // from the system's device list and its geometry is all zero.
    bool readable = true;
    // What tells this medium from another one later found at the same path; "" when the
    // system gives none. The serial: the hardware's, the file behind a loop device, or the
    // image file itself. The table id: the partition table's identifier (MBR disk signature,
    // GPT disk GUID).
    std::string serial;
    std::string table_id;
};

// One volume: a partition, or a file system that fills a whole disk or image.
struct volume_probe_s {
    std::string device_name;  // device node, or "IMAGE@N" for partition N of an image
    std::string volume_path;  // opaque, stable across runs; resolves back to disk + extent
    std::string label;
    std::string file_system;  // "NTFS", "FAT32", "FAT", "exFAT", other names in capitals, or ""
    std::string root_path;    // first mount point, else the device name
    uint64_t total_bytes = 0;
    uint64_t free_bytes = 0;
    bool free_known = false;       // free_bytes holds only for a mounted file system
    int32_t partition_number = 0;  // 0: file system on the whole disk
    // Position of its disk in the listing that found it, for display only: a disk attached
    // or removed shifts it, so it never finds the disk again (disk_path does).
    int32_t disk_number = -1;
    uint64_t start_offset = 0;  // byte offset on the disk
    uint64_t length = 0;        // bytes
    // The disk that holds it as the same listing saw it (disk_probe_s), and the file
    // system's own identifier ("" when it has none).
    std::string disk_path;
    uint64_t disk_size = 0;
    std::string disk_serial;
    std::string table_id;
    std::string fs_uuid;
    bool readable = true;  // false when its disk cannot be opened by this user
};

// Where a volume lies, and what its disk held when it was listed: enough to read it again
// and to tell first that its path still leads to the same medium (see medium_check.h).
struct location_s {
    std::string disk_path;
    int32_t disk_number = -1;  // for display only, as in volume_probe_s
    int32_t partition_number = 0;
    uint64_t start_offset = 0;
    uint64_t length = 0;
    bool whole_disk = false;
    uint64_t disk_size = 0;  // 0: not taken from a listing, so it cannot be checked or read
    std::string disk_serial;
    std::string table_id;
    std::string fs_uuid;  // of the volume; unused for a whole disk
};

// The location of a listed volume, or of a whole listed disk.
location_s location_of(const volume_probe_s& volume);
location_s location_of(const disk_probe_s& disk);

// The operating-system side of disk access. One Linux implementation; tests install fakes.
class platform_backend_c {
public:
    virtual ~platform_backend_c() = default;

    // Whole disks in their listing order, images given with add_image after the real ones.
    // 0, or -1 when the system's disks cannot be listed at all (out then holds the images).
    virtual int disk_paths(std::vector<std::string>& out) = 0;
    // Size and geometry of one disk. 0 on success (a device that exists but that this user
    // may not open is answered with readable = false), -1 when it is not there.
    virtual int query_disk(const std::string& path, disk_probe_s& out) = 0;
    // The volumes on one listed disk. disk_number is its position in the list.
    virtual std::vector<volume_probe_s> volumes_of(const disk_probe_s& disk,
                                                   int32_t disk_number) = 0;
    // Opens a disk, image or any readable file read-only; nullptr on failure.
    virtual std::unique_ptr<block_source_c> open_read(const std::string& path) = 0;
    // Describes the disk behind `opened` (what open_read gave for `path`) as a listing would,
    // from that very handle: its probe and its volumes. 0, or -1 when this backend cannot
    // describe it (then only its size can be compared with a listing).
    virtual int describe(block_source_c& opened, const std::string& path, disk_probe_s& disk,
                         std::vector<volume_probe_s>& volumes) {
        (void)opened;
        (void)path;
        (void)disk;
        (void)volumes;
        return -1;
    }
};

// The backend in use (the Linux one unless a test installed another).
platform_backend_c& platform();
// Installs `backend` (nullptr restores the Linux one). For tests.
void set_platform(std::unique_ptr<platform_backend_c> backend);

// Disk images given on the command line: each is one more disk after the real ones.
// Returns 0, or -1 when the path is not a readable regular file.
int add_image(const std::string& path);
const std::vector<std::string>& image_paths();
void clear_images();

// One listing of the machine's disks and of their volumes, taken together. A command or a
// page action takes one and finds everything it needs in it: two listings may disagree,
// since disks come and go (a USB stick, a loop device attached by another program).
struct disk_listing_s {
    int status = 0;  // -1 when the system's disks could not be listed (images still are)
    std::vector<disk_probe_s> disks;      // those that answer query_disk, in listing order
    std::vector<volume_probe_s> volumes;  // every volume of those disks, disk by disk
};
disk_listing_s take_listing();

// The disks, or the volumes, of a listing taken now. `status` (optional) gets -1 when the
// system's disks could not be listed at all.
std::vector<disk_probe_s> list_disks(int* status = nullptr);
std::vector<volume_probe_s> list_volumes(int* status = nullptr);

// Natural order of device names: sda < sdb < sdaa, nvme0n1 < nvme1n1 < nvme10n1.
bool natural_name_less(const std::string& a, const std::string& b);

// Resolves a volume path (as list_volumes gives it, with or without one trailing slash),
// a disk or image path (an image not yet added is added), or a partition device node, in a
// listing taken now. 0 on success, -1 when unknown.
int resolve_location(const std::string& path, location_s& out);
// Opens a listed location as a source that starts at the volume's first byte, after
// checking that its path still holds the medium that was listed (open_checked, in
// medium_check.h, also says why not). nullptr when it cannot be opened or was replaced.
std::unique_ptr<block_source_c> open_location(const location_s& where);
// resolve_location, then open_location.
std::unique_ptr<block_source_c> open_volume(const std::string& path);

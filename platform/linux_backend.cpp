#include "platform/linux_backend.h"

#include <blkid/blkid.h>
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/hdreg.h>
#include <linux/loop.h>
#include <linux/major.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/file_source.h"

namespace {

constexpr uint32_t default_heads = 255;
constexpr uint32_t default_sectors_per_track = 63;
constexpr uint32_t image_sector_size = 512;
constexpr uint32_t media_removable = 11;  // the geometry's media-type codes
constexpr uint32_t media_fixed = 12;
constexpr uint64_t blkid_sector = 512;  // libblkid gives partition extents in 512-byte units
constexpr uint64_t sysfs_sector = 512;  // so does sysfs, whatever the device's sector size

std::string read_sys_text(const std::string& path) {
    std::ifstream in(path);
    std::string text;
    std::getline(in, text);
    return text;
}

bool ends_with(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

bool starts_with(const std::string& text, const std::string& head) {
    return text.rfind(head, 0) == 0;
}

// Block devices that cannot hold a user's volume: RAM disks, optical drives, unbacked
// loop devices and loop devices that carry read-only package images.
bool listable_block_device(const std::string& name) {
    for (const char* skip : {"ram", "zram", "sr"}) {
        if (starts_with(name, skip)) {
            return false;
        }
    }
    if (starts_with(name, "loop")) {
        std::string backing = read_sys_text("/sys/block/" + name + "/loop/backing_file");
        if (backing.empty() || ends_with(backing, ".snap") || ends_with(backing, ".squashfs")) {
            return false;
        }
    }
    std::string sectors = read_sys_text("/sys/block/" + name + "/size");
    return !sectors.empty() && sectors != "0";
}

// "\040" and friends in the mount table.
std::string unescape_mount_field(const std::string& field) {
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() &&
            std::isdigit(static_cast<unsigned char>(field[i + 1]))) {
            out += static_cast<char>(std::stoi(field.substr(i + 1, 3), nullptr, 8));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

struct mount_s {
    std::string point;
    std::string type;  // the kernel's file-system type name
};

// First mount of the device with number `dev`; an empty point when it is not mounted.
mount_s first_mount(dev_t dev) {
    std::ifstream in("/proc/self/mountinfo");
    std::string line;
    std::string wanted = std::to_string(major(dev)) + ":" + std::to_string(minor(dev));
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string id, parent, numbers, root, mount_point;
        fields >> id >> parent >> numbers >> root >> mount_point;
        if (numbers != wanted) {
            continue;
        }
        mount_s mount{unescape_mount_field(mount_point), {}};
        // The optional fields end at a lone "-", followed by the file-system type.
        std::string field;
        while (fields >> field && field != "-") {
        }
        fields >> mount.type;
        return mount;
    }
    return {};
}

std::string file_system_name(const std::string& type, const std::string& version) {
    if (type == "ntfs") {
        return "NTFS";
    }
    if (type == "vfat") {
        return version == "FAT32" ? "FAT32" : "FAT";
    }
    if (type == "exfat") {
        return "exFAT";
    }
    std::string upper = type;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return upper;
}

struct fs_identity_s {
    std::string type;
    std::string label;
    std::string uuid;
};

fs_identity_s probe_file_system(int fd, uint64_t offset, uint64_t length) {
    fs_identity_s id;
    blkid_probe probe = blkid_new_probe();
    if (!probe) {
        return id;
    }
    if (blkid_probe_set_device(probe, fd, static_cast<blkid_loff_t>(offset),
                               static_cast<blkid_loff_t>(length)) == 0) {
        blkid_probe_enable_superblocks(probe, 1);
        blkid_probe_set_superblocks_flags(probe, BLKID_SUBLKS_TYPE | BLKID_SUBLKS_LABEL |
                                                     BLKID_SUBLKS_VERSION | BLKID_SUBLKS_UUID);
        blkid_probe_enable_partitions(probe, 0);
        if (blkid_do_safeprobe(probe) == 0) {
            const char* value = nullptr;
            std::string type, version;
            if (blkid_probe_lookup_value(probe, "TYPE", &value, nullptr) == 0) {
                type = value;
            }
            if (blkid_probe_lookup_value(probe, "VERSION", &value, nullptr) == 0) {
                version = value;
            }
            if (blkid_probe_lookup_value(probe, "LABEL", &value, nullptr) == 0) {
                id.label = value;
            }
            if (blkid_probe_lookup_value(probe, "UUID", &value, nullptr) == 0) {
                id.uuid = value;
            }
            id.type = type.empty() ? std::string() : file_system_name(type, version);
        }
    }
    blkid_free_probe(probe);
    return id;
}

struct part_extent_s {
    int32_t number;
    uint64_t start;
    uint64_t length;
};

struct table_probe_s {
    std::string id;  // the table's identifier, "" when there is no table or it has none
    std::vector<part_extent_s> parts;
};

// Partitions of the table at the start of the device; extended containers left out.
table_probe_s probe_partitions(int fd, uint64_t size) {
    table_probe_s table;
    blkid_probe probe = blkid_new_probe();
    if (!probe) {
        return table;
    }
    if (blkid_probe_set_device(probe, fd, 0, static_cast<blkid_loff_t>(size)) == 0) {
        blkid_probe_enable_superblocks(probe, 0);
        blkid_probe_enable_partitions(probe, 1);
        blkid_partlist list = blkid_probe_get_partitions(probe);
        int count = list ? blkid_partlist_numof_partitions(list) : 0;
        if (blkid_parttable root = list ? blkid_partlist_get_table(list) : nullptr) {
            const char* id = blkid_parttable_get_id(root);
            table.id = id ? id : "";
        }
        for (int i = 0; i < count; ++i) {
            blkid_partition part = blkid_partlist_get_partition(list, i);
            if (!part || blkid_partition_is_extended(part)) {
                continue;
            }
            blkid_loff_t start = blkid_partition_get_start(part);
            blkid_loff_t length = blkid_partition_get_size(part);
            if (start < 0 || length <= 0) {
                continue;
            }
            table.parts.push_back({blkid_partition_get_partno(part),
                                   static_cast<uint64_t>(start) * blkid_sector,
                                   static_cast<uint64_t>(length) * blkid_sector});
        }
    }
    blkid_free_probe(probe);
    return table;
}

// The kernel's device node for partition `number` of disk `disk_node`, or "".
std::string partition_node(const std::string& disk_node, int32_t number) {
    std::string name = disk_node.substr(disk_node.rfind('/') + 1);
    std::string dir = "/sys/block/" + name;
    DIR* folder = opendir(dir.c_str());
    if (!folder) {
        return {};
    }
    std::string node;
    while (dirent* entry = readdir(folder)) {
        std::string child = entry->d_name;
        if (!starts_with(child, name)) {
            continue;
        }
        if (read_sys_text(dir + "/" + child + "/partition") == std::to_string(number)) {
            node = "/dev/" + child;
            break;
        }
    }
    closedir(folder);
    return node;
}

// What tells the medium open at `fd` from another one later put at the same path: for an
// image its file, for a loop device the file behind it, else the hardware's serial as udev
// or sysfs give it. "" when there is none.
std::string medium_serial(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        return {};
    }
    if (S_ISREG(st.st_mode)) {
        return "file " + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
    }
    if (!S_ISBLK(st.st_mode)) {
        return {};
    }
    if (major(st.st_rdev) == LOOP_MAJOR) {
        loop_info64 info{};
        if (ioctl(fd, LOOP_GET_STATUS64, &info) != 0) {
            return {};  // nothing attached
        }
        return "loop " + std::to_string(info.lo_device) + ":" + std::to_string(info.lo_inode) +
               "+" + std::to_string(info.lo_offset);
    }
    std::string numbers =
        std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev));
    std::ifstream udev("/run/udev/data/b" + numbers);
    std::string line;
    while (std::getline(udev, line)) {
        if (starts_with(line, "E:ID_SERIAL=")) {
            return line.substr(12);
        }
    }
    const std::string sys = "/sys/dev/block/" + numbers;
    for (const char* file : {"/device/serial", "/device/wwid", "/wwid", "/serial"}) {
        std::string text = read_sys_text(sys + file);
        if (!text.empty()) {
            return text;
        }
    }
    return {};
}

// Size, geometry and serial of the disk or image open as `source`.
void probe_disk(file_source_c& source, const std::string& path, disk_probe_s& out) {
    out = disk_probe_s{};
    out.path = path;
    out.size = source.size();
    out.is_image = !source.is_block_device();
    out.serial = medium_serial(source.fd());
    disk_geometry_s& g = out.geometry;
    g.bytes_per_sector = image_sector_size;
    g.tracks_per_cylinder = default_heads;
    g.sectors_per_track = default_sectors_per_track;
    g.media_type = media_fixed;
    if (source.is_block_device()) {
        int logical = 0;
        if (ioctl(source.fd(), BLKSSZGET, &logical) == 0 && logical > 0) {
            g.bytes_per_sector = static_cast<uint32_t>(logical);
        }
        hd_geometry geo{};
        if (ioctl(source.fd(), HDIO_GETGEO, &geo) == 0 && geo.heads > 0 && geo.sectors > 0) {
            g.tracks_per_cylinder = geo.heads;
            g.sectors_per_track = geo.sectors;
        }
        std::string name = path.substr(path.rfind('/') + 1);
        if (read_sys_text("/sys/block/" + name + "/removable") == "1") {
            g.media_type = media_removable;
        }
    }
    // Always computed: the kernel's cylinder field is only 16 bits wide.
    uint64_t per_cylinder =
        uint64_t{g.bytes_per_sector} * g.tracks_per_cylinder * g.sectors_per_track;
    g.cylinders = static_cast<int64_t>(out.size / per_cylinder);
}

void fill_mount_and_sizes(volume_probe_s& volume, const std::string& node) {
    volume.root_path = volume.device_name;
    volume.total_bytes = volume.length;
    volume.free_bytes = 0;
    volume.free_known = false;
    struct stat st {};
    if (node.empty() || stat(node.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) {
        return;
    }
    std::string mount_point = first_mount(st.st_rdev).point;
    if (mount_point.empty()) {
        return;
    }
    volume.root_path = mount_point;
    struct statvfs fs {};
    if (statvfs(mount_point.c_str(), &fs) == 0) {
        volume.total_bytes = static_cast<uint64_t>(fs.f_blocks) * fs.f_frsize;
        volume.free_bytes = static_cast<uint64_t>(fs.f_bfree) * fs.f_frsize;
        volume.free_known = true;
    }
}

// The sysfs folder of a block device node ("/sys/dev/block/MAJ:MIN"), or "" when `node` is
// not a block device.
std::string sysfs_folder(const std::string& node) {
    struct stat st {};
    if (stat(node.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) {
        return {};
    }
    return "/sys/dev/block/" + std::to_string(major(st.st_rdev)) + ":" +
           std::to_string(minor(st.st_rdev));
}

// A number from a sysfs file, or 0.
uint64_t read_sys_number(const std::string& path) {
    std::string text = read_sys_text(path);
    return std::strtoull(text.c_str(), nullptr, 10);
}

// The file-system name of a mounted volume from its kernel type; "" when the type does not
// tell (a FUSE mount).
std::string mounted_file_system(const std::string& node) {
    struct stat st {};
    if (stat(node.c_str(), &st) != 0) {
        return {};
    }
    std::string type = first_mount(st.st_rdev).type;
    if (type == "ntfs3") {
        return "NTFS";
    }
    if (type.empty() || type.rfind("fuse", 0) == 0) {
        return {};
    }
    return file_system_name(type, {});
}

// The volumes of a disk this user may not open, from what the kernel tells everyone: the
// partitions' extents and, for mounted ones, their mount point, type and sizes. No label:
// that would need the disk's bytes.
std::vector<volume_probe_s> unreadable_volumes(const disk_probe_s& disk, int32_t disk_number) {
    std::vector<volume_probe_s> volumes;
    std::string folder = sysfs_folder(disk.path);
    DIR* dir = folder.empty() ? nullptr : opendir(folder.c_str());
    std::vector<std::pair<int32_t, std::string>> parts;
    if (dir) {
        while (dirent* entry = readdir(dir)) {
            std::string child = entry->d_name;
            uint64_t number = read_sys_number(folder + "/" + child + "/partition");
            if (child[0] != '.' && number > 0 && number <= INT32_MAX) {
                parts.emplace_back(static_cast<int32_t>(number), child);
            }
        }
        closedir(dir);
    }
    std::sort(parts.begin(), parts.end());
    auto add = [&](const std::string& node, int32_t number, uint64_t start, uint64_t length) {
        volume_probe_s v;
        v.device_name = node;
        v.volume_path = node;
        v.file_system = mounted_file_system(node);
        v.partition_number = number;
        v.disk_number = disk_number;
        v.start_offset = start;
        v.length = length;
        v.readable = false;
        fill_mount_and_sizes(v, node);
        volumes.push_back(v);
    };
    if (parts.empty()) {
        add(disk.path, 0, 0, disk.size);
    }
    for (const auto& [number, child] : parts) {
        std::string base = folder + "/" + child;
        add("/dev/" + child, number, read_sys_number(base + "/start") * sysfs_sector,
            read_sys_number(base + "/size") * sysfs_sector);
    }
    return volumes;
}

}  // namespace

int linux_backend_c::disk_paths(std::vector<std::string>& out) {
    out.clear();
    int status = 0;
    DIR* folder = opendir("/sys/block");
    if (folder) {
        std::vector<std::string> names;
        while (dirent* entry = readdir(folder)) {
            std::string name = entry->d_name;
            if (name[0] != '.' && listable_block_device(name)) {
                names.push_back(name);
            }
        }
        closedir(folder);
        std::sort(names.begin(), names.end(), natural_name_less);
        for (const std::string& name : names) {
            out.push_back("/dev/" + name);
        }
    } else {
        status = -1;
    }
    for (const std::string& image : image_paths()) {
        out.push_back(image);
    }
    return status;
}

int linux_backend_c::query_disk(const std::string& path, disk_probe_s& out) {
    std::unique_ptr<file_source_c> source = file_source_c::open(path);
    if (!source && (errno == EACCES || errno == EPERM) && geteuid() != 0) {
        // A raw disk that needs root: listed so the user learns why it cannot be read. (When
        // even root may not open it, the system keeps it away from us: not listed.)
        std::string folder = sysfs_folder(path);
        uint64_t size = folder.empty() ? 0 : read_sys_number(folder + "/size") * sysfs_sector;
        if (size == 0) {
            return -1;
        }
        out = disk_probe_s{};
        out.path = path;
        out.size = size;
        out.readable = false;
        return 0;
    }
    if (!source || source->size() == 0) {
        return -1;
    }
    probe_disk(*source, path, out);
    out.table_id = probe_partitions(source->fd(), source->size()).id;
    return 0;
}

namespace {

// The volumes of the disk open as `source`, each with the disk's identity as this one
// descriptor shows it, so that a record never mixes two media.
std::vector<volume_probe_s> probe_volumes(file_source_c& source, const std::string& path,
                                          int32_t disk_number, disk_probe_s& disk) {
    std::vector<volume_probe_s> volumes;
    int fd = source.fd();
    probe_disk(source, path, disk);
    table_probe_s table = probe_partitions(fd, source.size());
    disk.table_id = table.id;
    auto with_disk = [&disk, disk_number](volume_probe_s v) {
        v.disk_number = disk_number;
        v.disk_path = disk.path;
        v.disk_size = disk.size;
        v.disk_serial = disk.serial;
        v.table_id = disk.table_id;
        return v;
    };
    if (table.parts.empty()) {
        // No table: the whole disk or image is one volume, even with no file system left
        // (a wiped card is still worth a deep scan).
        fs_identity_s id = probe_file_system(fd, 0, source.size());
        volume_probe_s v;
        v.device_name = path;
        v.volume_path = path;
        v.label = id.label;
        v.file_system = id.type;
        v.fs_uuid = id.uuid;
        v.partition_number = 0;
        v.start_offset = 0;
        v.length = source.size();
        fill_mount_and_sizes(v, disk.is_image ? std::string() : path);
        volumes.push_back(with_disk(v));
        return volumes;
    }
    for (const part_extent_s& part : table.parts) {
        std::string node = disk.is_image ? std::string() : partition_node(path, part.number);
        fs_identity_s id = probe_file_system(fd, part.start, part.length);
        volume_probe_s v;
        v.device_name = node.empty() ? path + "@" + std::to_string(part.number) : node;
        v.volume_path = v.device_name;
        v.label = id.label;
        v.file_system = id.type;
        v.fs_uuid = id.uuid;
        v.partition_number = part.number;
        v.start_offset = part.start;
        v.length = part.length;
        fill_mount_and_sizes(v, node);
        volumes.push_back(with_disk(v));
    }
    return volumes;
}

}  // namespace

std::vector<volume_probe_s> linux_backend_c::volumes_of(const disk_probe_s& disk,
                                                        int32_t disk_number) {
    if (!disk.readable) {
        return unreadable_volumes(disk, disk_number);
    }
    std::unique_ptr<file_source_c> source = file_source_c::open(disk.path);
    if (!source) {
        return {};
    }
    disk_probe_s now;
    return probe_volumes(*source, disk.path, disk_number, now);
}

int linux_backend_c::describe(block_source_c& opened, const std::string& path, disk_probe_s& disk,
                              std::vector<volume_probe_s>& volumes) {
    auto* source = dynamic_cast<file_source_c*>(&opened);
    if (!source) {
        return -1;
    }
    volumes = probe_volumes(*source, path, -1, disk);
    return 0;
}

std::unique_ptr<block_source_c> linux_backend_c::open_read(const std::string& path) {
    return file_source_c::open(path);
}

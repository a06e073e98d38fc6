/*
 * Holds the process-wide backend and image list behind one mutex, and builds the listings the rest
 * of the code reads. take_listing asks the backend for disk paths, keeps the disks that answer
 * query_disk, then gathers each kept disk's volumes; list_disks and list_volumes each take a fresh
 * listing. resolve_location adds a named image first so the listing it takes includes it, then
 * tries the name as a disk before trying it as a volume, and open_volume passes the result to the
 * checked open.
 */
#include "platform/platform_backend.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <mutex>

#include "platform/linux_backend.h"
#include "platform/medium_check.h"
#include "platform/volume_lookup.h"

namespace {

std::mutex state_mutex;
std::unique_ptr<platform_backend_c> current_backend;
std::vector<std::string> images;

std::string absolute_path(const std::string& path) {
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved)) {
        return resolved;
    }
    return path;
}

bool is_regular_file(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

// Created on first use; after set_platform(nullptr) the next call creates a fresh Linux backend.
platform_backend_c& platform() {
    std::lock_guard lock(state_mutex);
    if (!current_backend) {
        current_backend = std::make_unique<linux_backend_c>();
    }
    return *current_backend;
}

void set_platform(std::unique_ptr<platform_backend_c> backend) {
    std::lock_guard lock(state_mutex);
    current_backend = std::move(backend);
}

int add_image(const std::string& path) {
    // Checked before locking; only a readable regular file is added.
    if (!is_regular_file(path) || access(path.c_str(), R_OK) != 0) {
        return -1;
    }
    std::string absolute = absolute_path(path);
    std::lock_guard lock(state_mutex);
    // Stored by its resolved absolute path, so two spellings of one file add it once.
    if (std::find(images.begin(), images.end(), absolute) == images.end()) {
        images.push_back(absolute);
    }
    return 0;
}

const std::vector<std::string>& image_paths() {
    return images;
}

void clear_images() {
    std::lock_guard lock(state_mutex);
    images.clear();
}

disk_listing_s take_listing() {
    disk_listing_s listing;
    std::vector<std::string> paths;
    listing.status = platform().disk_paths(paths);
    for (const std::string& path : paths) {
        disk_probe_s probe;
        if (platform().query_disk(path, probe) == 0) {
            listing.disks.push_back(probe);
        }
    }
    for (size_t i = 0; i < listing.disks.size(); ++i) {
        const disk_probe_s& disk = listing.disks[i];
        // The number passed is the disk's index among the disks that answered query_disk, not
        // among all paths returned.
        for (volume_probe_s& v : platform().volumes_of(disk, static_cast<int32_t>(i))) {
            // A backend that does not say which disk holds the volume: the one asked about.
            if (v.disk_path.empty()) {
                v.disk_path = disk.path;
                v.disk_size = disk.size;
                v.disk_serial = disk.serial;
                v.table_id = disk.table_id;
            }
            listing.volumes.push_back(std::move(v));
        }
    }
    return listing;
}

std::vector<disk_probe_s> list_disks(int* status) {
    disk_listing_s listing = take_listing();
    if (status) {
        *status = listing.status;
    }
    return std::move(listing.disks);
}

std::vector<volume_probe_s> list_volumes(int* status) {
    disk_listing_s listing = take_listing();
    if (status) {
        *status = listing.status;
    }
    return std::move(listing.volumes);
}

location_s location_of(const volume_probe_s& volume) {
    location_s where;
    where.disk_path = volume.disk_path;
    where.disk_number = volume.disk_number;
    where.partition_number = volume.partition_number;
    where.start_offset = volume.start_offset;
    where.length = volume.length;
    where.whole_disk = false;
    where.disk_size = volume.disk_size;
    where.disk_serial = volume.disk_serial;
    where.table_id = volume.table_id;
    where.fs_uuid = volume.fs_uuid;
    return where;
}

location_s location_of(const disk_probe_s& disk) {
    location_s where;
    where.disk_path = disk.path;
    where.partition_number = 0;
    where.start_offset = 0;
    where.length = disk.size;
    where.whole_disk = true;
    where.disk_size = disk.size;
    where.disk_serial = disk.serial;
    where.table_id = disk.table_id;
    return where;
}

int resolve_location(const std::string& given, location_s& out) {
    if (given.empty()) {
        return -1;
    }
    // Its result is ignored: a name that leads to no image leaves the images as they were, and the
    // lookup goes on.
    add_named_image(given);
    const disk_listing_s listing = take_listing();
    disk_probe_s disk;
    // A name that matches a listed disk gives the whole disk; only otherwise are volume paths and
    // device names tried.
    if (find_disk_named(listing, given, disk) == 0) {
        out = location_of(disk);
        // location_of(disk) leaves disk_number at -1, so it is set here from the disk's position
        // in this listing.
        for (size_t i = 0; i < listing.disks.size(); ++i) {
            if (listing.disks[i].path == disk.path) {
                out.disk_number = static_cast<int32_t>(i);
            }
        }
        return 0;
    }
    volume_probe_s volume;
    if (find_volume_named(listing, given, volume) != 0) {
        return -1;
    }
    out = location_of(volume);
    return 0;
}

std::unique_ptr<block_source_c> open_location(const location_s& where) {
    std::string why;
    // The reason for a refusal is dropped; callers that need it call open_checked.
    return open_checked(where, why);
}

std::unique_ptr<block_source_c> open_volume(const std::string& path) {
    location_s where;
    if (resolve_location(path, where) != 0) {
        return nullptr;
    }
    return open_location(where);
}

bool natural_name_less(const std::string& a, const std::string& b) {
    size_t i = 0;
    size_t j = 0;
    // Compares run by run: each step takes, from each string at i and j, the longest run of digits
    // or of non-digits.
    while (i < a.size() && j < b.size()) {
        // isdigit gives any non-zero value for a digit (2048 from glibc's table), not 1.
        auto is_digit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
        bool digit_a = is_digit(a[i]);
        bool digit_b = is_digit(b[j]);
        size_t end_a = i;
        size_t end_b = j;
        while (end_a < a.size() && is_digit(a[end_a]) == digit_a) {
            ++end_a;
        }
        while (end_b < b.size() && is_digit(b[end_b]) == digit_b) {
            ++end_b;
        }
        std::string run_a = a.substr(i, end_a - i);
        std::string run_b = b.substr(j, end_b - j);
        if (digit_a && digit_b) {
            // Compare numbers by value: strip leading zeros, then shorter is smaller.
            run_a.erase(0, std::min(run_a.find_first_not_of('0'), run_a.size() - 1));
            run_b.erase(0, std::min(run_b.find_first_not_of('0'), run_b.size() - 1));
        }
        // A digit run sorts before a non-digit run at the same step.
        if (digit_a != digit_b) {
            return digit_a;
        }
        // Letters as the kernel assigns them within one family: sdz < sdaa.
        bool same_family =
            run_a.size() >= 2 && run_b.size() >= 2 && run_a.compare(0, 2, run_b, 0, 2) == 0;
        // Example: nvme1n1 against nvme10n1 ties on "nvme", then the digit runs "1" and "10"
        // differ in length, so 1 sorts first; runs equal after stripping, like "01" and "1", tie
        // and the loop moves on.
        if ((digit_a || same_family) && run_a.size() != run_b.size()) {
            return run_a.size() < run_b.size();
        }
        if (run_a != run_b) {
            return run_a < run_b;
        }
        i = end_a;
        j = end_b;
    }
    // Reached only when every compared run tied; the string with less left is smaller, e.g. sda
    // before sda1.
    return a.size() - i < b.size() - j;
}

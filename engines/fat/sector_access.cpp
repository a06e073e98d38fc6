#include "engines/fat/sector_access.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/medium_check.h"
#include "platform/platform_backend.h"

volume_binding_s volume_bindings[volume_binding_count];

namespace {

using namespace std::chrono_literals;

constexpr uint16_t accepted_sector_size = 512;
constexpr uint32_t max_sectors_per_read = 255;

// Guards the drive table and the transfer buffer; every read holds it from seek to copy.
// Both are never destroyed: the detached watchdog still reads them while exit runs the
// static destructors.
std::timed_mutex& drive_mutex = *new std::timed_mutex;
std::vector<sector_drive_s>& drives = *new std::vector<sector_drive_s>;
std::atomic<uint32_t> drive_count{0};
uint8_t transfer_buffer[transfer_buffer_size];
std::once_flag watchdog_once;

// Drive state with the lock held: the query the watchdog and mounts rely on.
int query_locked(sector_drive_s& drive) {
    if (!drive.handle || !drive.handle->present()) {
        drive.status = drive_not_ready;
        return 0;
    }
    if (drive.sector_size != accepted_sector_size) {
        drive.status = drive_not_ready;
        return 0;
    }
    drive.sector_count = drive.handle->size() / drive.sector_size;
    drive.status = access(drive.path.c_str(), W_OK) == 0 ? 0 : drive_write_protected;
    return 1;
}

// The slot of the drive at `path`, or -1. Slots are found by path and keep their index for
// the life of the process: disks come and go between listings, so a position in one listing
// may be another disk in the next.
int64_t slot_of_locked(const std::string& path) {
    for (size_t n = 0; n < drives.size(); ++n) {
        if (drives[n].path == path) {
            return static_cast<int64_t>(n);
        }
    }
    return -1;
}

// The slot a volume is bound to; a reopen leaves its checked handle alone, so that a scan
// never goes on reading whatever was put at that path since.
int64_t bound_slot = -1;

// Whether opening the drives lists them on standard error (a diagnostic, asked for).
std::atomic<bool> listing_wanted{false};

// One line of the drive listing: "Disk# 0 <== /dev/sdb (1907MB, 512 bytes * … sectors)".
void list_drive(int64_t n, const sector_drive_s& drive, bool ready) {
    if (!ready) {
        std::fprintf(stderr, "Disk# %lld <== %s (Not Ready)\n", static_cast<long long>(n),
                     drive.path.c_str());
        return;
    }
    std::fprintf(
        stderr, "Disk# %lld <== %s (%lluMB, %u bytes * %llu sectors)\n", static_cast<long long>(n),
        drive.path.c_str(),
        static_cast<unsigned long long>(drive.sector_size * drive.sector_count / 1024 / 1024),
        drive.sector_size, static_cast<unsigned long long>(drive.sector_count));
}

// Opens every listed disk with the lock held. The listing goes to stderr, and only when
// asked for: stdout belongs to the command-line program's output.
uint32_t open_locked() {
    const bool listing = listing_wanted.load();
    std::vector<disk_probe_s> disks = list_disks();
    std::vector<bool> listed(drives.size(), false);
    for (const disk_probe_s& disk : disks) {
        int64_t n = slot_of_locked(disk.path);
        if (n < 0) {
            n = static_cast<int64_t>(drives.size());
            drives.emplace_back();
            listed.push_back(false);
            drives.back().path = disk.path;
        }
        listed[static_cast<size_t>(n)] = true;
        sector_drive_s& drive = drives[static_cast<size_t>(n)];
        if (n != bound_slot) {
            drive.handle = platform().open_read(disk.path);
            drive.sector_size = static_cast<uint16_t>(disk.geometry.bytes_per_sector);
        }
        const bool ready = query_locked(drive) != 0;
        if (listing) {
            list_drive(n, drive, ready);
        }
    }
    // Disks no longer listed keep their slot, empty, so that no index changes meaning.
    for (size_t n = 0; n < drives.size(); ++n) {
        if (!listed[n] && static_cast<int64_t>(n) != bound_slot &&
            drives[n].path.rfind("memory:", 0) != 0) {
            drives[n].handle.reset();
            drives[n].status = drive_not_ready;
        }
    }
    drive_count = static_cast<uint32_t>(drives.size());
    return drive_count;
}

// Marks a drive not ready as soon as its medium is gone, so that a scan ends instead of
// reading errors for every remaining sector.
void media_watchdog() {
    for (;;) {
        std::this_thread::sleep_for(100ms);
        for (uint32_t n = 0;; ++n) {
            std::this_thread::sleep_for(1ms);
            std::unique_lock lock(drive_mutex, std::defer_lock);
            if (!lock.try_lock_for(100ms)) {
                continue;
            }
            if (n >= drives.size()) {
                break;
            }
            sector_drive_s& drive = drives[n];
            if (drive.handle && !(drive.status & drive_not_ready) && !drive.handle->present()) {
                drive.status |= drive_not_ready;
            }
        }
    }
}

void start_watchdog() {
    std::call_once(watchdog_once, [] { std::thread(media_watchdog).detach(); });
}

}  // namespace

void set_sector_drive_listing(bool on) {
    listing_wanted.store(on);
}

uint32_t open_sector_drives() {
    uint32_t count;
    {
        std::lock_guard lock(drive_mutex);
        count = open_locked();
    }
    start_watchdog();
    return count;
}

uint32_t reopen_sector_drives() {
    return open_sector_drives();
}

uint32_t sector_drive_count() {
    return drive_count;
}

int query_drive(uint32_t drive) {
    std::lock_guard lock(drive_mutex);
    return drive < drives.size() ? query_locked(drives[drive]) : 0;
}

uint8_t drive_initialize(uint32_t drive) {
    std::unique_lock lock(drive_mutex, std::defer_lock);
    if (!lock.try_lock_for(5000ms)) {
        return drive_not_ready;
    }
    if (drive >= drives.size()) {
        return drive_not_ready;
    }
    query_locked(drives[drive]);
    return drives[drive].status;
}

uint8_t drive_status(uint32_t drive) {
    std::unique_lock lock(drive_mutex, std::defer_lock);
    if (!lock.try_lock_for(3000ms) || drive >= drives.size()) {
        return drive_not_ready;
    }
    return drives[drive].status;
}

uint64_t drive_sector_count(uint32_t drive) {
    std::unique_lock lock(drive_mutex, std::defer_lock);
    if (!lock.try_lock_for(3000ms) || drive >= drives.size()) {
        return 0;
    }
    return drives[drive].sector_count;
}

int read_sectors(uint32_t drive, void* buffer, uint64_t sector, uint32_t count) {
    std::unique_lock lock(drive_mutex, std::defer_lock);
    if (!lock.try_lock_for(3000ms)) {
        return sector_not_ready;
    }
    if (drive >= drives.size() || (drives[drive].status & drive_not_ready)) {
        return sector_not_ready;
    }
    sector_drive_s& d = drives[drive];
    uint64_t bytes = uint64_t{count} * d.sector_size;
    if (count == 0 || count > max_sectors_per_read || bytes > transfer_buffer_size) {
        return sector_bad_parameter;
    }
    if (sector > UINT64_MAX / d.sector_size) {
        return sector_read_error;
    }
    int64_t got = d.handle->read_at(sector * d.sector_size, transfer_buffer, bytes);
    if (got != static_cast<int64_t>(bytes)) {
        return sector_read_error;
    }
    std::memcpy(buffer, transfer_buffer, bytes);
    return sector_ok;
}

int locate_volume(const std::string& volume_path, uint32_t& partition_number, uint32_t& disk_number,
                  uint64_t& start_sector) {
    location_s where;
    if (resolve_location(volume_path, where) != 0) {
        return -1;
    }
    std::lock_guard lock(drive_mutex);
    int64_t slot = slot_of_locked(where.disk_path);
    if (slot < 0) {
        return -1;
    }
    partition_number = static_cast<uint32_t>(where.partition_number);
    disk_number = static_cast<uint32_t>(slot);
    start_sector = where.start_offset / accepted_sector_size;
    return 0;
}

int bind_location(const location_s& where, std::string& why) {
    // The handle the reader will use is the one checked against the listing, so the scan
    // reads the medium that was listed or nothing.
    disk_probe_s now;
    std::shared_ptr<block_source_c> disk = open_disk_checked(where, why, &now);
    if (!disk) {
        return -1;
    }
    {
        std::lock_guard lock(drive_mutex);
        int64_t slot = slot_of_locked(where.disk_path);
        if (slot < 0) {  // an image added, or a disk attached, after the drives were opened
            slot = static_cast<int64_t>(drives.size());
            drives.emplace_back();
            drives.back().path = where.disk_path;
            drive_count = static_cast<uint32_t>(drives.size());
        }
        sector_drive_s& drive = drives[static_cast<size_t>(slot)];
        drive.handle = std::move(disk);
        if (now.geometry.bytes_per_sector != 0) {
            drive.sector_size = static_cast<uint16_t>(now.geometry.bytes_per_sector);
        } else if (drive.sector_size == 0) {
            drive.sector_size = accepted_sector_size;
        }
        const bool ready = query_locked(drive) != 0;
        if (listing_wanted.load()) {
            list_drive(slot, drive, ready);
        }
        bound_slot = slot;
        volume_bindings[0] = volume_binding_s{static_cast<uint32_t>(slot),
                                              static_cast<uint32_t>(where.partition_number),
                                              where.start_offset / accepted_sector_size};
    }
    start_watchdog();
    return 0;
}

int bind_volume(const std::string& volume_path) {
    // A drive put in place by install_sector_drive is named "memory:N".
    if (volume_path.rfind("memory:", 0) == 0) {
        uint32_t slot = static_cast<uint32_t>(std::strtoul(volume_path.c_str() + 7, nullptr, 10));
        std::lock_guard lock(drive_mutex);
        if (slot >= drives.size() || drives[slot].path != volume_path) {
            return -1;
        }
        volume_bindings[0] = volume_binding_s{slot, 0, 0};
        bound_slot = slot;
        return 0;
    }
    location_s where;
    if (resolve_location(volume_path, where) != 0) {
        return -1;
    }
    std::string why;
    return bind_location(where, why);
}

std::string sector_drive_path(uint32_t drive) {
    std::lock_guard lock(drive_mutex);
    return drive < drives.size() ? drives[drive].path : std::string();
}

void install_sector_drive(uint32_t drive, std::shared_ptr<block_source_c> source,
                          uint16_t sector_size) {
    {
        std::lock_guard lock(drive_mutex);
        if (drives.size() <= drive) {
            drives.resize(drive + 1);
        }
        sector_drive_s& d = drives[drive];
        d.handle = std::move(source);
        d.path = "memory:" + std::to_string(drive);
        d.sector_size = sector_size;
        query_locked(d);
        drive_count = static_cast<uint32_t>(drives.size());
    }
    start_watchdog();
}

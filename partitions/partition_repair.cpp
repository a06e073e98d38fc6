/*
 * Runs the lost-partition search for one chosen disk on this thread, then lets the owner write a
 * new partition table from the finds. set_drive copies the disk and drops earlier finds. run()
 * opens it, gives progress_, stop_ and a found callback to search_partitions, and records the size
 * and first sector it read in searched_. write_partition_table belongs after a finished search and
 * passes the finds and that record to repair_partition_table. partitions_ and searched_ are shared
 * with the search thread under lock_, while progress, stop and status are atomics.
 */
#include "partitions/partition_repair.h"

#include <QMutexLocker>
#include <string>
#include <vector>

#include "partitions/partition_search.h"
#include "platform/medium_check.h"
#include "platform/platform_backend.h"

namespace {
// Disks that report another nonzero sector size are refused by write_partition_table.
constexpr uint32_t disk_sector_bytes = 512;
}  // namespace

partition_repair_c::partition_repair_c(QObject* parent) : QThread(parent) {
    qRegisterMetaType<partition_item_s>("partition_item_s");
}

partition_repair_c::~partition_repair_c() {
    // Stop first, then wait, so the search thread has ended before the members it uses are
    // destroyed.
    request_stop();
    wait();
}

void partition_repair_c::set_drive(const drive_item_s& drive) {
    // A running search reads drive_ and writes the members reset below, so the change is dropped
    // silently.
    if (isRunning()) {
        return;
    }
    drive_ = drive;
    // Finds of another disk must never reach this one's partition table.
    QMutexLocker locker(&lock_);
    searched_.reset();
    partitions_.clear();
    progress_.store(0.0);
    search_status_.store(0);
}

QList<partition_item_s> partition_repair_c::partitions() const {
    QMutexLocker locker(&lock_);
    return partitions_;
}

void partition_repair_c::request_stop() {
    if (isRunning()) {
        // While idle nothing is recorded, so a stop asked for before start() does not affect the
        // next search.
        stop_.store(true);
    }
}

void partition_repair_c::run() {
    {
        // Reset again here so a second run on the same drive starts from no finds and no stale
        // searched record.
        QMutexLocker locker(&lock_);
        partitions_.clear();
        searched_.reset();
    }
    progress_.store(0.0);
    search_status_.store(0);
    refusal_.clear();
    std::shared_ptr<block_source_c> disk;
    if (drive_ && !drive_->name.isEmpty()) {
        // Only the medium that was listed under this path is searched.
        disk = open_drive_item(*drive_, refusal_);
    } else {
        refusal_ = "no disk was chosen";
    }
    if (disk) {
        partition_search_hooks_s hooks;
        hooks.progress = &progress_;
        hooks.stop = &stop_;
        // Runs on the search thread for each find; the item is appended before the signal, so a
        // receiver calling partitions() already sees it.
        hooks.found = [this](const partition_item_s& item) {
            {
                QMutexLocker locker(&lock_);
                partitions_.append(item);
            }
            emit partition_found();
        };
        search_status_.store(search_partitions(*disk, hooks));
        // What the repair will compare, read through the same handle: the disk searched.
        searched_disk_s seen;
        seen.size = disk->size();
        // searched_ is set only when the whole first sector was read; otherwise it stays empty and
        // the repair is refused.
        if (read_exact(*disk, 0, seen.first_sector.data(), seen.first_sector.size()) == 0) {
            QMutexLocker locker(&lock_);
            searched_ = seen;
        }
    } else {
        search_status_.store(-1);
    }
    // Cleared as the search ends so a stop meant for this search does not end the next one at
    // once.
    stop_.store(false);
}

int partition_repair_c::write_partition_table() {
    last_repair_ = repair_report_s{};
    if (isRunning()) {
        last_repair_.message = "the search is still running";
        return -1;
    }
    if (!drive_ || drive_->name.isEmpty()) {
        last_repair_.message = "no disk was chosen";
        return -1;
    }
    // A reported size of 0 counts as unknown and is let through; 4096, for example, is refused
    // with that number in the message.
    if (drive_->geometry && drive_->geometry->bytes_per_sector != 0 &&
        drive_->geometry->bytes_per_sector != disk_sector_bytes) {
        // Table entries count the disk's own sectors; ours are 512 bytes.
        last_repair_.message = "the disk has " +
                               std::to_string(drive_->geometry->bytes_per_sector) +
                               "-byte sectors; only 512-byte sector disks can be repaired";
        return -1;
    }
    // Without a geometry the default chs_geometry_s is passed on.
    chs_geometry_s geometry;
    if (drive_->geometry) {
        geometry = usable_chs_geometry(drive_->geometry->tracks_per_cylinder,
                                       drive_->geometry->sectors_per_track);
    }
    std::optional<searched_disk_s> searched;
    {
        // Copied under the lock so the check and the repair use one consistent record.
        QMutexLocker locker(&lock_);
        searched = searched_;
    }
    if (!searched) {
        last_repair_.message = "the disk was not searched (or its first sector could not be read)";
        return -1;
    }
    // The path must still lead to the medium that was listed and searched; the size and the
    // first sector are compared again on the handle that writes.
    std::string why;
    // The path is checked before the repair opens the disk for writing.
    if (check_location(location_of(*drive_), why) != 0) {
        last_repair_.message = why + "; nothing was written";
        return -1;
    }
    QList<partition_item_s> found = partitions();
    std::vector<partition_item_s> list(found.begin(), found.end());
    return repair_partition_table(drive_->name.toStdString(), list, geometry, last_repair_,
                                  &*searched);
}

/*
 * Replaces a disk's first sector with a table built from found partitions, in a fixed order: open,
 * read sectors 0 and 1, confirm identity, build, back up, write and verify. Each step that fails
 * returns -1 with report.message set, and later steps are skipped.
 */
#include "partitions/partition_table_repair.h"

#include "partitions/disk_writer.h"
#include "partitions/partition_table.h"
#include "partitions/sector_backup.h"

int repair_partition_table(const std::string& disk_path, const std::vector<partition_item_s>& found,
                           const chs_geometry_s& geometry, repair_report_s& report,
                           const searched_disk_s* searched) {
    report = repair_report_s{};
    // An empty list is refused before the disk is even opened.
    if (found.empty()) {
        report.message = "no partition was found; an empty table would help nothing";
        return -1;
    }
    std::unique_ptr<disk_writer_c> disk = disk_writer_c::open(disk_path, report.message);
    if (!disk) {
        return -1;
    }
    partition_table_input_s input;
    input.found = found;
    // Integer division counts whole sectors only; a partial tail is dropped.
    input.disk_sectors = disk->size() / sizeof(sector_bytes_t);
    input.geometry = geometry;
    if (disk->read_sector(0, input.old_sector) != 0 ||
        disk->read_sector(1, input.next_sector) != 0) {
        report.message = "cannot read the first sectors of " + disk_path;
        return -1;
    }
    // Checked on the handle that writes, just before writing: the finds belong to this disk
    // only if it is still the one searched.
    if (searched &&
        (disk->size() != searched->size || input.old_sector != searched->first_sector)) {
        report.message = disk_path +
                         (disk->size() != searched->size
                              ? " is no longer the disk that was searched (its size changed)"
                              : " is no longer the disk that was searched (its first sector "
                                "changed)") +
                         "; nothing was written. Search it again";
        return -1;
    }
    sector_bytes_t fresh{};
    if (build_partition_sector(input, fresh, report.message) != 0) {
        return -1;
    }
    // The old sector must be saved first; if the backup fails, nothing is written.
    if (save_sector_backup(disk_path, input.old_sector, report.backup_path, report.message) != 0) {
        return -1;
    }
    if (disk->write_sector_verified(0, fresh, report.message) != 0) {
        return -1;
    }
    // Its result is ignored: a failure only leaves a warning in report.message while 0 is
    // returned.
    disk->reread_partition_table(report.message);  // a warning only: the table is written
    return 0;
}

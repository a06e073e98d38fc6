#pragma once

#include <string>
#include <vector>

#include "partitions/chs_address.h"
#include "partitions/partition_item.h"
#include "partitions/partition_table.h"

// What a repair did, for the user.
struct repair_report_s {
    std::string backup_path;  // the copy of the replaced sector; empty when none was made
    std::string message;      // why it failed, or a warning after success
};

// What the search saw of the disk it searched: the repair writes only that disk.
struct searched_disk_s {
    uint64_t size = 0;
    sector_bytes_t first_sector{};
};

// Writes a new first sector to `disk_path` from the found partitions: opens the disk
// exclusively, reads sectors 0 and 1, and (with `searched`) refuses unless the disk's size
// and first sector are still those the search saw. Then builds the new table (refusing GPT
// disks, empty and overfull tables), saves the old sector to a backup file, writes the new
// one, reads it back and compares, and asks the kernel to re-read the table. Returns 0 when
// the sector was written and verified (report.message may still hold a warning), -1
// otherwise; nothing is written unless the backup was saved.
int repair_partition_table(const std::string& disk_path, const std::vector<partition_item_s>& found,
                           const chs_geometry_s& geometry, repair_report_s& report,
                           const searched_disk_s* searched = nullptr);

/*
 * Keeps the process-wide disk list and turns each platform disk probe into a record. It also turns
 * a record back into a whole-disk location whose size, serial and table identifier let the open
 * confirm the medium before reading.
 */
#include "discovery/drive_item.h"

#include "platform/medium_check.h"

QList<drive_item_s> drive_list;

int enumerate_drives() {
    drive_list.clear();
    // The empty header row is added first, so the disks start at element 1.
    drive_list.append(drive_item_s{});
    // Every disk that answers is kept: Linux names have no numbered gaps to stop at.
    for (const disk_probe_s& disk : list_disks()) {
        drive_list.append(drive_item_from_probe(disk));
    }
    return 0;
}

drive_item_s drive_item_from_probe(const disk_probe_s& probe) {
    drive_item_s item;
    item.name = QString::fromStdString(probe.path);
    item.size = probe.size;
    item.geometry = probe.geometry;
    item.readable = probe.readable;
    item.serial = probe.serial;
    item.table_id = probe.table_id;
    return item;
}

location_s location_of(const drive_item_s& drive) {
    location_s where;
    where.disk_path = drive.name.toStdString();
    where.length = drive.size;
    where.whole_disk = true;
    where.disk_size = drive.size;
    where.disk_serial = drive.serial;
    where.table_id = drive.table_id;
    return where;
}

// Fails with `why` set, rather than opening another disk, when the path now holds a different
// medium.
std::shared_ptr<block_source_c> open_drive_item(const drive_item_s& drive, std::string& why) {
    return open_disk_checked(location_of(drive), why);
}

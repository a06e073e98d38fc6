#pragma once

#include <QList>
#include <QMetaType>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/platform_backend.h"

// One physical disk (or disk image). The first element of drive_list is an empty header row.
struct drive_item_s {
    QString name;  // device node or image path; empty only in the header row
    uint64_t size = 0;
    std::optional<disk_geometry_s> geometry;  // absent only in the header row
    // False for a raw disk this user may not open: listed with its size and a zero geometry
    // so the user learns that rights are needed. Tell the header row by its empty name.
    bool readable = true;
    // What told this medium apart when it was listed (disk_probe_s); "" when unknown.
    std::string serial;
    std::string table_id;
};
Q_DECLARE_METATYPE(drive_item_s)

// The record of one disk as the platform layer found it.
drive_item_s drive_item_from_probe(const disk_probe_s& probe);
// The whole disk of a record as a location (medium_check.h): its path, checked against the
// size, serial and table identifier the record holds.
location_s location_of(const drive_item_s& drive);
// Opens a record's disk for reading after that check. nullptr with `why` set when the path
// is gone or holds another medium now.
std::shared_ptr<block_source_c> open_drive_item(const drive_item_s& drive, std::string& why);

// Process-wide disk list; element 0 is the header row.
extern QList<drive_item_s> drive_list;

// Rebuilds drive_list from nothing. Always returns 0.
int enumerate_drives();

#pragma once

#include <QList>
#include <QMetaType>
#include <QString>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/block_source.h"
#include "platform/platform_backend.h"

// One volume the user can scan. The first element of volume_list is an empty header row.
struct volume_item_s {
    QString device_name;
    QString volume_path;
    QString label;
    QString file_system;
    QString root_path;
    uint64_t total_bytes = 0;
    uint64_t free_bytes = 0;
    bool free_known = false;  // only a mounted volume tells its free space
    int32_t partition_number = 0;
    int32_t disk_number = 0;  // for display only: a position in the listing that found it
    bool readable = true;     // false when its disk needs rights this user does not have
    // Where the volume lies and what its disk held when it was listed. Reading it checks that
    // its path still holds that medium; an empty location (disk_size 0) means a record made
    // from a path alone, which is looked up by that path when it is read.
    location_s location;
};
Q_DECLARE_METATYPE(volume_item_s)

// The record of one volume as the platform layer found it, location included.
volume_item_s volume_item_from_probe(const volume_probe_s& probe);

// Where a record's volume lies: its listed location, or for a record made from a path alone
// (volume_path, else device_name) what that path leads to in a listing taken now. 0, or -1
// with `why` set for the user.
int volume_location(const volume_item_s& volume, location_s& out, std::string& why);
// Opens a record's volume for reading after checking that its path still holds the medium
// that was listed (platform/medium_check.h). nullptr with `why` set when it is gone or was
// replaced: then nothing is read, and nothing else is tried in its place.
std::unique_ptr<block_source_c> open_volume_item(const volume_item_s& volume, std::string& why);
// The same check, keeping nothing open: for a page about to start work on a record it has
// kept for a while. 0, or -1 with `why` set.
int check_volume_item(const volume_item_s& volume, std::string& why);

// Process-wide volume list; element 0 is the header row.
extern QList<volume_item_s> volume_list;

// Rebuilds volume_list from nothing. 0 when the enumeration ran, -1 when it could not start
// (the list is then empty, without the header row).
int enumerate_volumes();

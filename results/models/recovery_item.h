#pragma once

#include <QMetaType>
#include <QString>
#include <cstdint>

#include "engines/file_condition.h"

// One found file as the file table lists it.
struct recovery_item_s {
    QString name;  // as found on the disk (for a deep-scan find "%08llu.%s")
    uint64_t size = 0;
    int64_t date1 = 0;      // seconds since 1970 UTC: last write (FAT) or modification (NTFS)
    int64_t date2 = 0;      // creation
    uint64_t entry_id = 0;  // the engine's id of the entry (a record index for the deep scan)
    uint32_t flags = 0;     // the engine's attribute or flag word, unchanged
    // How much of the file's data is still its own (unknown for deep-scan finds and folders).
    file_condition_s condition;
    bool check = false;  // ticked for recovery
};
Q_DECLARE_METATYPE(recovery_item_s)

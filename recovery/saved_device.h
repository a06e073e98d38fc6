#pragma once

#include <QList>
#include <QStringView>
#include <string>

#include "discovery/volume_item.h"
#include "platform/platform_backend.h"

// Whether two device paths name the same device: equal once one trailing '/' or '\' is
// dropped from each. A path that merely begins with the other is another device
// (/dev/sdb1 is not /dev/sdb10, and /dev/sdb is not its first partition).
bool same_device_path(QStringView a, QStringView b);

// The device a ".sav" result names, by its exact path: a volume path as listed, a disk, a
// disk image or a partition device node. 0 with `device` and `where` set; -1 when nothing
// here has that path (reading another device would give every file the wrong bytes).
int find_saved_device(const std::string& stored, std::string& device, location_s& where);

// Position in `volumes` of the volume whose volume_path is `device` (same_device_path), or
// -1. The first element of the process-wide volume_list, its header row, never matches.
qsizetype volume_index_of(const QList<volume_item_s>& volumes, QStringView device);

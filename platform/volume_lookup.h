#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform_backend.h"

// What a name given by the user (or saved in a file) means, looked up in ONE listing. A name
// is a path: a volume path or device name as the listing gives it (/dev/sdb1, IMAGE@N for
// partition N of an image), a disk's device node, or an image path (relative, or through a
// link: any spelling that leads to the same file). A trailing slash is ignored. A position
// in a list is never a name: positions shift as disks come and go.
//
// The command line and the window both resolve what the user picked this way, then read it
// through open_checked (medium_check.h) with the record found here.

// Adds the disk image that `name` leads to (IMAGE, or IMAGE@N) to the images listed after
// the disks, so that the next listing holds it. 0 when `name` led to a readable image file.
int add_named_image(const std::string& name);

// The disk (or image) `name` names itself. 0, or -1 when no listed disk has that path.
int find_disk_named(const disk_listing_s& listing, const std::string& name, disk_probe_s& out);
// The volume `name` names itself (its volume path or device name). 0, or -1.
int find_volume_named(const disk_listing_s& listing, const std::string& name, volume_probe_s& out);

enum class lookup_e {
    volume,             // `volume` is the one named
    unknown,            // no listed disk or volume has that name
    no_volume,          // the named disk holds no volume
    choose_partition,   // the named disk holds several volumes and no partition was given
    no_such_partition,  // the named disk has no volume with the partition number given
    other_partition,    // the named volume has another partition number than the one given
};

struct volume_lookup_s {
    lookup_e result = lookup_e::unknown;
    volume_probe_s volume;                // when result is volume or other_partition
    disk_probe_s disk;                    // the disk named or holding the volume named
    std::vector<volume_probe_s> choices;  // that disk's volumes, in listing order
};

// The volume `name` leads to: the volume it names, or the one volume of the disk it names,
// or (`partition` >= 0) the disk's volume with that partition number. Volumes of a disk are
// matched by the disk's path, never by disk_number.
volume_lookup_s look_up_volume(const disk_listing_s& listing, const std::string& name,
                               int32_t partition = -1);

// The disk `name` names, or the disk that holds the volume it names. 0, or -1.
int look_up_disk(const disk_listing_s& listing, const std::string& name, disk_probe_s& out);

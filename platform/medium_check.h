#pragma once

#include <memory>
#include <string>

#include "platform/block_source.h"
#include "platform/platform_backend.h"

// Reading a listed disk or volume again. Disks come and go while a list is on screen or a
// command runs: a USB stick is pulled and another one plugged in, a loop device is detached
// and the next image attached at the same node. So every open checks, on the very handle it
// will read through, that the path still holds what the listing saw: the size, and where
// the system gives them the serial, the partition table's identifier, the volume's extent in
// that table and its file system's identifier. A mismatch is refused with a reason for the
// user; nothing is read, and nothing else at that path or position is tried instead.

// The whole disk of `where`, checked. nullptr with `why` set when the path is gone, holds
// another medium, or `where` was not taken from a listing (disk_size 0). `now` (optional)
// gets the disk as the opened handle shows it (only path and size when the backend cannot
// describe it).
std::shared_ptr<block_source_c> open_disk_checked(const location_s& where, std::string& why,
                                                  disk_probe_s* now = nullptr);
// The volume of `where` (the whole disk for a whole-disk location), checked as above. The
// source starts at the volume's first byte.
std::unique_ptr<block_source_c> open_checked(const location_s& where, std::string& why);
// The same check, keeping nothing open. 0, or -1 with `why` set.
int check_location(const location_s& where, std::string& why);

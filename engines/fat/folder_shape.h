#pragma once

#include <cstdint>

#include "engines/fat/fat_volume.h"

// What one cluster looks like when read as part of a folder. A free cluster is only ever taken
// as a lost piece of a deleted folder when every one of its entries is well-formed: random
// data, text and the data of most files fail within the first few entries.
struct folder_shape_s {
    bool folder = false;      // well-formed entries only, and at least one short entry
    bool dot_pair = false;    // starts with "." naming this very cluster, then ".."
    bool full = false;        // no end-of-folder mark: the folder may go on in another cluster
    uint32_t dotdot = 0;      // the ".." entry's cluster when dot_pair (0: the root folder)
    uint32_t first_data = 0;  // lowest first cluster its entries name; 0 when none
    uint32_t last_data = 0;   // highest cluster its entries' data reach, laid in a row; 0: none
};

// Tests the cluster_bytes(volume) bytes of `cluster` at `bytes`.
folder_shape_s test_folder_shape(const fat_volume_s& volume, uint32_t cluster,
                                 const uint8_t* bytes);

inline uint32_t cluster_bytes(const fat_volume_s& volume) {
    return uint32_t(volume.sectors_per_cluster) * 512;
}

#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "libs/ntfs/ntfs_runlist.h"

class ntfs_volume_c;

// The volume's $Bitmap (one bit per cluster, set while the cluster is in use), read in pieces
// as they are asked for, with running counts so that a long run is counted at once.
class ntfs_cluster_bitmap_c {
public:
    // Reads the $Bitmap file's record. 0, or -1 when it cannot be read or makes no sense.
    int open(ntfs_volume_c& volume);
    // Clusters in use among `length` clusters from `lcn`. 0, or -1 on a read error or a range
    // outside the volume.
    int count_used(ntfs_volume_c& volume, uint64_t lcn, uint64_t length, uint64_t& used);

private:
    struct piece_s {
        std::vector<uint64_t> words;
        std::vector<uint32_t> before;  // bits set in the words before each word
    };
    const piece_s* piece(ntfs_volume_c& volume, uint64_t index);

    uint64_t total_clusters_ = 0;
    bool resident_ = false;
    std::vector<uint8_t> resident_bytes_;
    std::vector<ntfs_run_s> runs_;
    uint64_t data_size_ = 0;
    std::unordered_map<uint64_t, std::unique_ptr<piece_s>> pieces_;
};

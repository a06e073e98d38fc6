#pragma once

#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engines/fat/cluster_claims.h"
#include "engines/fat/folder_shape.h"

// What the FAT engine keeps during one scan to find the lost clusters of deleted folders: a
// deleted folder's chain is gone from the FAT, so only its first cluster is linked to it.
//
// 1. Continuation: when a deleted folder's cluster is full, the folder went on in a free
//    cluster that has the shape of folder entries but no "."/".." pair: the cluster right
//    after it, or the one right after the data of the files it lists (writers allocate the
//    folder's next cluster when its entries run out, after the data written so far).
// 2. Sweep: every free cluster that nothing found accounts for is tested once; runs of
//    folder-shaped clusters are lost pieces of folders. A run that starts with "."/".." is a
//    lost folder (its ".." names its parent); a run whose first file's data follows the data
//    of a folder that stopped full goes on that folder; the rest hang below `_orphaned`.
// The share of the progress bar that the walk of the folder tree fills when the sweep follows.
constexpr double lost_walk_share = 0.2;

struct lost_clusters_s {
    // A folder whose reading stopped at the end of a full cluster: it may go on elsewhere.
    struct open_end_s {
        uint32_t key = 0;      // the folder's record key (parent of its entries)
        uint32_t cluster = 0;  // its last cluster read
        uint32_t last_data = 0;
        uint8_t inside_deleted = 1;
        bool lost = false;    // that cluster was itself a lost one
        bool reread = false;  // read again to follow a link found later
    };
    // A run of consecutive folder-shaped clusters found by the sweep.
    struct run_s {
        uint32_t first = 0;
        uint32_t last = 0;
        bool dot_pair = false;
        uint32_t dotdot = 0;
        bool full_end = false;    // its last cluster has no end mark
        uint32_t first_data = 0;  // of its first cluster
        uint32_t last_data = 0;   // of its last cluster
    };
    struct counts_s {
        uint64_t tested = 0;     // clusters tested for the shape of folder entries
        uint64_t continued = 0;  // clusters taken as a deleted folder's continuation
        uint64_t runs = 0;       // lost runs found by the sweep
        uint64_t lost_folders = 0;
    };

    cluster_claims_c claims;
    // Shapes of the clusters tested before the sweep, so that none is tested twice.
    std::unordered_map<uint32_t, folder_shape_s> shapes;
    std::unordered_map<uint32_t, open_end_s> open_ends;  // by last cluster
    std::vector<uint32_t> open_end_order;                // the clusters, as met
    bool swept = false;
    std::vector<run_s> runs;                                 // ascending
    std::unordered_map<uint32_t, uint32_t> links;            // last cluster → next cluster
    std::unordered_set<uint32_t> unnamed_folders;            // lost folders named by cluster
    std::unordered_map<uint32_t, uint32_t> dotdot_of;        // lost folder → its ".." cluster
    std::unordered_map<uint32_t, uint32_t> entry_parent_of;  // where its own entry was found
    std::vector<uint8_t> buffer;                             // one read of clusters
    counts_s counts;

    // The run that holds `cluster`, or nullptr.
    const run_s* run_of(uint32_t cluster) const;
};

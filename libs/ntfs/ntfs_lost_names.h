#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "libs/ntfs/ntfs_library.h"
#include "libs/ntfs/ntfs_name_candidate.h"
#include "libs/ntfs/ntfs_record_state.h"

class ntfs_volume_c;

// How many names each place gave, for the scan's report.
struct ntfs_lost_name_counts_s {
    uint64_t lost = 0;            // deleted records without a name of their own
    uint64_t from_extension = 0;  // named from a freed extension record
    uint64_t from_index_entry = 0;
    uint64_t from_index_key = 0;
    uint64_t reused = 0;  // entries only an index still names
};

// Names for deleted records that lost their $FILE_NAME (ntfs-3g, for one, removes the name
// of a file with an attribute list when deleting it, and the extension record that held it
// is freed). The walk hands in the nameless records and the freed extension records; once
// every record was read, resolve() looks, in this order, at (a) the freed extension records
// whose base reference names a lost record, (b) the removed entries in the folders' $I30
// indexes. A candidate names a record only when its reference (or, for a bare index key,
// its creation time) and its kind agree with the record, and its parent is the folder
// that holds it.
class ntfs_lost_names_c {
public:
    // A deleted base record without a name: `entry` filled but for name and parent.
    void add_lost(const ntfs_entry_s& entry, uint64_t created);
    // A freed extension record, fix-ups applied: keeps the $FILE_NAMEs it still holds,
    // among its attributes or right after its end marker.
    void add_extension(const uint8_t* record, uint32_t record_size, uint64_t number);

    // Matches the names to the lost records. `states` covers every record of the volume.
    // Once `stop` (when given) holds non-zero, no further folder's index is read.
    void resolve(ntfs_volume_c& volume, const std::vector<ntfs_record_state_s>& states,
                 const std::atomic<int32_t>* stop = nullptr);
    // After resolve: the entries to hand out (named or nameless lost folders, named lost
    // files, then the entries whose record was reused), in that order.
    const std::vector<ntfs_entry_s>& results() const { return results_; }
    const ntfs_lost_name_counts_s& counts() const { return counts_; }

private:
    struct lost_s {
        ntfs_entry_s entry;
        uint64_t created = 0;
        bool named = false;
        ntfs_name_candidate_s name;
    };
    void offer(lost_s& lost, ntfs_name_candidate_s& candidate);
    void look_in_indexes(ntfs_volume_c& volume, const std::vector<ntfs_record_state_s>& states,
                         const std::atomic<int32_t>* stop);

    std::vector<lost_s> lost_;
    std::vector<ntfs_name_candidate_s> extension_names_;
    std::vector<ntfs_entry_s> results_;
    std::vector<ntfs_name_candidate_s> reused_;  // names whose record holds another file now
    ntfs_lost_name_counts_s counts_;
};

// The record a $FILE_NAME's parent reference still names, or ntfs_orphan_parent.
uint64_t resolve_reference(const std::vector<ntfs_record_state_s>& states, uint64_t reference);

#include "engines/orphan_adoption.h"

#include <gtest/gtest.h>

#include <unordered_map>

#include "engines/file_record.h"
#include "engines/ntfs_recovery.h"

namespace {

using map_t = std::unordered_map<uint64_t, file_record_s<ntfs_entry_s>>;
constexpr uint64_t root = 5;

void add(map_t& records, uint64_t id, uint64_t parent) {
    records[id].entry.entry_id = id;
    records[id].entry.parent_id = parent;
}

// Every chain ends at the root, directly or through the orphans' folder, within the map's
// size; and no record is left marked.
void expect_all_reach_the_root(const map_t& records) {
    for (const auto& [id, record] : records) {
        EXPECT_FALSE(record.has_found);
        uint64_t at = id;
        size_t steps = 0;
        while (at != root && at != ntfs_orphaned_id && steps <= records.size()) {
            at = records.at(at).entry.parent_id;
            ++steps;
        }
        EXPECT_TRUE(at == root || at == ntfs_orphaned_id) << "from " << id;
    }
}

TEST(orphan_adoption, broken_chains_and_loops_hang_below_the_orphans) {
    map_t records;
    add(records, root, root);
    add(records, 40, root);  // a whole chain: 42 → 41 → 40 → root
    add(records, 41, 40);
    add(records, 42, 41);
    add(records, 50, 999);  // the top of a chain whose folder is missing
    add(records, 51, 50);
    add(records, 60, 60);  // a record that is its own parent
    add(records, 30, 10);  // a loop 30 → 10 → 20 → 30, and a record hanging into it
    add(records, 10, 20);
    add(records, 20, 30);
    add(records, 70, 20);
    // A loop of 200 records, longer than a path is searched in place, with a tail of 100.
    for (uint64_t i = 0; i < 200; ++i) {
        add(records, 1000 + i, 1000 + (i + 1) % 200);
    }
    for (uint64_t i = 0; i < 100; ++i) {
        add(records, 2000 + i, i == 0 ? 1150 : 2000 + i - 1);
    }
    // A chain of 300 to a missing folder.
    for (uint64_t i = 0; i < 300; ++i) {
        add(records, 3000 + i, i == 299 ? 888 : 3000 + i + 1);
    }

    EXPECT_TRUE(adopt_orphans(records, root, ntfs_orphaned_id));
    EXPECT_EQ(records.at(root).entry.parent_id, root);
    EXPECT_EQ(records.at(40).entry.parent_id, root);
    EXPECT_EQ(records.at(42).entry.parent_id, 41u);
    EXPECT_EQ(records.at(50).entry.parent_id, ntfs_orphaned_id);
    EXPECT_EQ(records.at(51).entry.parent_id, 50u);
    EXPECT_EQ(records.at(60).entry.parent_id, ntfs_orphaned_id);
    EXPECT_EQ(records.at(10).entry.parent_id, ntfs_orphaned_id);  // the loop's lowest
    EXPECT_EQ(records.at(30).entry.parent_id, 10u);
    EXPECT_EQ(records.at(70).entry.parent_id, 20u);
    EXPECT_EQ(records.at(1000).entry.parent_id, ntfs_orphaned_id);
    EXPECT_EQ(records.at(1199).entry.parent_id, 1000u);
    EXPECT_EQ(records.at(2000).entry.parent_id, 1150u);
    EXPECT_EQ(records.at(3299).entry.parent_id, ntfs_orphaned_id);
    EXPECT_EQ(records.at(3000).entry.parent_id, 3001u);
    expect_all_reach_the_root(records);

    // Nothing to do the second time.
    EXPECT_FALSE(adopt_orphans(records, root, ntfs_orphaned_id));
}

TEST(orphan_adoption, a_tree_that_reaches_the_root_is_left_alone) {
    map_t records;
    add(records, root, root);
    add(records, 7, root);
    add(records, 8, 7);
    EXPECT_FALSE(adopt_orphans(records, root, ntfs_orphaned_id));
    EXPECT_EQ(records.at(8).entry.parent_id, 7u);
    expect_all_reach_the_root(records);
    map_t empty;
    EXPECT_FALSE(adopt_orphans(empty, root, ntfs_orphaned_id));
}

}  // namespace

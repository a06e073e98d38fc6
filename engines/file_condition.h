#pragma once

#include <cstdint>

// What is left of a found file's data, judged during the scan from the volume's own record of
// which clusters are in use: a cluster taken by a live file since the deletion holds that
// file's bytes now.
enum class file_condition : uint8_t {
    unknown = 0,  // not judged: folders, live entries, deep-scan finds, a FAT that cannot be read
    intact = 1,   // none of its clusters is in use
    partly_overwritten = 2,
    overwritten = 3,  // FAT: its first cluster is in use; NTFS: all of its clusters, or its
                      // record belongs to another file now
};

struct file_condition_s {
    file_condition state = file_condition::unknown;
    uint64_t clusters = 0;  // the clusters its data lies (or, on FAT, is presumed to lie) in
    uint64_t in_use = 0;    // how many of them are in use now
};

// "intact", "partly overwritten", "overwritten" or "unknown".
const char* file_condition_name(file_condition state);
// Whether the written file is known to hold bytes that are not its own.
inline bool file_condition_damaged(file_condition state) {
    return state == file_condition::partly_overwritten || state == file_condition::overwritten;
}
// The share of its clusters in use, 0 to 1 (0 when it has none).
inline double file_condition_share(const file_condition_s& condition) {
    return condition.clusters == 0 ? 0.0 : double(condition.in_use) / double(condition.clusters);
}
// The condition of data in `clusters` clusters of which `in_use` are in use, `first_in_use`
// telling whether its first one is (a FAT file whose first cluster is taken starts with
// another file's data, and its name no longer leads to its own).
file_condition_s judge_file_condition(uint64_t clusters, uint64_t in_use, bool first_in_use);

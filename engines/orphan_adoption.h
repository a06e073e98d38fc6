#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <unordered_set>
#include <vector>

// Hangs every record of `records` (a map of file_record_s, keyed by entry_id) whose chain of
// parents misses `root_id` (a parent that is not in the map, or a loop) below the folder
// `orphaned_id`: the top of a broken chain, or the member of a loop with the lowest id, takes
// it as its parent; a record already below `orphaned_id` stays there. Adds nothing to the
// map. Returns whether any record was moved there.
// Linear in the records; uses their `has_found` while it runs and leaves it false.
template <typename map_t, typename id_t>
bool adopt_orphans(map_t& records, id_t root_id, id_t orphaned_id) {
    using record_t = typename map_t::mapped_type;
    // A walk's path is searched in place while short; a long one (a hostile chain) is kept
    // in a set as well.
    constexpr size_t short_path = 64;
    std::vector<record_t*> path;
    std::unordered_set<const record_t*> on_path;
    auto passed = [&](const record_t* r) {
        return path.size() <= short_path ? std::find(path.begin(), path.end(), r) != path.end()
                                         : on_path.count(r) != 0;
    };
    bool moved = false;
    // `has_found` marks the records whose chain is settled.
    for (auto& [id, first] : records) {
        if (id == root_id || first.has_found) {
            continue;
        }
        path.clear();
        on_path.clear();
        record_t* record = &first;
        while (true) {
            path.push_back(record);
            if (path.size() > short_path) {
                on_path.insert(path.size() == short_path + 1 ? path.begin() : path.end() - 1,
                               path.end());
            }
            const auto parent = record->entry.parent_id;
            if (parent == root_id || parent == orphaned_id) {
                break;
            }
            auto above = records.find(parent);
            if (above == records.end()) {
                record->entry.parent_id = orphaned_id;
                moved = true;
                break;
            }
            record_t* next = &above->second;
            if (next->has_found) {
                break;  // joins a chain settled before
            }
            if (passed(next)) {
                // A loop: from `next` to the end of the path.
                auto start = std::find(path.begin(), path.end(), next);
                record_t* cut =
                    *std::min_element(start, path.end(), [](const record_t* a, const record_t* b) {
                        return a->entry.entry_id < b->entry.entry_id;
                    });
                cut->entry.parent_id = orphaned_id;
                moved = true;
                break;
            }
            record = next;
        }
        for (record_t* settled : path) {
            settled->has_found = true;
        }
    }
    for (auto& [id, record] : records) {
        record.has_found = false;
    }
    return moved;
}

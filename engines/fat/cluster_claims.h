#pragma once

#include <cstdint>
#include <map>
#include <vector>

// The clusters that found entries already account for (a deleted file's data laid in a row,
// a folder's clusters), kept as disjoint ranges: a file of a million clusters costs one range,
// not a million marks.
class cluster_claims_c {
public:
    struct range_s {
        uint32_t first = 0;
        uint32_t last = 0;  // inclusive
    };

    // Claims first .. last (inclusive; nothing when last < first). O(log n) amortised.
    void claim(uint32_t first, uint32_t last);
    bool claimed(uint32_t cluster) const;
    void clear() { ranges_.clear(); }
    // The ranges in ascending order, for a sweep that walks the clusters in order.
    std::vector<range_s> sorted() const;

private:
    std::map<uint32_t, uint32_t> ranges_;  // first → last, disjoint and not touching
};

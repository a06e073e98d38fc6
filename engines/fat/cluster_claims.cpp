#include "engines/fat/cluster_claims.h"

#include <algorithm>

void cluster_claims_c::claim(uint32_t first, uint32_t last) {
    if (last < first) {
        return;
    }
    // Merge with a range that starts before and reaches `first` (or touches it).
    auto at = ranges_.upper_bound(first);
    if (at != ranges_.begin()) {
        auto before = std::prev(at);
        if (before->second == UINT32_MAX || before->second + 1 >= first) {
            if (before->second >= last) {
                return;
            }
            first = before->first;
            at = ranges_.erase(before);
        }
    }
    // Swallow every range that starts inside (or right after) the new one.
    while (at != ranges_.end() && (last == UINT32_MAX || at->first <= last + 1)) {
        last = std::max(last, at->second);
        at = ranges_.erase(at);
    }
    ranges_.emplace_hint(at, first, last);
}

bool cluster_claims_c::claimed(uint32_t cluster) const {
    auto at = ranges_.upper_bound(cluster);
    if (at == ranges_.begin()) {
        return false;
    }
    return std::prev(at)->second >= cluster;
}

std::vector<cluster_claims_c::range_s> cluster_claims_c::sorted() const {
    std::vector<range_s> out;
    out.reserve(ranges_.size());
    for (const auto& [first, last] : ranges_) {
        out.push_back({first, last});
    }
    return out;
}

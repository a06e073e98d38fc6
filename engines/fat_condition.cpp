// The FAT engine's judgement of what is left of each deleted file: the FAT entries of the
// clusters its data is presumed to lie in (from its first cluster on, in a row, as
// recover_file reads them), read once for all files together.

#include <algorithm>
#include <bit>
#include <vector>

#include "engines/fat/cluster_claims.h"
#include "engines/fat/fat_volume.h"
#include "engines/fat_recovery.h"

namespace {

constexpr uint32_t fat_sector_bytes = 512;
// FAT entries read per call: 256 KiB of a FAT32 table.
constexpr uint32_t range_piece = 65536;

// Which clusters of the volume are in use, with a running count per 64 clusters so that the
// clusters in use in any range are counted at once (a FAT with hostile sizes may give
// 100,000s of files the whole volume each).
class cluster_use_c {
public:
    explicit cluster_use_c(uint32_t clusters)
        : bits_((uint64_t(clusters) + 63) / 64, 0), before_(bits_.size() + 1, 0) {}

    void mark(uint32_t cluster) { bits_[cluster / 64] |= uint64_t(1) << (cluster % 64); }
    void finish() {
        for (size_t i = 0; i < bits_.size(); ++i) {
            before_[i + 1] = before_[i] + uint32_t(std::popcount(bits_[i]));
        }
    }
    bool used(uint32_t cluster) const { return (bits_[cluster / 64] >> (cluster % 64)) & 1; }
    // Clusters in use in first .. last (inclusive).
    uint64_t count(uint32_t first, uint32_t last) const { return upto(last + 1ull) - upto(first); }

private:
    // In use below `end`.
    uint64_t upto(uint64_t end) const {
        const uint64_t word = end / 64;
        uint64_t n = before_[word];
        if (end % 64 != 0) {
            n += std::popcount(bits_[word] & ((uint64_t(1) << (end % 64)) - 1));
        }
        return n;
    }

    std::vector<uint64_t> bits_;
    std::vector<uint32_t> before_;
};

}  // namespace

bool fat_recovery_c::presumed_clusters(const fat_entry_s& entry, uint32_t& first, uint32_t& last) {
    const fat_volume_s& volume = reader_volume();
    const uint64_t cluster_bytes = uint64_t(volume.sectors_per_cluster) * fat_sector_bytes;
    if (cluster_bytes == 0 || entry.size == 0 || entry.entry_id < 2 ||
        entry.entry_id >= volume.fat_entries) {
        return false;
    }
    const uint64_t clusters = (uint64_t(entry.size) + cluster_bytes - 1) / cluster_bytes;
    // Clusters past the end of the volume hold nothing at all: reading them fails, which
    // recover_file reports on its own.
    first = entry.entry_id;
    last = uint32_t(std::min<uint64_t>(first + clusters - 1, volume.fat_entries - 1));
    return true;
}

void fat_recovery_c::judge_conditions() {
    fat_volume_s& volume = reader_volume();
    if (volume.fs_type == fat_type_none || volume.fat_entries <= 2) {
        return;
    }
    auto judged = [](const fat_record_s& record) {
        return !(record.entry.attr & fat_attr_folder) && (record.entry.attr & fat_attr_deleted);
    };
    // The clusters any deleted file is presumed to lie in, merged: each FAT piece is read
    // once however many files share it.
    cluster_claims_c wanted;
    for (auto& [key, record] : record_map_) {
        uint32_t first = 0;
        uint32_t last = 0;
        if (key == 0 || key == fat_orphaned_id || !judged(record)) {
            continue;
        }
        if (!presumed_clusters(record.entry, first, last)) {
            record.condition = judge_file_condition(0, 0, false);  // no data to lose
            continue;
        }
        wanted.claim(first, last);
    }
    const std::vector<cluster_claims_c::range_s> ranges = wanted.sorted();
    if (ranges.empty()) {
        return;
    }
    cluster_use_c use(volume.fat_entries);
    cluster_claims_c unreadable;
    std::vector<uint32_t> values(range_piece);
    for (const cluster_claims_c::range_s& range : ranges) {
        for (uint64_t at = range.first; at <= range.last && stop_.load() == 0;) {
            const uint32_t count = uint32_t(std::min<uint64_t>(range_piece, range.last - at + 1));
            if (read_fat_range(volume, uint32_t(at), count, values.data()) != fat_ok) {
                unreadable.claim(uint32_t(at), uint32_t(at + count - 1));
            } else {
                for (uint32_t i = 0; i < count; ++i) {
                    // Anything but a free mark: a live file's or folder's chain, its end, or
                    // a cluster marked bad.
                    if (values[i] != 0) {
                        use.mark(uint32_t(at + i));
                    }
                }
            }
            at += count;
        }
    }
    if (stop_.load() != 0) {
        return;  // stopped: what was not judged stays unknown
    }
    use.finish();
    const std::vector<cluster_claims_c::range_s> gaps = unreadable.sorted();
    for (auto& [key, record] : record_map_) {
        uint32_t first = 0;
        uint32_t last = 0;
        if (key == 0 || key == fat_orphaned_id || !judged(record) ||
            !presumed_clusters(record.entry, first, last)) {
            continue;
        }
        const bool touches_gap = std::any_of(gaps.begin(), gaps.end(), [&](const auto& gap) {
            return gap.first <= last && first <= gap.last;
        });
        if (touches_gap) {
            continue;  // its FAT could not be read: unknown
        }
        record.condition = judge_file_condition(uint64_t(last) - first + 1, use.count(first, last),
                                                use.used(first));
    }
}

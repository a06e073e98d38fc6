/*
 * Counts the clusters in use over a range of the volume from the $Bitmap stream. open must succeed
 * first: it checks that the unnamed data stream covers every cluster and keeps either its resident
 * bytes or its runs. count_used splits the range at piece boundaries and asks piece for each one.
 * piece reads a piece when it is first needed, caches it with prefix popcounts, and drops the
 * whole cache once max_pieces is reached.
 */
#include "libs/ntfs/ntfs_cluster_bitmap.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "libs/ntfs/ntfs_file_info.h"
#include "libs/ntfs/ntfs_volume.h"

namespace {

constexpr uint64_t bitmap_record = 6;
// Bytes of the bitmap per piece (half a million clusters), and how many pieces stay cached:
// a volume of many terabytes never has its whole bitmap in memory.
constexpr uint64_t piece_bytes = 64 * 1024;
constexpr size_t max_pieces = 256;
constexpr uint64_t piece_clusters = piece_bytes * 8;

}  // namespace

int ntfs_cluster_bitmap_c::open(ntfs_volume_c& volume) {
    std::vector<uint8_t> record;
    if (volume.read_record(bitmap_record, record) != 0) {
        return -1;
    }
    ntfs_file_info_s info;
    if (collect_file_info(volume, bitmap_record, record.data(), true, info) != 0 ||
        !info.data.present || info.data.encrypted || info.data.compressed) {
        return -1;
    }
    total_clusters_ = volume.boot().total_clusters;
    data_size_ = info.data.data_size;
    if (data_size_ * 8 < total_clusters_) {
        return -1;  // a bitmap that does not cover the volume
    }
    resident_ = info.data.resident;
    if (resident_) {
        resident_bytes_ = std::move(info.data.resident_bytes);
        resident_bytes_.resize(size_t(std::min<uint64_t>(data_size_, resident_bytes_.size())));
        if (resident_bytes_.size() * 8 < total_clusters_) {
            return -1;
        }
    } else if (!info.data.runs_ok) {
        return -1;
    }
    runs_ = std::move(info.data.runs);
    return 0;
}

const ntfs_cluster_bitmap_c::piece_s* ntfs_cluster_bitmap_c::piece(ntfs_volume_c& volume,
                                                                   uint64_t index) {
    auto found = pieces_.find(index);
    if (found != pieces_.end()) {
        return found->second.get();
    }
    const uint64_t offset = index * piece_bytes;
    // The last piece is shorter. For example, 1,000,000 clusters give (1,000,000 + 7) / 8 =
    // 125,000 bitmap bytes, so piece 1 reads 125,000 − 65,536 = 59,464 bytes.
    const uint64_t bytes = std::min<uint64_t>(piece_bytes, (total_clusters_ + 7) / 8 - offset);
    auto out = std::make_unique<piece_s>();
    out->words.assign(size_t((bytes + 7) / 8), 0);
    auto* into = reinterpret_cast<uint8_t*>(out->words.data());
    if (resident_) {
        std::memcpy(into, resident_bytes_.data() + offset, size_t(bytes));
    } else if (volume.read_stream(runs_, offset, into, size_t(bytes)) != 0) {
        return nullptr;
    }
    // Little-endian bytes make a little-endian word: bit n of the piece is bit n % 64 of
    // word n / 64 on the machines we build for.
    static_assert(std::endian::native == std::endian::little);
    // There is one entry more than there are words, so before[words.size()] is the piece's total
    // and below() can ask for the bit at the piece's very end.
    out->before.assign(out->words.size() + 1, 0);
    for (size_t i = 0; i < out->words.size(); ++i) {
        out->before[i + 1] = out->before[i] + uint32_t(std::popcount(out->words[i]));
    }
    // Clearing invalidates every pointer piece returned earlier, so count_used finishes with one
    // piece before it asks for the next.
    if (pieces_.size() >= max_pieces) {
        pieces_.clear();
    }
    return pieces_.emplace(index, std::move(out)).first->second.get();
}

int ntfs_cluster_bitmap_c::count_used(ntfs_volume_c& volume, uint64_t lcn, uint64_t length,
                                      uint64_t& used) {
    used = 0;
    // The check never forms lcn + length, so it cannot wrap.
    if (lcn > total_clusters_ || length > total_clusters_ - lcn) {
        return -1;
    }
    // Bits set below `bit` of a piece.
    auto below = [](const piece_s& p, uint64_t bit) -> uint64_t {
        const uint64_t word = bit / 64;
        uint64_t n = p.before[size_t(word)];
        // This is skipped on a word boundary, where word may equal words.size(). For bit 70, the
        // count is before[1] plus the popcount of the low six bits of word 1.
        if (bit % 64 != 0) {
            n += uint64_t(std::popcount(p.words[size_t(word)] & ((uint64_t(1) << (bit % 64)) - 1)));
        }
        return n;
    };
    for (uint64_t at = lcn, end = lcn + length; at < end;) {
        const uint64_t index = at / piece_clusters;
        const piece_s* p = piece(volume, index);
        if (p == nullptr) {
            return -1;
        }
        const uint64_t from = at - index * piece_clusters;
        // The bounds are local to the piece. For example, lcn 524,000 with length 1,000 counts
        // bits 524,000 to 524,288 of piece 0, then bits 0 to 712 of piece 1.
        const uint64_t to = std::min<uint64_t>(end - index * piece_clusters, piece_clusters);
        used += below(*p, to) - below(*p, from);
        at = index * piece_clusters + to;
    }
    return 0;
}

#include "libs/ntfs/ntfs_index_slack.h"

#include <algorithm>

#include "libs/ntfs/le_load.h"
#include "libs/ntfs/ntfs_file_info.h"
#include "libs/ntfs/ntfs_layout.h"
#include "libs/ntfs/ntfs_library.h"
#include "libs/ntfs/ntfs_record.h"
#include "libs/ntfs/ntfs_volume.h"

using namespace ntfs_layout;

namespace {

constexpr size_t entry_step = 8;
constexpr uint32_t default_block_size = 4096;
constexpr size_t max_extents = 256;
// Index blocks read at once: few reads for a folder, little memory for a hostile one.
constexpr uint64_t blocks_per_read = 16;

size_t align_up(size_t v) {
    return (v + entry_step - 1) & ~(entry_step - 1);
}

enum class entry_e {
    none,      // no whole entry header here: the key may stand on its own
    unwanted,  // a whole entry, turned down: its key is no bare key either
    kept,
};

// A whole index entry at `p` (at most `room` bytes), whose key names `folder` as its parent:
// its header agrees with its key to the byte, and its reference is one a record can have.
// Unless `none`, `length` is the entry's; `kept` fills `out`.
entry_e check_entry(const uint8_t* p, size_t room, uint64_t folder,
                    const ntfs_index_filter_s& filter, size_t& length_out,
                    ntfs_name_candidate_s& out) {
    if (room < ie_key + fn_name + 2) {
        return entry_e::none;
    }
    const uint32_t length = ld_u16(p + ie_length);
    const uint32_t key_length = ld_u16(p + ie_key_length);
    const uint32_t flags = ld_u32(p + ie_flags);
    if ((flags & ~(ie_flag_subnode | ie_flag_last)) != 0 || (flags & ie_flag_last) != 0) {
        return entry_e::none;
    }
    const uint32_t expected =
        uint32_t(align_up(ie_key + key_length)) + ((flags & ie_flag_subnode) ? 8 : 0);
    if (key_length < fn_name + 2 || length != expected || length > room) {
        return entry_e::none;
    }
    const uint64_t reference = ld_u64(p + ie_file_reference);
    if ((reference >> reference_sequence_shift) == 0 ||
        (reference & reference_number_mask) == folder) {
        return entry_e::none;
    }
    length_out = length;
    // Most entries behind the live ones are stale copies of live ones: the filter turns them
    // down before the name is looked at.
    if (!filter.entry_wanted(reference) ||
        check_file_name_value(p + ie_key, key_length, true, true, out) != 0) {
        return entry_e::unwanted;
    }
    out.reference = reference;
    out.holder = folder;
    out.source = ntfs_name_from_index_entry;
    return entry_e::kept;
}

// A bare key at `p` that names `folder` as its parent: what is left of an entry whose
// 16-byte header was overwritten (the end-of-node entry written over the last entry of a
// node when it was removed). 0 with `out` filled, else -1.
int check_key(const uint8_t* p, size_t room, uint64_t folder, const ntfs_index_filter_s& filter,
              ntfs_name_candidate_s& out) {
    if (room < fn_name + 2 ||
        !filter.key_wanted(ld_u64(p + fn_creation_time),
                           (ld_u32(p + fn_flags) & fn_flag_directory) != 0) ||
        check_file_name_value(p, room, false, true, out) != 0) {
        return -1;
    }
    out.reference = 0;
    out.holder = folder;
    out.source = ntfs_name_from_index_key;
    return 0;
}

// One extent of the $I30 allocation: where it starts and its mapping pairs.
struct extent_s {
    uint64_t lowest_vcn = 0;
    std::vector<uint8_t> pairs;
    uint64_t data_size = 0;  // from the first extent only
};

// What the search needs of a folder's $I30 index.
struct index_s {
    uint32_t block_size = default_block_size;
    std::vector<extent_s> extents;
    std::vector<uint8_t> bitmap;  // a set bit: the block is in use; empty when unknown
};

void take_index_attribute(const ntfs_attribute_s& a, index_s& index) {
    if (!is_i30(a)) {
        return;
    }
    uint32_t& block_size = index.block_size;
    std::vector<extent_s>& extents = index.extents;
    if (a.type == type_bitmap && !a.non_resident) {
        index.bitmap.assign(a.value, a.value + a.value_length);
    } else if (a.type == type_index_root && !a.non_resident && a.value_length >= ir_min_length) {
        const uint32_t size = ld_u32(a.value + ir_block_size);
        if (size >= indx_min_bytes && size <= indx_max_bytes && (size & (size - 1)) == 0) {
            block_size = size;
        }
    } else if (a.type == type_index_allocation && a.non_resident && extents.size() < max_extents) {
        extent_s e;
        e.lowest_vcn = a.lowest_vcn;
        e.pairs.assign(a.mapping_pairs, a.mapping_pairs + a.mapping_pairs_length);
        e.data_size = a.lowest_vcn == 0 ? a.data_size : 0;
        extents.push_back(std::move(e));
    }
}

// The $I30 block size and allocation extents of folder `folder`, from its record and from
// the extension records its attribute list names.
void gather_index(ntfs_volume_c& volume, uint64_t folder, const ntfs_record_s& parsed,
                  index_s& index) {
    const ntfs_attribute_s* list = nullptr;
    for (const ntfs_attribute_s& a : parsed.attributes) {
        if (a.type == type_attribute_list && list == nullptr) {
            list = &a;
        }
        take_index_attribute(a, index);
    }
    if (list == nullptr) {
        return;
    }
    const std::vector<uint8_t> bytes = read_attribute_list(volume, *list);
    std::vector<uint64_t> seen;
    std::vector<uint8_t> ext;
    ntfs_record_s ext_parsed;
    size_t pos = 0;
    while (pos + al_min_length <= bytes.size() && seen.size() < max_extents &&
           index.extents.size() < max_extents) {
        const uint8_t* e = bytes.data() + pos;
        const uint32_t length = ld_u16(e + al_length);
        if (length < al_min_length || length > bytes.size() - pos) {
            break;
        }
        pos += length;
        const uint32_t type = ld_u32(e + al_type);
        const uint64_t segment = ld_u64(e + al_segment_reference) & reference_number_mask;
        if ((type != type_index_root && type != type_index_allocation && type != type_bitmap) ||
            segment == folder || std::find(seen.begin(), seen.end(), segment) != seen.end()) {
            continue;
        }
        seen.push_back(segment);
        if (volume.read_record(segment, ext) != 0 ||
            parse_record(ext.data(), volume.record_size(), ext_parsed) != 0 ||
            (ext_parsed.base_reference & reference_number_mask) != folder) {
            continue;
        }
        for (const ntfs_attribute_s& a : ext_parsed.attributes) {
            take_index_attribute(a, index);
        }
    }
}

// The allocation's runs, extent after extent while they follow each other.
std::vector<ntfs_run_s> index_runs(ntfs_volume_c& volume, std::vector<extent_s>& extents,
                                   uint64_t& data_size) {
    std::sort(extents.begin(), extents.end(),
              [](const extent_s& a, const extent_s& b) { return a.lowest_vcn < b.lowest_vcn; });
    std::vector<ntfs_run_s> runs;
    data_size = 0;
    for (const extent_s& e : extents) {
        if (e.lowest_vcn != runs_end_vcn(runs)) {
            break;
        }
        if (e.lowest_vcn == 0) {
            data_size = e.data_size;
        }
        std::vector<ntfs_run_s> more;
        if (decode_runlist(e.pairs.data(), static_cast<uint32_t>(e.pairs.size()), e.lowest_vcn,
                           volume.boot().total_clusters, more) != 0) {
            break;
        }
        runs.insert(runs.end(), more.begin(), more.end());
    }
    return runs;
}

}  // namespace

void scan_index_bytes(const uint8_t* bytes, size_t begin, size_t end, uint64_t folder,
                      const ntfs_index_filter_s& filter, ntfs_index_budget_s& budget,
                      std::vector<ntfs_name_candidate_s>& entries,
                      std::vector<ntfs_name_candidate_s>& keys) {
    // Every name here names `folder` as its parent, so a key starts only where its first
    // eight bytes say so: one compare per step, then its entry header (if whole) before it.
    // A whole entry is stepped over at once: stale entries lie one after the other.
    ntfs_name_candidate_s c;
    size_t left = budget.candidates_left;
    size_t p = align_up(begin);
    while (p + 8 <= end && left > 0) {
        // The fast path: a step whose first eight bytes are no reference to `folder`.
        while ((ld_u64(bytes + p + fn_parent_reference) & reference_number_mask) != folder) {
            p += entry_step;
            if (p + 8 > end) {
                budget.candidates_left = left;
                return;
            }
        }
        size_t length = 0;
        const entry_e entry = p >= ie_key ? check_entry(bytes + p - ie_key, end - (p - ie_key),
                                                        folder, filter, length, c)
                                          : entry_e::none;
        // Past a whole entry, the next key may start right where it ends (never before the
        // next step).
        const size_t next =
            entry == entry_e::none ? p + entry_step : std::max(p + entry_step, p - ie_key + length);
        bool found = false;
        if (entry == entry_e::kept) {
            entries.push_back(std::move(c));
            found = true;
        } else if (entry == entry_e::none &&
                   check_key(bytes + p, end - p, folder, filter, c) == 0) {
            keys.push_back(std::move(c));
            found = true;
        }
        if (found) {
            c = ntfs_name_candidate_s{};
            --left;
        }
        p = next;
    }
    budget.candidates_left = left;
}

int scan_folder_index(ntfs_volume_c& volume, uint64_t folder, const ntfs_index_filter_s& filter,
                      ntfs_index_budget_s& budget, std::vector<ntfs_name_candidate_s>& entries,
                      std::vector<ntfs_name_candidate_s>& keys) {
    // Kept from folder to folder: every folder of the volume passes here.
    thread_local std::vector<uint8_t> record;
    thread_local ntfs_record_s parsed;
    thread_local std::vector<uint8_t> bytes;
    const uint32_t rs = volume.record_size();
    if (volume.read_record(folder, record) != 0 || parse_record(record.data(), rs, parsed) != 0) {
        return -1;
    }
    const uint32_t in_use = ld_u32(record.data() + rec_bytes_in_use);
    scan_index_bytes(record.data(), in_use, rs, folder, filter, budget, entries, keys);

    index_s index;
    gather_index(volume, folder, parsed, index);
    uint64_t data_size = 0;
    const std::vector<ntfs_run_s> runs = index_runs(volume, index.extents, data_size);
    const uint64_t stored = runs_end_vcn(runs) * volume.boot().cluster_size;
    const uint32_t block_size = index.block_size;
    const uint64_t blocks = std::min(data_size, stored) / block_size;
    for (uint64_t first = 0; first < blocks && budget.candidates_left > 0;
         first += blocks_per_read) {
        const uint64_t count = std::min(blocks_per_read, blocks - first);
        if (budget.bytes_left < count * block_size) {
            break;
        }
        budget.bytes_left -= count * block_size;
        bytes.resize(static_cast<size_t>(count * block_size));
        if (volume.read_stream(runs, first * block_size, bytes.data(), bytes.size()) != 0) {
            continue;
        }
        for (uint64_t i = 0; i < count; ++i) {
            uint8_t* block = bytes.data() + i * block_size;
            if (apply_fixups(block, block_size, "INDX") != 0) {
                continue;
            }
            // The entries in use are the folder's live names; what lies behind them was
            // removed. A block no longer in use is stale as a whole.
            const uint64_t at = first + i;
            const bool block_in_use = index.bitmap.empty() || at / 8 >= index.bitmap.size() ||
                                      (index.bitmap[at / 8] >> (at % 8)) & 1;
            size_t from = indx_index_header + ih_length;
            if (block_in_use) {
                from = std::max<size_t>(
                    from, indx_index_header +
                              size_t(ld_u32(block + indx_index_header + ih_index_length)));
            }
            scan_index_bytes(block, from, block_size, folder, filter, budget, entries, keys);
        }
    }
    return 0;
}

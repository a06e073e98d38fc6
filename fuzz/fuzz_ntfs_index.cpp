// What a folder's index and the freed records leave behind, on their own: the search for
// removed index entries and bare keys in an index block ("INDX", fix-ups applied) or in the
// unused end of a file record ("FILE"), and the $FILE_NAMEs a freed extension record still
// holds. The input is the folder's record number (8 bytes, little-endian), then the block.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "libs/ntfs/le_load.h"
#include "libs/ntfs/ntfs_index_slack.h"
#include "libs/ntfs/ntfs_layout.h"
#include "libs/ntfs/ntfs_lost_names.h"
#include "libs/ntfs/ntfs_record.h"

namespace {

using namespace ntfs_layout;

constexpr size_t folder_bytes = 8;

// The block size the bytes make: a power of two from 512 to 64 KiB.
uint32_t block_size_for(size_t len) {
    uint32_t size = indx_min_bytes;
    while (size < len && size < indx_max_bytes) {
        size *= 2;
    }
    return size;
}

// Every name the search keeps names `folder` and passed the checks: a name is never empty.
void check(const std::vector<ntfs_name_candidate_s>& found, uint64_t folder) {
    for (const ntfs_name_candidate_s& c : found) {
        if (c.name.empty() || c.holder != folder ||
            (c.parent_reference & reference_number_mask) != folder) {
            std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < folder_bytes + 4) {
        return 0;
    }
    const uint64_t folder = ld_u64(data) & reference_number_mask;
    data += folder_bytes;
    size -= folder_bytes;
    std::vector<uint8_t> block(block_size_for(size), 0);
    std::copy(data, data + std::min(size, block.size()), block.begin());

    ntfs_index_filter_s filter;
    filter.entry_wanted = [](uint64_t) { return true; };
    filter.key_wanted = [](uint64_t, bool) { return true; };
    ntfs_index_budget_s budget;
    budget.candidates_left = 1u << 16;
    std::vector<ntfs_name_candidate_s> entries;
    std::vector<ntfs_name_candidate_s> keys;
    const uint32_t n = static_cast<uint32_t>(block.size());
    size_t from = 0;
    if (std::memcmp(block.data(), "INDX", 4) == 0) {
        if (apply_fixups(block.data(), n, "INDX") == 0) {
            from = indx_index_header + ih_length;
        }
    } else if (std::memcmp(block.data(), "FILE", 4) == 0) {
        const uint32_t record_size = n < 1024 ? n : std::min<uint32_t>(n, 4096);
        if (apply_record_fixups(block.data(), record_size) == 0) {
            ntfs_lost_names_c lost;
            lost.add_extension(block.data(), record_size, folder);
            from = ld_u32(block.data() + rec_bytes_in_use);
        }
    }
    scan_index_bytes(block.data(), from, n, folder, filter, budget, entries, keys);
    check(entries, folder);
    check(keys, folder);
    return 0;
}

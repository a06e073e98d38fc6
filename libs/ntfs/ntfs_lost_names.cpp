/*
 * Names the deleted base records that lost their own $FILE_NAME, using what the volume still holds
 * elsewhere. During the walk, add_lost records each such record and add_extension gathers name
 * candidates from freed extension records. resolve is then called with header states covering
 * every record. It offers extension names first, then, for what is still nameless, names from the
 * slack of every folder's $I30 index: whole entries matched by reference and bare keys matched by
 * creation time. It turns the results into entries, including ones for index entries whose record
 * now holds another file, and finally clears its inputs.
 */
#include "libs/ntfs/ntfs_lost_names.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "libs/ntfs/le_load.h"
#include "libs/ntfs/ntfs_file_info.h"
#include "libs/ntfs/ntfs_index_slack.h"
#include "libs/ntfs/ntfs_layout.h"
#include "libs/ntfs/ntfs_record.h"
#include "libs/ntfs/ntfs_volume.h"

using namespace ntfs_layout;

namespace {

// One unit short of ntfs_entry_s::name, leaving room for the terminating zero.
constexpr size_t max_name_units = 259;
// More names than any volume leaves behind: a hostile one must not fill the memory.
constexpr size_t max_candidates = 1u << 20;
// Marks a creation time shared by two lost records in by_created; SIZE_MAX is never a valid index
// into lost_.
constexpr size_t no_lost = SIZE_MAX;

// Truncates longer names: a 300-unit name keeps its first 259 units, and name[259] becomes 0.
void put_name(const std::u16string& name, ntfs_entry_s& entry) {
    const size_t units = std::min(name.size(), max_name_units);
    std::copy(name.begin(), name.begin() + static_cast<ptrdiff_t>(units), entry.name);
    entry.name[units] = 0;
}

// True only for a slot whose header was read (state_valid) and whose sequence no longer matches
// the reference. An unreadable or out-of-range record is never counted as reused.
bool reused(const std::vector<ntfs_record_state_s>& states, uint64_t reference) {
    const uint64_t number = reference & reference_number_mask;
    return number < states.size() && (states[number].bits & state_valid) != 0 &&
           !reference_matches(states[number], reference);
}

}  // namespace

uint64_t resolve_reference(const std::vector<ntfs_record_state_s>& states, uint64_t reference) {
    const uint64_t number = reference & reference_number_mask;
    if (number >= states.size() || !reference_matches(states[number], reference)) {
        return ntfs_orphan_parent;
    }
    return number;
}

void ntfs_lost_names_c::add_lost(const ntfs_entry_s& entry, uint64_t created) {
    lost_s lost;
    lost.entry = entry;
    lost.created = created;
    lost_.push_back(std::move(lost));
}

// Skips the record once the cap is reached, when it does not parse, or when its base reference is
// zero, since then it is no extension record. Each kept candidate is tagged with the base
// reference it claims and with the extension record that held it.
void ntfs_lost_names_c::add_extension(const uint8_t* record, uint32_t record_size,
                                      uint64_t number) {
    ntfs_record_s parsed;
    if (extension_names_.size() >= max_candidates ||
        parse_record(record, record_size, parsed) != 0 ||
        (parsed.base_reference & reference_number_mask) == 0) {
        return;
    }
    auto keep = [&](ntfs_name_candidate_s& c) {
        c.reference = parsed.base_reference;
        c.holder = number;
        c.source = ntfs_name_from_extension;
        extension_names_.push_back(std::move(c));
    };
    ntfs_name_candidate_s c;
    for (const ntfs_attribute_s& a : parsed.attributes) {
        if (a.type == type_file_name && !a.non_resident &&
            check_file_name_value(a.value, a.value_length, true, true, c) == 0) {
            keep(c);
            // The candidate was moved from, so reset it before the next check fills it.
            c = ntfs_name_candidate_s{};
        }
    }
    // Removing an attribute moves the rest of the record over it: a $FILE_NAME that was the
    // record's last attribute stays whole past the end marker, which covers only its type
    // and length.
    for (uint32_t p = parsed.end_offset; p + attr_resident_min <= record_size; p += 8) {
        const uint8_t* a = record + p;
        // At end_offset the type field is the end marker that overwrote the name's type, so only
        // that position skips the type check. Every later 8-byte step must read as a $FILE_NAME.
        if (p != parsed.end_offset && ld_u32(a + attr_type) != type_file_name) {
            continue;
        }
        const uint32_t value_length = ld_u32(a + attr_value_length);
        // Accepts only a resident, unnamed attribute whose value starts right after its header and
        // fits in the record. The loop bound keeps record_size - p - attr_resident_min from
        // wrapping.
        if (a[attr_non_resident] != 0 || a[attr_name_length] != 0 ||
            ld_u16(a + attr_value_offset) != attr_resident_min ||
            value_length > record_size - p - attr_resident_min) {
            continue;
        }
        if (check_file_name_value(a + attr_resident_min, value_length, true, true, c) == 0) {
            keep(c);
            c = ntfs_name_candidate_s{};
        }
    }
}

// The first candidate is always taken; later ones replace it only when better_name prefers them.
void ntfs_lost_names_c::offer(lost_s& lost, ntfs_name_candidate_s& candidate) {
    if (!lost.named || better_name(candidate, lost.name)) {
        lost.name = std::move(candidate);
        lost.named = true;
    }
}

void ntfs_lost_names_c::look_in_indexes(ntfs_volume_c& volume,
                                        const std::vector<ntfs_record_state_s>& states,
                                        const std::atomic<int32_t>* stop) {
    // Only still-unnamed records are indexed here. For example, two lost records created at the
    // same time T leave by_created[T] = no_lost, so no bare key can name either.
    std::unordered_map<uint64_t, size_t> by_number;
    std::unordered_map<uint64_t, size_t> by_created;  // no_lost when two records share it
    for (size_t i = 0; i < lost_.size(); ++i) {
        if (lost_[i].named) {
            continue;
        }
        by_number.emplace(lost_[i].entry.entry_id, i);
        auto [at, added] = by_created.emplace(lost_[i].created, i);
        if (!added) {
            at->second = no_lost;
        }
    }
    auto is_dir = [this](size_t i) { return (lost_[i].entry.flags & ntfs_flag_folder) != 0; };
    ntfs_index_filter_s filter;
    // Keeps an entry that names a lost record whose sequence still matches, or one whose record
    // slot now holds another file (valid header, different sequence).
    filter.entry_wanted = [&](uint64_t reference) {
        const uint64_t number = reference & reference_number_mask;
        if (number >= states.size()) {
            return false;
        }
        const ntfs_record_state_s s = states[number];
        if ((s.bits & state_lost) != 0) {
            return by_number.count(number) != 0 && reference_matches(s, reference);
        }
        return (s.bits & state_valid) != 0 && !reference_matches(s, reference);  // reused
    };
    // A key is kept only for a unique creation time whose lost record is of the same kind (folder
    // or file).
    filter.key_wanted = [&](uint64_t created, bool dir) {
        auto at = by_created.find(created);
        return at != by_created.end() && at->second != no_lost && is_dir(at->second) == dir;
    };
    ntfs_index_budget_s budget;
    // The whole volume's size in bytes caps the index bytes read across all folders together.
    budget.bytes_left = volume.boot().total_clusters * volume.boot().cluster_size;
    budget.candidates_left = max_candidates;
    std::vector<ntfs_name_candidate_s> entries;
    std::vector<ntfs_name_candidate_s> keys;
    for (uint64_t folder = 0; folder < states.size(); ++folder) {
        // Checked once per folder, so a stop takes effect between folders, never inside one's
        // index.
        if (stop != nullptr && stop->load(std::memory_order_relaxed) != 0) {
            break;
        }
        if ((states[folder].bits & state_folder) != 0) {
            scan_folder_index(volume, folder, filter, budget, entries, keys);
        }
    }

    // Whole entries: the reference says which record; the parent must be the folder.
    std::unordered_map<uint64_t, size_t> reused_at;
    for (ntfs_name_candidate_s& c : entries) {
        if (resolve_reference(states, c.parent_reference) != c.holder) {
            continue;
        }
        // A lost record takes the name only if the entry's sequence still matches and both agree
        // on folder or file; a mismatch is dropped, not treated as reused.
        auto lost = by_number.find(c.reference & reference_number_mask);
        if (lost != by_number.end()) {
            if (reference_matches(states[lost->first], c.reference) &&
                is_dir(lost->second) == c.is_dir) {
                offer(lost_[lost->second], c);
            }
            continue;
        }
        if (!reused(states, c.reference)) {
            continue;
        }
        // Several stale copies of one entry: the newest stands.
        auto [at, added] = reused_at.emplace(c.reference, reused_.size());
        if (added) {
            reused_.push_back(std::move(c));
        } else if (better_name(c, reused_[at->second])) {
            reused_[at->second] = std::move(c);
        }
    }

    // Bare keys: the creation time says which record, and every key that names it must
    // come from one folder (names from several folders sharing a creation time are a copy
    // made with its times, not the record's own).
    std::unordered_map<size_t, uint64_t> key_folder;
    std::vector<size_t> named_by_key;
    for (ntfs_name_candidate_s& c : keys) {
        auto at = by_created.find(c.created);
        if (at == by_created.end() || at->second == no_lost || lost_[at->second].named ||
            resolve_reference(states, c.parent_reference) != c.holder) {
            continue;
        }
        // Two passes: the first notes which folder's keys named each lost record. For example,
        // keys from folders 40 and 77 naming the same record mark it ambiguous, and the second
        // pass then rejects every key for it.
        auto [folder, added] = key_folder.emplace(at->second, c.holder);
        if (!added && folder->second != c.holder) {
            folder->second = ntfs_orphan_parent;  // ambiguous
        }
    }
    std::unordered_map<size_t, ntfs_name_candidate_s> best;
    for (ntfs_name_candidate_s& c : keys) {
        auto at = by_created.find(c.created);
        if (at == by_created.end() || at->second == no_lost || lost_[at->second].named) {
            continue;
        }
        auto folder = key_folder.find(at->second);
        if (folder == key_folder.end() || folder->second != c.holder) {
            continue;
        }
        auto [kept, added] = best.emplace(at->second, c);
        if (!added && better_name(c, kept->second)) {
            kept->second = c;
        }
    }
    for (auto& [index, c] : best) {
        offer(lost_[index], c);
    }
}

// Results are rebuilt from scratch on each call; with no lost records they stay empty.
void ntfs_lost_names_c::resolve(ntfs_volume_c& volume,
                                const std::vector<ntfs_record_state_s>& states,
                                const std::atomic<int32_t>* stop) {
    results_.clear();
    reused_.clear();
    counts_ = ntfs_lost_name_counts_s{};
    counts_.lost = lost_.size();
    if (lost_.empty()) {
        return;
    }
    std::unordered_map<uint64_t, size_t> by_number;
    for (size_t i = 0; i < lost_.size(); ++i) {
        by_number.emplace(lost_[i].entry.entry_id, i);
    }
    // (a) Freed extension records of a lost record.
    for (ntfs_name_candidate_s& c : extension_names_) {
        const uint64_t number = c.reference & reference_number_mask;
        auto at = by_number.find(number);
        if (at == by_number.end() || !reference_matches(states[number], c.reference) ||
            ((lost_[at->second].entry.flags & ntfs_flag_folder) != 0) != c.is_dir) {
            continue;
        }
        const uint64_t parent = resolve_reference(states, c.parent_reference);
        // An orphan parent is still allowed; only a readable parent that is not a folder rules the
        // name out.
        if (parent != ntfs_orphan_parent && (states[parent].bits & state_folder) == 0) {
            continue;  // a parent that is no folder: not a name this record ever had
        }
        offer(lost_[at->second], c);
    }
    // Freed once used, since the index search below does not need them.
    extension_names_.clear();
    // (b) The folders' indexes, for what is still nameless.
    if (std::any_of(lost_.begin(), lost_.end(), [](const lost_s& l) { return !l.named; })) {
        look_in_indexes(volume, states, stop);
    }
    for (lost_s& lost : lost_) {
        ntfs_entry_s entry = lost.entry;
        if (lost.named) {
            put_name(lost.name.name, entry);
            // Becomes ntfs_orphan_parent when the named folder's record now holds another file.
            entry.parent_id = resolve_reference(states, lost.name.parent_reference);
            entry.name_source = lost.name.source;
            switch (lost.name.source) {
                case ntfs_name_from_extension:
                    ++counts_.from_extension;
                    break;
                case ntfs_name_from_index_entry:
                    ++counts_.from_index_entry;
                    break;
                // Only the index key source remains here.
                default:
                    ++counts_.from_index_key;
                    break;
            }
        } else if ((entry.flags & ntfs_flag_folder) != 0) {
            entry.name[0] = 0;
            entry.parent_id = ntfs_orphan_parent;
        } else {
            continue;  // a file known by nothing but its data: nothing to file it under
        }
        results_.push_back(entry);
    }
    counts_.reused = reused_.size();
    for (const ntfs_name_candidate_s& c : reused_) {
        ntfs_entry_s entry{};
        entry.entry_id = c.reference;
        // holder is the folder whose index held the stale entry, so that folder becomes the
        // parent.
        entry.parent_id = c.holder;
        entry.size = c.is_dir ? 0 : c.data_size;
        entry.date1 = file_time_to_unix(c.modified);
        entry.date2 = file_time_to_unix(c.created);
        entry.flags = (c.is_dir ? ntfs_flag_folder : ntfs_flag_file) | ntfs_flag_deleted |
                      ntfs_flag_record_reused;
        entry.name_source = ntfs_name_from_index_entry;
        put_name(c.name, entry);
        results_.push_back(entry);
    }
    // Inputs are dropped after use, so a second resolve call finds no lost records and returns
    // nothing.
    lost_.clear();
    reused_.clear();
}

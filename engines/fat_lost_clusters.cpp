// The FAT engine's search of the lost clusters of deleted folders (see fat_lost_clusters.h).
#include <algorithm>
#include <cstdio>

#include "engines/fat/fat_folder.h"
#include "engines/fat/fat_layout.h"
#include "engines/fat/fat_time.h"
#include "engines/fat/sector_access.h"
#include "engines/fat_recovery.h"

namespace {

// FAT values read per piece of the sweep.
constexpr uint32_t fat_piece_entries = 8192;
// Progress: the walk fills up to lost_walk_share, the sweep up to this, the reading of what
// the sweep found the rest.
constexpr double sweep_progress_end = 0.99;
constexpr unsigned long pause_sleep_ms = 100;

}  // namespace

const lost_clusters_s::run_s* lost_clusters_s::run_of(uint32_t cluster) const {
    auto after = std::upper_bound(runs.begin(), runs.end(), cluster,
                                  [](uint32_t c, const run_s& run) { return c < run.first; });
    if (after == runs.begin()) {
        return nullptr;
    }
    const run_s& run = *std::prev(after);
    return cluster <= run.last ? &run : nullptr;
}

bool fat_recovery_c::wait_while_paused() {
    while (pause_.load() != 0) {
        if (stop_.load() != 0) {
            return false;
        }
        msleep(pause_sleep_ms);
    }
    return stop_.load() == 0;
}

const folder_shape_s& fat_recovery_c::shape_of(uint32_t cluster) {
    auto [at, added] = lost_->shapes.try_emplace(cluster);
    if (added) {
        fat_volume_s& volume = reader_volume();
        lost_->buffer.resize(cluster_bytes(volume));
        if (read_clusters(volume, cluster, 1, lost_->buffer.data()) == fat_ok) {
            at->second = test_folder_shape(volume, cluster, lost_->buffer.data());
        }
        ++lost_->counts.tested;
    }
    return at->second;
}

void fat_recovery_c::note_claims(const fat_entry_s& entry) {
    if (!lost_) {
        return;
    }
    const fat_volume_s& volume = reader_volume();
    uint32_t first = entry.entry_id;
    if (first < 2 || first >= volume.fat_entries) {
        return;
    }
    uint64_t last = first;
    if (!(entry.attr & fat_attr_folder) && entry.size > 0) {
        last += (entry.size - 1) / cluster_bytes(volume);
    }
    lost_->claims.claim(first, uint32_t(std::min<uint64_t>(last, volume.fat_entries - 1)));
}

bool fat_recovery_c::takes_as_continuation(uint32_t cluster,
                                           const std::unordered_set<uint32_t>& listed) {
    fat_volume_s& volume = reader_volume();
    if (cluster < 2 || cluster >= volume.fat_entries || listed.count(cluster) != 0 ||
        lost_->claims.claimed(cluster) || read_fat_entry(volume, cluster) != 0) {
        return false;
    }
    // "." and ".." only ever start a folder.
    const folder_shape_s& shape = shape_of(cluster);
    return shape.folder && !shape.dot_pair;
}

uint32_t fat_recovery_c::next_after_free(const pending_folder_s& folder, uint32_t cluster,
                                         const std::unordered_set<uint32_t>& listed) {
    lost_clusters_s& lost = *lost_;
    const lost_clusters_s::run_s* run = nullptr;
    uint32_t last_data = 0;
    if (lost.swept) {
        // After the sweep, where a lost piece goes on is settled: the rest of its run, or
        // the run it was linked to.
        run = lost.run_of(cluster);
        if (run != nullptr && cluster < run->last) {
            return cluster + 1;
        }
        auto link = lost.links.find(cluster);
        if (link != lost.links.end() && listed.count(link->second) == 0) {
            ++lost.counts.continued;
            return link->second;
        }
        last_data = run != nullptr ? run->last_data : shape_of(cluster).last_data;
    } else {
        // The folder grew into the cluster after its last one, or into the one after the
        // data written until its entries ran out.
        last_data = shape_of(cluster).last_data;
        for (uint32_t candidate : {cluster + 1, last_data != 0 ? last_data + 1 : 0u}) {
            if (candidate != 0 && takes_as_continuation(candidate, listed)) {
                ++lost.counts.continued;
                return candidate;
            }
        }
    }
    lost_clusters_s::open_end_s end;
    end.key = folder.cluster;
    end.cluster = cluster;
    end.last_data = last_data;
    end.inside_deleted = folder.inside_deleted;
    if (lost.open_ends.try_emplace(cluster, end).second) {
        lost.open_end_order.push_back(cluster);
    }
    return 0;
}

void fat_recovery_c::sweep_free_clusters(const std::unordered_set<uint32_t>& listed) {
    lost_clusters_s& lost = *lost_;
    fat_volume_s& volume = reader_volume();
    const uint32_t size_of_cluster = cluster_bytes(volume);
    if (volume.fat_entries <= 2 || size_of_cluster == 0) {
        return;
    }
    // A volume may claim more clusters than its disk or image holds (a cut image): those
    // cannot be read, and trying each would take long.
    const uint64_t disk_sectors = drive_sector_count(volume.drive);
    uint64_t readable = disk_sectors > volume.data_start
                            ? (disk_sectors - volume.data_start) / volume.sectors_per_cluster + 2
                            : 2;
    const uint32_t clusters = uint32_t(std::min<uint64_t>(volume.fat_entries, readable));
    const uint32_t per_read = std::max<uint32_t>(1, transfer_buffer_size / size_of_cluster);
    const std::vector<cluster_claims_c::range_s> claimed = lost.claims.sorted();
    size_t claim_at = 0;
    std::vector<uint32_t> fat(fat_piece_entries);
    lost.buffer.resize(size_t(per_read) * size_of_cluster);
    std::vector<std::pair<uint32_t, folder_shape_s>> shaped;

    for (uint32_t piece = 2; piece < clusters;) {
        const uint32_t count = std::min(fat_piece_entries, clusters - piece);
        if (!wait_while_paused()) {
            return;
        }
        progress_.store(lost_walk_share + (sweep_progress_end - lost_walk_share) *
                                              double(piece - 2) / double(clusters - 2));
        if (read_fat_range(volume, piece, count, fat.data()) != fat_ok) {
            piece += count;  // a FAT sector that cannot be read: these clusters stay unknown
            continue;
        }
        // Free, not accounted for by anything found, not listed as a folder. Asked in
        // ascending order, so the claimed ranges are walked once.
        auto candidate = [&](uint32_t c) {
            if (fat[c - piece] != 0) {
                return false;
            }
            while (claim_at < claimed.size() && claimed[claim_at].last < c) {
                ++claim_at;
            }
            if (claim_at < claimed.size() && claimed[claim_at].first <= c) {
                return false;
            }
            return listed.count(c) == 0;
        };
        auto test = [&](uint32_t c, const uint8_t* bytes) {
            auto known = lost.shapes.find(c);
            folder_shape_s shape;
            if (known != lost.shapes.end()) {
                shape = known->second;
            } else if (bytes != nullptr) {
                shape = test_folder_shape(volume, c, bytes);
                ++lost.counts.tested;
            }
            if (shape.folder) {
                shaped.emplace_back(c, shape);
            }
        };
        for (uint32_t c = piece; c < piece + count;) {
            if (!candidate(c)) {
                ++c;
                continue;
            }
            uint32_t end = c + 1;
            while (end < piece + count && end - c < per_read && candidate(end)) {
                ++end;
            }
            if (!wait_while_paused()) {
                return;
            }
            if (read_clusters(volume, c, end - c, lost.buffer.data()) == fat_ok) {
                for (uint32_t x = c; x < end; ++x) {
                    test(x, lost.buffer.data() + size_t(x - c) * size_of_cluster);
                }
            } else {
                // One unreadable sector must not hide its neighbours.
                for (uint32_t x = c; x < end; ++x) {
                    bool read = read_clusters(volume, x, 1, lost.buffer.data()) == fat_ok;
                    test(x, read ? lost.buffer.data() : nullptr);
                }
            }
            c = end;
        }
        piece += count;
    }

    // Runs: a folder goes on from a full cluster into the next one, never past the 65,536
    // entries a folder may hold, and "." and ".." start a new one.
    const uint32_t max_run =
        std::max<uint32_t>(1, folder_max_entries * fat_entry_size / size_of_cluster);
    bool previous_full = false;
    for (const auto& [c, shape] : shaped) {
        if (!lost.runs.empty()) {
            lost_clusters_s::run_s& run = lost.runs.back();
            if (c == run.last + 1 && previous_full && !shape.dot_pair && c - run.first < max_run) {
                run.last = c;
                run.full_end = shape.full;
                run.last_data = shape.last_data;
                previous_full = shape.full;
                continue;
            }
        }
        lost_clusters_s::run_s run;
        run.first = run.last = c;
        run.dot_pair = shape.dot_pair;
        run.dotdot = shape.dotdot;
        run.full_end = shape.full;
        run.first_data = shape.first_data;
        run.last_data = shape.last_data;
        lost.runs.push_back(run);
        previous_full = shape.full;
    }
    lost.counts.runs = lost.runs.size();
}

void fat_recovery_c::link_runs(const std::unordered_set<uint32_t>& listed) {
    lost_clusters_s& lost = *lost_;
    lost.links.clear();
    // Where the data of each folder that stopped full ends: the next folder piece's first
    // file starts right after it, or the piece itself does.
    std::unordered_map<uint32_t, std::vector<uint32_t>> ends_by_next;
    auto add_end = [&](uint32_t cluster, uint32_t last_data) {
        if (last_data != 0 && last_data != UINT32_MAX) {
            ends_by_next[last_data + 1].push_back(cluster);
        }
    };
    for (uint32_t cluster : lost.open_end_order) {
        add_end(cluster, lost.open_ends.at(cluster).last_data);
    }
    for (const lost_clusters_s::run_s& run : lost.runs) {
        if (run.full_end && lost.open_ends.count(run.last) == 0) {
            add_end(run.last, run.last_data);
        }
    }
    std::unordered_map<uint32_t, std::vector<uint32_t>> offers;  // end cluster → run starts
    for (const lost_clusters_s::run_s& run : lost.runs) {
        if (run.dot_pair || listed.count(run.first) != 0) {
            continue;
        }
        std::vector<uint32_t> ends;
        for (uint32_t key : {run.first, run.first_data}) {
            auto found = ends_by_next.find(key);
            if (key == 0 || found == ends_by_next.end()) {
                continue;
            }
            for (uint32_t end : found->second) {
                bool itself = end >= run.first && end <= run.last;
                if (!itself && std::find(ends.begin(), ends.end(), end) == ends.end()) {
                    ends.push_back(end);
                }
            }
        }
        // Only a match that nothing else competes for is taken.
        if (ends.size() == 1) {
            offers[ends.front()].push_back(run.first);
        }
    }
    for (const auto& [end, starts] : offers) {
        if (starts.size() == 1) {
            lost.links.emplace(end, starts.front());
        }
    }
}

void fat_recovery_c::add_lost_folder(const lost_clusters_s::run_s& run) {
    lost_clusters_s& lost = *lost_;
    fat_volume_s& volume = reader_volume();
    uint32_t parent = run.dotdot;
    if (volume.fs_type == fat_type_32 && parent == volume.root_start) {
        parent = 0;  // some writers name the root by its cluster
    }
    lost.dotdot_of[run.first] = parent;
    ++lost.counts.lost_folders;
    auto existing = record_map_.find(run.first);
    if (existing != record_map_.end() && (existing->second.entry.attr & fat_attr_folder)) {
        return;  // its entry was found: it keeps that name
    }
    fat_entry_s entry;
    entry.entry_id = run.first;
    entry.parent_id = parent;
    entry.attr = fat_attr_folder | fat_attr_deleted;
    entry.in_deleted_folder = 1;
    entry.lost_cluster = 1;
    // The "." entry carries the folder's own times.
    lost.buffer.resize(cluster_bytes(volume));
    if (read_clusters(volume, run.first, 1, lost.buffer.data()) == fat_ok) {
        const uint8_t* dot = lost.buffer.data();
        entry.date1 =
            fat_time_to_unix(load_u16(dot + dir_write_date), load_u16(dot + dir_write_time));
        entry.date2 =
            fat_time_to_unix(load_u16(dot + dir_create_date), load_u16(dot + dir_create_time));
    }
    char name[32];
    int length = std::snprintf(name, sizeof(name), "folder-%u", run.first);
    for (int i = 0; i < length; ++i) {
        entry.name[i] = char16_t(name[i]);
    }
    if (keep_or_drop(entry) != kept::dropped) {
        lost.unnamed_folders.insert(run.first);
        note_claims(entry);
    }
}

void fat_recovery_c::search_lost_clusters(pending_lists_s& pending,
                                          std::unordered_set<uint32_t>& listed) {
    lost_clusters_s& lost = *lost_;
    progress_floor_ = lost_walk_share;
    sweep_free_clusters(listed);
    if (stop_.load() != 0) {
        return;
    }
    lost.swept = true;
    progress_floor_ = sweep_progress_end;
    progress_.store(sweep_progress_end);

    // First what goes where something known is: the pieces that go on a known folder, and
    // the lost folders (whose ".." names their parent). Each new folder read may stop full
    // and take a piece in turn.
    bool read_more = true;
    while (read_more && stop_.load() == 0) {
        read_more = false;
        link_runs(listed);
        for (size_t i = 0; i < lost.open_end_order.size() && stop_.load() == 0; ++i) {
            lost_clusters_s::open_end_s& end = lost.open_ends.at(lost.open_end_order[i]);
            auto link = lost.links.find(end.cluster);
            if (end.reread || link == lost.links.end() || listed.count(link->second) != 0) {
                continue;
            }
            end.reread = true;
            // Read its last cluster again, so that a name that runs on into the piece is
            // whole; the entries there were recorded before.
            pending_folder_s folder;
            folder.cluster = end.key;
            folder.inside_deleted = end.inside_deleted;
            folder.start = end.cluster;
            folder.skip_cluster = end.cluster;
            listed.erase(end.cluster);
            walk_folder(false, folder, pending, listed);
            read_more = true;
        }
        for (size_t i = 0; i < lost.runs.size() && stop_.load() == 0; ++i) {
            const lost_clusters_s::run_s run = lost.runs[i];
            if (!run.dot_pair || listed.count(run.first) != 0) {
                continue;
            }
            add_lost_folder(run);
            pending_folder_s folder;
            folder.cluster = run.first;
            folder.inside_deleted = 1;
            folder.lost = true;
            walk_folder(false, folder, pending, listed);
            read_more = true;
        }
        walk_pending(pending, listed);
    }

    // The rest are pieces of folders that are unknown: below `_orphaned`, each chain of
    // linked pieces read from its head.
    std::unordered_set<uint32_t> linked_to;
    for (const auto& [end, start] : lost.links) {
        linked_to.insert(start);
    }
    auto read_orphan = [&](uint32_t start) {
        pending_folder_s folder;
        folder.cluster = fat_orphaned_id;
        folder.inside_deleted = 1;
        folder.start = start;
        folder.lost = true;
        walk_folder(false, folder, pending, listed);
    };
    for (size_t i = 0; i < lost.runs.size() && stop_.load() == 0; ++i) {
        uint32_t first = lost.runs[i].first;
        if (listed.count(first) == 0 && linked_to.count(first) == 0) {
            read_orphan(first);
        }
    }
    // Loops of links, and the rest of a run a reading stopped in.
    for (size_t i = 0; i < lost.runs.size() && stop_.load() == 0; ++i) {
        for (uint32_t c = lost.runs[i].first; c <= lost.runs[i].last && stop_.load() == 0; ++c) {
            if (listed.count(c) == 0) {
                read_orphan(c);
            }
        }
    }
    walk_pending(pending, listed);
}

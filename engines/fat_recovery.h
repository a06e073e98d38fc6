#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "engines/fat_entry.h"
#include "engines/fat_lost_clusters.h"
#include "engines/file_record.h"
#include "engines/scan_engine.h"

struct entry_info_s;
struct fat_volume_s;
struct folder_cursor_s;

using fat_record_s = file_record_s<fat_entry_s>;
using fat_record_map = record_map_t<uint32_t, fat_entry_s>;

// The scan engine of FAT12/16/32 volumes: walks the whole folder tree, deleted folders
// included, and records every folder and every deleted file, one record per first cluster.
class fat_recovery_c : public scan_engine_c {
    Q_OBJECT
public:
    explicit fat_recovery_c(QObject* parent = nullptr);
    ~fat_recovery_c() override;

    void reset() override;
    // Writes the record's data to `target`. 0 only when all `size` bytes were written;
    // -1 for an unknown id, a target that cannot be made, or a short read (the partial
    // file stays).
    int32_t recover_file(uint64_t id, const QString& target) override;
    int32_t entry_path(uint64_t id, std::wstring& out) override;

    // The results; read them only after the thread has finished.
    const fat_record_map& records() const { return record_map_; }
    // Whether the short progress texts go to stderr (only ever when it is a terminal).
    void set_trace(bool enabled) { trace_ = enabled; }
    // How the last run met the volume: 0 when its root folder was opened, -1 when the volume
    // could not be located, else the reader's fat_result (not a FAT volume, read error, …).
    int32_t open_result() const { return open_result_.load(); }
    // Whether a run also looks for the deleted files in the lost clusters of deleted folders
    // (on unless turned off). Set it before start().
    void set_lost_clusters(bool enabled) { lost_clusters_ = enabled; }
    // What the last run's search of lost clusters did; read it after the thread finished.
    lost_clusters_s::counts_s lost_cluster_counts() const { return lost_counts_; }

protected:
    void run() override;

private:
    // reset() without the flags: what run() empties when it begins.
    void reset_for_run();
    void trace(const char* format, ...) const __attribute__((format(printf, 2, 3)));
    // One folder to list: where its entries go and where reading starts.
    struct pending_folder_s {
        uint32_t cluster = 0;  // the folder's record key, the parent of its entries
        uint8_t inside_deleted = 0;
        uint32_t start = 0;         // the cluster reading starts at; 0: `cluster` (or the root)
        bool lost = false;          // `start` is a lost cluster: all its entries are
        uint32_t skip_cluster = 0;  // its entries were recorded before: only read for names
    };
    // Folders met but not yet listed. Live ones are listed first, so that a live folder
    // whose first cluster once belonged to a deleted one is read as what it is now.
    struct pending_lists_s {
        std::vector<uint32_t> live;
        std::vector<uint32_t> deleted;
    };
    // Lists one folder; its new sub-folders are added to `pending`. 0, or -1 when the
    // folder cannot be opened.
    int walk_folder(bool root, const pending_folder_s& folder, pending_lists_s& pending,
                    std::unordered_set<uint32_t>& listed);
    // Lists the pending folders until none is left or the scan is stopped.
    void walk_pending(pending_lists_s& pending, std::unordered_set<uint32_t>& listed);
    enum class kept { added, replaced, dropped };
    // Applies the keep-or-drop rules.
    kept keep_or_drop(const fat_entry_s& entry);
    void record_entry(const entry_info_s& info, const char16_t* long_name,
                      const pending_folder_s& folder, bool lost, pending_lists_s& pending);
    // Puts every record whose folder is unknown, or whose chain of folders loops, below the
    // `_orphaned` record, and adds that record when anything hangs below it.
    void settle_orphans();
    void link_records();
    void step_progress();
    // Judges every deleted file's condition from the FAT (fat_condition.cpp).
    void judge_conditions();
    // The clusters `entry`'s data is presumed to lie in, cut at the volume's end; false when
    // it has none.
    static bool presumed_clusters(const fat_entry_s& entry, uint32_t& first, uint32_t& last);

    // The search of lost clusters (fat_lost_clusters.cpp).
    // Where a deleted folder goes on after `cluster`, whose FAT entry is free: 0 for nowhere.
    uint32_t next_after_free(const pending_folder_s& folder, uint32_t cluster,
                             const std::unordered_set<uint32_t>& listed);
    bool takes_as_continuation(uint32_t cluster, const std::unordered_set<uint32_t>& listed);
    const folder_shape_s& shape_of(uint32_t cluster);
    void note_claims(const fat_entry_s& entry);
    // Sweeps the free clusters and reads the lost folders and fragments found.
    void search_lost_clusters(pending_lists_s& pending, std::unordered_set<uint32_t>& listed);
    void sweep_free_clusters(const std::unordered_set<uint32_t>& listed);
    void link_runs(const std::unordered_set<uint32_t>& listed);
    void add_lost_folder(const lost_clusters_s::run_s& run);
    bool wait_while_paused();
    // The reader's one mounted volume, shared by every engine (its use is serialised).
    static fat_volume_s& reader_volume();

    fat_record_map record_map_;
    bool trace_ = true;
    std::atomic<int32_t> open_result_{-1};
    bool lost_clusters_ = true;
    // During a run with the search of lost clusters on; none otherwise.
    std::unique_ptr<lost_clusters_s> lost_;
    lost_clusters_s::counts_s lost_counts_;
    // The walk's progress is scaled to leave room for the sweep, and never goes back.
    double progress_scale_ = 1.0;
    double progress_floor_ = 0.0;
};

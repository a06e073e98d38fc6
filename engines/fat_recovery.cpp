#include "engines/fat_recovery.h"

#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

#include "engines/fat/fat_file.h"
#include "engines/fat/fat_folder.h"
#include "engines/fat/fat_time.h"
#include "engines/fat/sector_access.h"
#include "recovery/file_times.h"
#include "recovery/recover_error.h"

namespace {

// The reader keeps process-wide state (mount table, window): one user at a time, be it a
// scan or a file being written out.
std::mutex reader_lock;
fat_volume_s the_reader_volume;

constexpr double progress_steps = 2000.0;
constexpr double progress_ceiling = 0.99;
constexpr uint32_t record_name_units = 259;
constexpr uint32_t long_name_buffer_units = 512;
constexpr uint32_t copy_buffer_size = 65536;
constexpr unsigned long pause_sleep_ms = 100;

}  // namespace

fat_recovery_c::fat_recovery_c(QObject* parent) : scan_engine_c(parent) {}

fat_volume_s& fat_recovery_c::reader_volume() {
    return the_reader_volume;
}

fat_recovery_c::~fat_recovery_c() {
    if (isRunning()) {
        set_stop(stop_abandon);
        wait();
    }
}

void fat_recovery_c::reset() {
    reset_state();
    record_map_.clear();
}

void fat_recovery_c::reset_for_run() {
    reset_counters();
    record_map_.clear();
}

void fat_recovery_c::trace(const char* format, ...) const {
    if (!trace_ || !::isatty(STDERR_FILENO)) {
        return;
    }
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
}

void fat_recovery_c::run() {
    reset_for_run();
    open_result_.store(-1);
    lost_counts_ = {};
    progress_scale_ = lost_clusters_ ? lost_walk_share : 1.0;
    progress_floor_ = 0.0;
    std::lock_guard<std::mutex> guard(reader_lock);
    // A listed volume is read only if its path still holds what was listed; a record made
    // from a path alone is looked up by that path now.
    volume_refusal_.clear();
    const int bound = volume_.location.disk_size != 0
                          ? bind_location(volume_.location, volume_refusal_)
                          : bind_volume(volume_.volume_path.toStdString());
    if (bound == 0) {
        f_attach(0, &reader_volume());
        trace("Start Fat Scan.\n");
        if (lost_clusters_) {
            lost_ = std::make_unique<lost_clusters_s>();
        }
        std::unordered_set<uint32_t> listed;
        pending_lists_s pending;
        walk_folder(true, pending_folder_s{}, pending, listed);
        walk_pending(pending, listed);
        if (lost_ && open_result_.load() == fat_ok && stop_.load() == 0) {
            search_lost_clusters(pending, listed);
        }
        if (lost_) {
            lost_counts_ = lost_->counts;
        }
        if (open_result_.load() == fat_ok) {
            judge_conditions();
        }
    }
    fat_record_s root;
    root.entry.attr = fat_attr_folder;
    record_map_[0] = root;
    settle_orphans();
    lost_.reset();
    link_records();
}

void fat_recovery_c::walk_pending(pending_lists_s& pending, std::unordered_set<uint32_t>& listed) {
    // Folders are listed one at a time from explicit stacks, so nesting depth costs heap, not
    // call stack.
    while (stop_.load() == 0 && !(pending.live.empty() && pending.deleted.empty())) {
        std::vector<uint32_t>& from = pending.live.empty() ? pending.deleted : pending.live;
        uint32_t key = from.back();
        from.pop_back();
        // The record may have been replaced since it was met: list what it is now.
        auto found = record_map_.find(key);
        if (found == record_map_.end() || !(found->second.entry.attr & fat_attr_folder)) {
            continue;
        }
        const fat_entry_s& entry = found->second.entry;
        // A folder named only in a lost cluster whose first cluster is in use again holds
        // someone else's data now.
        if (entry.lost_cluster && read_fat_entry(reader_volume(), key) != 0) {
            continue;
        }
        uint8_t inside = (entry.in_deleted_folder || (entry.attr & fat_attr_deleted)) ? 1 : 0;
        pending_folder_s folder;
        folder.cluster = key;
        folder.inside_deleted = inside;
        walk_folder(false, folder, pending, listed);
    }
}

void fat_recovery_c::step_progress() {
    uint64_t before = scanned_.load();
    double share = double(before) / progress_steps;
    scanned_.store(before + 1);
    trace("file count:%llu\n", static_cast<unsigned long long>(before + 1));
    double walked = share <= 1.0 ? share : progress_ceiling;
    progress_.store(std::max(progress_floor_, walked * progress_scale_));
}

int fat_recovery_c::walk_folder(bool root, const pending_folder_s& folder, pending_lists_s& pending,
                                std::unordered_set<uint32_t>& listed) {
    auto cursor = std::make_unique<folder_cursor_s>();
    fat_result opened = f_opendir(*cursor, "/");
    if (opened != fat_ok) {
        trace(root ? "f_opendir failed 1.\n" : "f_opendir failed 2.\n");
        if (root) {
            open_result_.store(opened);
        }
        return -1;
    }
    cursor->listed_clusters = &listed;
    const uint32_t start = folder.start != 0 ? folder.start : folder.cluster;
    cursor->start_cluster = start;
    cursor->cluster = start;
    // A lost piece read from its own first cluster, not from its folder's.
    cursor->starts_mid_folder = folder.lost && folder.cluster != start;
    if (lost_ && folder.inside_deleted) {
        // A deleted folder's chain is gone from the FAT: where it goes on is guessed.
        cursor->next_after_free = [this, &folder, &listed](uint32_t cluster) {
            return next_after_free(folder, cluster, listed);
        };
    }
    opened = f_readdir(*cursor, nullptr);
    if (root) {
        open_result_.store(opened);
    }
    if (opened != fat_ok) {
        return -1;
    }
    static char16_t long_name[long_name_buffer_units];
    entry_info_s info;
    info.long_name = long_name;
    info.long_name_size = long_name_buffer_units;
    while (stop_.load() == 0) {
        while (pause_.load() != 0) {
            if (stop_.load() != 0) {
                return 0;
            }
            msleep(pause_sleep_ms);
        }
        step_progress();

        fat_result result = f_readdir(*cursor, &info);
        // A cluster read again only for the names that run on into the next one: its own
        // entries were recorded before.
        bool again = folder.skip_cluster != 0 && !cursor->entry_continued &&
                     cursor->entry_cluster == folder.skip_cluster;
        if (info.short_name[0] != 0 && !again) {
            // Also the entry that came with an error: the last one of a deleted folder's
            // first cluster, whose chain is gone from the FAT.
            record_entry(info, long_name, folder, folder.lost || cursor->entry_continued, pending);
        }
        if (result != fat_ok) {
            trace("f_readdir failed 1.\n");
            return 0;
        }
        if (info.short_name[0] == 0) {
            return 0;
        }
    }
    return 0;
}

void fat_recovery_c::record_entry(const entry_info_s& info, const char16_t* long_name,
                                  const pending_folder_s& folder, bool lost,
                                  pending_lists_s& pending) {
    const char16_t* name = long_name[0] != 0 ? long_name : info.short_name;
    if (info.first_cluster == 0 || info.short_name[0] == u'.' || name[0] == 0) {
        return;
    }
    if (info.first_cluster >= reader_volume().fat_entries) {
        return;  // points outside the volume: nothing there to list or recover
    }
    uint8_t attr = info.attr;
    if (folder.inside_deleted) {
        // Nothing in a deleted folder is reachable any more, whatever its own entry says.
        attr |= fat_attr_deleted;
    }
    if (!(attr & (fat_attr_folder | fat_attr_deleted))) {
        return;
    }
    fat_entry_s entry;
    entry.entry_id = info.first_cluster;
    entry.parent_id = folder.cluster;
    entry.size = info.size;
    entry.date1 = fat_time_to_unix(info.write_date, info.write_time);
    entry.date2 = fat_time_to_unix(info.create_date, info.create_time);
    entry.attr = attr;
    entry.in_deleted_folder = folder.inside_deleted;
    entry.lost_cluster = lost ? 1 : 0;
    uint32_t length = 0;
    while (length < record_name_units && name[length] != 0) {
        entry.name[length] = name[length];
        ++length;
    }
    entry.name[length] = 0;

    kept outcome = keep_or_drop(entry);
    if (outcome != kept::dropped) {
        note_claims(entry);
    }
    if (outcome == kept::added && (attr & fat_attr_folder)) {
        (attr & fat_attr_deleted ? pending.deleted : pending.live).push_back(entry.entry_id);
    }
}

fat_recovery_c::kept fat_recovery_c::keep_or_drop(const fat_entry_s& entry) {
    auto existing = record_map_.find(entry.entry_id);
    if (existing == record_map_.end()) {
        fat_record_s record;
        record.entry = entry;
        record_map_.emplace(entry.entry_id, std::move(record));
        found_.fetch_add(1);
        return kept::added;
    }
    fat_entry_s& old = existing->second.entry;
    if (lost_ && (entry.attr & fat_attr_folder) && lost_->unnamed_folders.erase(entry.entry_id)) {
        // A lost folder known by its "." and ".." meets its own entry, which names it. It
        // stays where its ".." puts it unless that folder is unknown in the end.
        lost_->entry_parent_of[entry.entry_id] = entry.parent_id;
        uint32_t parent = old.parent_id;
        old = entry;
        old.parent_id = parent;
        return kept::replaced;
    }
    bool keep_new = false;
    bool new_folder = entry.attr & fat_attr_folder;
    bool new_deleted = entry.attr & fat_attr_deleted;
    if (old.in_deleted_folder == 0 && entry.in_deleted_folder == 1) {
        keep_new = false;
    } else if (!new_folder) {
        keep_new = old.date2 < entry.date2;
    } else if (new_deleted) {
        bool old_live_folder = (old.attr & fat_attr_folder) && !(old.attr & fat_attr_deleted);
        keep_new = !old_live_folder && old.date2 < entry.date2;
    } else {
        keep_new = true;
    }
    if (keep_new) {
        old = entry;
        return kept::replaced;
    }
    return kept::dropped;
}

void fat_recovery_c::settle_orphans() {
    auto is_folder = [this](uint32_t key) {
        auto found = record_map_.find(key);
        return found != record_map_.end() && (found->second.entry.attr & fat_attr_folder);
    };
    auto can_hold = [&is_folder](uint32_t key, uint32_t parent) {
        return parent == 0 || (parent != key && parent != fat_orphaned_id && is_folder(parent));
    };
    for (auto& [key, record] : record_map_) {
        if (key == 0 || key == fat_orphaned_id) {
            continue;
        }
        uint32_t& parent = record.entry.parent_id;
        if (parent != fat_orphaned_id && can_hold(key, parent)) {
            continue;
        }
        uint32_t better = fat_orphaned_id;
        if (lost_) {
            // A lost folder's ".." names its parent; where its entry was found is the second
            // witness.
            auto dotdot = lost_->dotdot_of.find(key);
            auto entry_parent = lost_->entry_parent_of.find(key);
            if (dotdot != lost_->dotdot_of.end() && can_hold(key, dotdot->second)) {
                better = dotdot->second;
            } else if (entry_parent != lost_->entry_parent_of.end() &&
                       can_hold(key, entry_parent->second)) {
                better = entry_parent->second;
            }
        }
        parent = better;
    }

    // A chain of parents that loops never reaches the root: it is cut at its lowest key.
    enum : uint8_t { on_path = 1, settled = 2 };
    std::unordered_map<uint32_t, uint8_t> state;
    state.reserve(record_map_.size());
    std::vector<uint32_t> path;
    for (const auto& [key, record] : record_map_) {
        path.clear();
        uint32_t at = key;
        while (at != 0 && at != fat_orphaned_id) {
            auto seen = state.find(at);
            if (seen != state.end()) {
                if (seen->second == on_path) {
                    auto loop = std::find(path.begin(), path.end(), at);
                    uint32_t cut = *std::min_element(loop, path.end());
                    record_map_.at(cut).entry.parent_id = fat_orphaned_id;
                }
                break;
            }
            auto found = record_map_.find(at);
            if (found == record_map_.end()) {
                break;
            }
            state.emplace(at, on_path);
            path.push_back(at);
            at = found->second.entry.parent_id;
        }
        for (uint32_t member : path) {
            state[member] = settled;
        }
    }

    bool orphans = std::any_of(record_map_.begin(), record_map_.end(), [](const auto& item) {
        return item.first != fat_orphaned_id && item.second.entry.parent_id == fat_orphaned_id;
    });
    if (orphans && record_map_.count(fat_orphaned_id) == 0) {
        fat_record_s folder;
        folder.entry.entry_id = fat_orphaned_id;
        folder.entry.attr = fat_attr_folder;
        const char16_t name[] = u"_orphaned";
        std::copy(std::begin(name), std::end(name), folder.entry.name);
        record_map_.emplace(fat_orphaned_id, std::move(folder));
    }
}

void fat_recovery_c::link_records() {
    for (auto& [key, record] : record_map_) {
        if (key == 0) {
            continue;
        }
        // A record that names itself as its parent would become its own child.
        if (record.entry.parent_id == key) {
            continue;
        }
        auto parent = record_map_.find(record.entry.parent_id);
        if (parent != record_map_.end()) {
            parent->second.children.append(&record);
        }
    }
    for (auto& [key, record] : record_map_) {
        if (key == 0 || (record.entry.attr & fat_attr_folder)) {
            continue;
        }
        uint32_t parent_id = record.entry.parent_id;
        while (true) {
            auto parent = record_map_.find(parent_id);
            if (parent == record_map_.end() || parent->second.has_found) {
                break;
            }
            parent->second.has_found = true;
            parent_id = parent->second.entry.parent_id;
        }
    }
}

int32_t fat_recovery_c::recover_file(uint64_t id, const QString& target) {
    std::lock_guard<std::mutex> guard(reader_lock);
    clear_recover_error();
    auto found = record_map_.find(uint32_t(id));
    if (found == record_map_.end() || uint32_t(id) == fat_orphaned_id) {
        return -1;  // nothing on the disk stands behind the `_orphaned` folder
    }
    const fat_entry_s& entry = found->second.entry;
    file_cursor_s cursor;
    cursor.volume = &reader_volume();
    cursor.mount_id = reader_volume().mount_id;
    cursor.flags = file_open_read;
    cursor.size = entry.size;
    cursor.first_cluster = entry.entry_id;
    int file = ::open(QFile::encodeName(target).constData(),
                      O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (file < 0) {
        set_target_write_error(errno);
        return -1;
    }
    // A deleted file's chain is gone from the FAT: read its clusters in a row.
    bool contiguous = entry.attr & fat_attr_deleted;
    std::vector<uint8_t> buffer(copy_buffer_size);
    uint64_t written = 0;
    bool write_failed = false;
    int read_errno = 0;
    while (!write_failed) {
        uint32_t read = 0;
        errno = 0;
        f_readfile(cursor, buffer.data(), copy_buffer_size, read, contiguous);
        if (read == 0) {
            read_errno = errno;
            break;
        }
        for (uint32_t done = 0; done < read;) {
            ssize_t put = ::write(file, buffer.data() + done, read - done);
            if (put < 0 && errno == EINTR) {
                continue;
            }
            if (put <= 0) {
                set_target_write_error(put < 0 ? errno : ENOSPC);
                write_failed = true;
                break;
            }
            done += uint32_t(put);
        }
        written += write_failed ? 0 : read;
    }
    if (::close(file) != 0 && !write_failed) {
        set_target_write_error(errno);
        write_failed = true;
    }
    if (write_failed) {
        return -1;
    }
    if (written != entry.size) {
        // Only a device error counts as one; otherwise the chain or the volume simply ended.
        const bool device_error = read_errno == EIO || read_errno == ENXIO ||
                                  read_errno == ENODEV || read_errno == ENOMEDIUM;
        set_source_read_error(device_error ? read_errno : 0, written, false);
        return -1;
    }
    // The folder entry keeps only the last write (its access date has no time of day).
    set_recovered_times(target, entry.date1, entry.date1);
    return 0;
}

int32_t fat_recovery_c::entry_path(uint64_t id, std::wstring& out) {
    out = volume_.root_path.toStdWString();
    if (!out.empty() && (out.back() == L'/' || out.back() == L'\\')) {
        out.pop_back();
    }
    std::vector<const fat_entry_s*> chain;
    uint32_t key = uint32_t(id);
    if (key == 0) {
        return record_map_.count(0) ? 0 : -1;
    }
    // A chain longer than the map has a loop in it.
    while (chain.size() <= record_map_.size()) {
        auto found = record_map_.find(key);
        // Below `_orphaned` the real folders are unknown: there is no path on the volume.
        if (found == record_map_.end() || (key == 0 && !chain.empty()) || key == fat_orphaned_id) {
            return -1;
        }
        chain.push_back(&found->second.entry);
        if (found->second.entry.parent_id == 0) {
            for (auto link = chain.rbegin(); link != chain.rend(); ++link) {
                out += L'/';
                out += QString::fromUtf16((*link)->name).toStdWString();
            }
            return 0;
        }
        key = found->second.entry.parent_id;
    }
    return -1;
}

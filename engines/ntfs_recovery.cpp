#include "engines/ntfs_recovery.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>
#include <string>
#include <vector>

#include "engines/orphan_adoption.h"
#include "libs/ntfs/ntfs_source_startup.h"
#include "recovery/file_times.h"
#include "recovery/recover_error.h"

namespace {

constexpr uint64_t root_id = 5;
constexpr unsigned long pause_step_ms = 100;
constexpr uint64_t max_reserved_records = 1u << 20;
constexpr char16_t orphaned_name[] = u"_orphaned";

// "folder-<number>" for a lost folder whose name is nowhere on the volume.
void name_lost_folder(ntfs_entry_s& entry) {
    const std::string text = "folder-" + std::to_string(entry.entry_id);
    std::copy(text.begin(), text.end(), entry.name);
    entry.name[text.size()] = 0;
}

}  // namespace

ntfs_recovery_c::ntfs_recovery_c(QObject* parent) : scan_engine_c(parent) {
    context_.stop = &stop_;  // a stop also ends the search for lost names
    reset();
}

ntfs_recovery_c::~ntfs_recovery_c() {
    // The thread uses the context: it must be over before the context goes.
    set_stop(stop_abandon);
    wait();
    std::lock_guard<std::mutex> lock(context_mutex_);
    ntfs_scan_close(&context_);
}

void ntfs_recovery_c::reset() {
    reset_state();
    clear_records();
}

void ntfs_recovery_c::clear_records() {
    // The arena takes its memory back only once no record is left in it.
    record_map_.reset();
    arena_.release();
    record_map_.emplace(&arena_);
    reused_.clear();
}

QString ntfs_recovery_c::log_path() {
    QString base = QString::fromLocal8Bit(qgetenv("XDG_STATE_HOME"));
    if (base.isEmpty() || !QDir::isAbsolutePath(base)) {
        base = QDir::homePath() + QStringLiteral("/.local/state");
    }
    return base + QStringLiteral("/quarnel/Tamblin.log");
}

void ntfs_recovery_c::log_failure(const char* file, int line, int result) {
    const char* source = std::strrchr(file, '/') ? std::strrchr(file, '/') + 1 : file;
    char message[128];
    std::snprintf(message, sizeof message, "ntfs_scan_startup failed with return value (%d)",
                  result);
    const QString path = log_path();
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (FILE* log = std::fopen(QFile::encodeName(path).constData(), "a")) {
        const std::time_t now = std::time(nullptr);
        char stamp[64] = "";
        if (const char* text = std::ctime(&now)) {
            std::snprintf(stamp, sizeof stamp, "%s", text);
            stamp[std::strcspn(stamp, "\r\n")] = '\0';
        }
        std::fprintf(log, "%s  [%s:%d] %s\n", stamp, source, line, message);
        std::fclose(log);
    }
    // Nothing on standard error: where in the source it failed means nothing to a user;
    // the front ends say what failed (open_error) and what to do next.
}

void ntfs_recovery_c::run() {
    reset_counters();
    clear_records();
    int result = ntfs_err_open;
    {
        std::lock_guard<std::mutex> lock(context_mutex_);
        if (context_.open) {
            ntfs_scan_close(&context_);
        }
        // Read only if its path still holds the volume that was listed.
        std::shared_ptr<block_source_c> source = open_volume_item(volume_, volume_refusal_);
        if (source) {
            result = ntfs_scan_startup_source(std::move(source), &context_);
        }
    }
    open_result_.store(result);
    if (result < 0) {
        log_failure(__FILE__, __LINE__, result);
        return;
    }
    // Buckets for every record the MFT may hand in: no rehash of a large map midway.
    record_map_->reserve(
        static_cast<size_t>(std::min<uint64_t>(context_.records_total, max_reserved_records)));
    ntfs_entry_s entry{};
    while (stop_.load() == 0) {
        while (pause_.load() != 0 && stop_.load() == 0) {
            msleep(pause_step_ms);
        }
        if (stop_.load() != 0) {
            break;
        }
        if (ntfs_scan_next(&context_, &entry) == 0) {
            break;
        }
        const uint64_t total = context_.records_total;
        progress_.store(total == 0 ? 0.0
                                   : static_cast<double>(context_.records_done) /
                                         static_cast<double>(total));
        scanned_.fetch_add(1, std::memory_order_relaxed);
        if ((entry.flags & ntfs_flag_record_reused) != 0) {
            reused_.push_back(entry);
        } else if ((entry.flags & ntfs_flag_deleted) != 0 || (entry.flags & ntfs_flag_file) == 0) {
            store(entry);
        }
    }
    gather_orphans();
    link_records();
}

file_condition_s ntfs_recovery_c::judge_condition(uint64_t id) {
    ntfs_data_use_s use;
    if (ntfs_data_use(&context_, id, &use) != ntfs_ok) {
        return {};
    }
    if (use.record_in_use) {
        // The record holds another file now: nothing of this one is left to read.
        file_condition_s reused;
        reused.state = file_condition::overwritten;
        return reused;
    }
    return judge_file_condition(use.clusters, use.in_use, false);
}

void ntfs_recovery_c::store(const ntfs_entry_s& entry) {
    found_.fetch_add(1, std::memory_order_relaxed);
    // A later entry under the same number replaces the earlier one.
    ntfs_record_s& record = (*record_map_)[entry.entry_id];
    record.entry = entry;
    record.has_found = false;
    record.children.clear();
    record.condition = (entry.flags & ntfs_flag_deleted) && (entry.flags & ntfs_flag_file)
                           ? judge_condition(entry.entry_id)
                           : file_condition_s{};
    if (record.entry.name[0] == 0 && (record.entry.flags & ntfs_flag_folder) != 0) {
        name_lost_folder(record.entry);
    }
}

// Every record whose chain of parents misses the root hangs below the orphans' folder, and so
// does every name-only entry whose folder is missing. The folder is added when anything needs
// it.
void ntfs_recovery_c::gather_orphans() {
    ntfs_record_map& record_map = *record_map_;
    bool needed = adopt_orphans(record_map, root_id, ntfs_orphaned_id);
    for (ntfs_entry_s& entry : reused_) {
        if (record_map.count(entry.parent_id) == 0) {
            entry.parent_id = ntfs_orphaned_id;
            needed = true;
        }
    }
    if (!needed) {
        return;
    }
    ntfs_record_s& orphaned = record_map[ntfs_orphaned_id];
    orphaned.entry = ntfs_entry_s{};
    orphaned.entry.entry_id = ntfs_orphaned_id;
    orphaned.entry.parent_id = root_id;
    orphaned.entry.flags = ntfs_flag_folder;
    std::copy(std::begin(orphaned_name), std::end(orphaned_name), orphaned.entry.name);
}

void ntfs_recovery_c::link_records() {
    ntfs_record_map& record_map = *record_map_;
    for (auto& [id, record] : record_map) {
        auto parent = record_map.find(record.entry.parent_id);
        if (parent == record_map.end()) {
            continue;
        }
        parent->second.children.append(&record);
        if ((record.entry.flags & ntfs_flag_file) == 0) {
            continue;
        }
        // Stops at the first folder already marked; the root's self-link ends every walk
        // that reaches it, and a loop of parents ends once every member is marked.
        while (parent != record_map.end() && !parent->second.has_found) {
            parent->second.has_found = true;
            parent = record_map.find(parent->second.entry.parent_id);
        }
    }
}

int32_t ntfs_recovery_c::recover_file(uint64_t id, const QString& target) {
    std::lock_guard<std::mutex> lock(context_mutex_);
    const QByteArray path = QFile::encodeName(target);
    uint32_t written = 0;
    clear_recover_error();
    const int32_t result = ntfs_recover_file(&context_, id, path.constData(), &written);
    if (result == ntfs_err_target) {
        set_target_write_error(context_.error_number != 0 ? context_.error_number : EIO);
    } else if (result == ntfs_err_read) {
        set_source_read_error(context_.error_number, context_.bytes_written, false);
    }
    // The library replaces the target once it has data to write: a failure before that
    // must not leave an older file under the name either.
    if (result != 0 && written == 0) {
        QFile::remove(target);
    }
    if (result == 0) {
        auto found = record_map_->find(id);
        if (found != record_map_->end()) {
            // Last write for both: the access time is not kept in the record map.
            set_recovered_times(target, found->second.entry.date1, found->second.entry.date1);
        }
    }
    return result;
}

int32_t ntfs_recovery_c::entry_path(uint64_t id, std::wstring& out) {
    out = volume_.root_path.toStdWString();
    if (!out.empty() && (out.back() == L'/' || out.back() == L'\\')) {
        out.pop_back();
    }
    const ntfs_record_map& record_map = *record_map_;
    std::vector<const ntfs_entry_s*> chain;
    uint64_t key = id;
    // A chain longer than the map has a loop in it.
    while (chain.size() <= record_map.size()) {
        auto found = record_map.find(key);
        if (found == record_map.end()) {
            return -1;
        }
        if (key == ntfs_orphaned_id) {
            return -1;  // below the orphans' folder: no path on the volume
        }
        chain.push_back(&found->second.entry);
        if (found->second.entry.parent_id == root_id) {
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

#include "engines/recovery_file.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <cerrno>
#include <string>
#include <vector>

#include "i18n/copy_file.h"
#include "libs/ntfs/ntfs_library.h"
#include "recovery/folder_layout.h"
#include "recovery/invoking_user.h"
#include "recovery/recover_error.h"
#include "recovery/recover_target.h"

namespace {

// Progress is told at most this often: an export of 100,000 small files must not flood the
// UI thread with one queued signal per file.
constexpr qint64 progress_interval_ms = 100;

// The path of a live entry on its mounted volume, or empty when the volume is not mounted
// (its root_path is then a device or image name, not a folder) or the path leaves the mount
// (a name from the disk holding "..", or a link on the volume pointing elsewhere).
QString live_path(recovery_base_c& engine, const volume_item_s& volume, uint64_t id) {
    const QFileInfo root(volume.root_path);
    if (volume.root_path.isEmpty() || !root.isDir()) {
        return {};
    }
    std::wstring path;
    if (engine.entry_path(id, path) != 0) {
        return {};
    }
    const QString real = QFileInfo(QString::fromStdWString(path)).canonicalFilePath();
    QString mount = root.canonicalFilePath();
    if (!mount.endsWith(u'/')) {
        mount += u'/';
    }
    if (real.isEmpty() || !real.startsWith(mount) || !QFileInfo(real).isFile()) {
        return {};
    }
    return real;
}

}  // namespace

recovery_file_c::recovery_file_c(QObject* parent) : QThread(parent) {}

recovery_file_c::~recovery_file_c() {
    cancel();
    wait();
}

int recovery_file_c::start_export(recovery_base_c& engine, engine_kind_e kind,
                                  const volume_item_s& volume, const QString& target_dir,
                                  export_list_s list) {
    if (isRunning()) {
        return -1;
    }
    wait();  // a run that has just ended has also emitted its last signal
    engine_ = &engine;
    kind_ = kind;
    volume_ = volume;
    list_ = std::move(list);
    cancel_.store(false);
    {
        QMutexLocker hold(&state_lock_);
        target_dir_ = target_dir;
        total_ = list_.items.size();
        written_ = 0;
        failed_ = 0;
        target_full_ = false;
        results_.clear();
        results_.reserve(list_.items.size());
    }
    start();
    return 0;
}

qint64 recovery_file_c::total() const {
    QMutexLocker hold(&state_lock_);
    return total_;
}

qint64 recovery_file_c::written() const {
    QMutexLocker hold(&state_lock_);
    return written_;
}

qint64 recovery_file_c::failed() const {
    QMutexLocker hold(&state_lock_);
    return failed_;
}

bool recovery_file_c::target_full() const {
    QMutexLocker hold(&state_lock_);
    return target_full_;
}

QList<export_result_s> recovery_file_c::results() const {
    QMutexLocker hold(&state_lock_);
    return results_;
}

QString recovery_file_c::target_dir() const {
    QMutexLocker hold(&state_lock_);
    return target_dir_;
}

int32_t recovery_file_c::export_item(recovery_base_c& engine, engine_kind_e kind,
                                     const volume_item_s& volume, const export_item_s& item,
                                     const QString& target) {
    clear_recover_error();
    switch (kind) {
        case engine_kind_e::fat:
        case engine_kind_e::deep:
            return engine.recover_file(item.entry_id, target);
        case engine_kind_e::ntfs:
            if ((item.flags & ntfs_flag_deleted) == 0) {
                const QString live = live_path(engine, volume, item.entry_id);
                if (!live.isEmpty()) {
                    if (copy_file(live, target) == 0) {
                        return 0;
                    }
                    // Gone or unreadable since the scan: the volume's own records may
                    // still give it.
                    QFile::remove(target);
                }
            }
            return engine.recover_file(item.entry_id, target);
    }
    return -1;
}

void recovery_file_c::run() {
    const qint64 total = list_.items.size();
    errno = 0;
    const bool target_ready = make_recovery_folder(target_dir_);
    int folder_errno = target_ready ? 0 : errno;  // why the last folder could not be made
    // The path made for each found folder, once a file goes into it; empty: not yet made,
    // or it could not be (see folder_failed).
    std::vector<QString> made(size_t(list_.folders.size()));
    std::vector<bool> folder_failed(made.size(), false);
    folder_layout_c layout;
    // The folder of a file: its chain is made from the nearest folder already made down,
    // without recursion (a hostile volume may nest folders very deep). Empty when it fails.
    std::vector<qsizetype> chain;
    auto folder_of = [&](qsizetype at) -> QString {
        if (at < 0 || at >= list_.folders.size()) {
            return target_dir_;
        }
        chain.clear();
        for (qsizetype f = at; f >= 0 && f < list_.folders.size(); f = list_.folders[f].parent) {
            if (folder_failed[size_t(f)]) {
                return {};
            }
            if (!made[size_t(f)].isEmpty()) {
                break;
            }
            chain.push_back(f);
            if (list_.folders[f].parent >= f) {
                break;  // parents come first: anything else is a malformed list
            }
        }
        for (auto f = chain.rbegin(); f != chain.rend(); ++f) {
            const export_folder_s& link = list_.folders[*f];
            const bool top = link.parent < 0 || link.parent >= *f;
            QString path = top ? target_dir_ : made[size_t(link.parent)];
            if (layout.enter(link.id, link.name, path) != 0) {
                folder_errno = errno;
                folder_failed[size_t(*f)] = true;
                return {};
            }
            made[size_t(*f)] = path;
        }
        return made[size_t(at)];
    };

    QElapsedTimer since_progress;
    since_progress.start();
    qint64 written = 0;
    qint64 failed = 0;
    for (const export_item_s& item : std::as_const(list_.items)) {
        if (cancel_.load()) {
            break;
        }
        export_result_s result;
        const QString folder = target_ready ? folder_of(item.folder) : QString();
        recover_outcome_s outcome;
        if (!folder.isEmpty()) {
            result.target = unique_target_path(folder, safe_file_name(item.name));
            result.status = export_item(*engine_, kind_, volume_, item, result.target);
            hand_to_invoking_user(result.target);
            outcome = finish_recovered_file(result.status, result.target);
        } else {
            outcome = folder_failure(folder_errno);
        }
        result.reason = outcome.reason;
        (result.status == 0 ? written : failed) += 1;
        {
            QMutexLocker hold(&state_lock_);
            results_.append(result);
            written_ = written;
            failed_ = failed;
            target_full_ = outcome.target_full;
        }
        if (outcome.target_full) {
            break;  // nothing more fits: every further file would fail the same way
        }
        if (since_progress.elapsed() >= progress_interval_ms) {
            since_progress.restart();
            emit export_progress(written, failed, total);
        }
    }
    list_ = {};
    emit export_progress(written, failed, total);
    emit export_finished(written, failed);
}

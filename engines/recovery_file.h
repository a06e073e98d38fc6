#pragma once

#include <QList>
#include <QMutex>
#include <QString>
#include <QThread>
#include <atomic>
#include <cstdint>

#include "discovery/volume_item.h"
#include "engines/engine_kind.h"
#include "engines/recovery_base.h"

// A found folder of an export that keeps the tree. `id` tells two found folders of one name
// apart; `parent` is the position of the folder it lies in, in the same list, always before
// this one (-1: the target folder itself).
struct export_folder_s {
    uint64_t id = 0;
    QString name;  // as found on the disk; made safe when the folder is made
    qsizetype parent = -1;
};

// One found file to write out.
struct export_item_s {
    QString name;           // as found; made safe and unique when the file is written
    uint64_t entry_id = 0;  // handed back to the engine (a record index for the deep scan)
    uint32_t flags = 0;     // the engine's flag word (NTFS: 0x80 deleted)
    qsizetype folder = -1;  // position of its folder in export_list_s::folders; -1: the target
};

// What an export writes: the files, and the found folders they go into (none for a flat
// export). Folders are made only when a file goes into them.
struct export_list_s {
    QList<export_folder_s> folders;
    QList<export_item_s> items;
};

// What became of one item.
struct export_result_s {
    QString target;       // the path written (or tried); empty when no name could be given
    int32_t status = -1;  // 0 written completely; else what the engine or the copy returned
    QString reason;       // why not, for the user: the errno text of a failed write, the
                          // offset of a failed read (empty when written)
};

// Writes found files into a target folder on its own thread. It works on its own copy of the
// items, so the page may refill, sort or preview meanwhile. Names go through the shared safe
// and unique name rules (two files of one name both survive), folders through the shared
// tree layout. Engines serialise their own recover_file calls, so a preview on the UI thread
// never overlaps a file being written here.
class recovery_file_c : public QThread {
    Q_OBJECT
public:
    explicit recovery_file_c(QObject* parent = nullptr);
    // Asks a running export to stop and waits for it: a running thread is never destroyed.
    ~recovery_file_c() override;

    // Starts writing the list's items into `target_dir` (made when missing) through
    // `engine`, which must stay alive and unreset until export_finished(). `volume` is the
    // scanned volume: a live NTFS file is copied from its path under `volume.root_path` when
    // that is a mounted folder. 0 when started; -1 when an export is still running (nothing
    // changes then).
    int start_export(recovery_base_c& engine, engine_kind_e kind, const volume_item_s& volume,
                     const QString& target_dir, export_list_s list);
    // Asks the export to stop after the file being written; export_finished() follows.
    void cancel() { cancel_.store(true); }

    // Counts and per-file results of the last export, in item order. Safe from any thread;
    // complete once export_finished() was emitted.
    qint64 total() const;
    qint64 written() const;
    qint64 failed() const;
    bool cancelled() const { return cancel_.load(); }
    // Whether the last export stopped because the target folder is full (ENOSPC, EDQUOT):
    // the files after the one that did not fit were not tried. target_full_message() says so.
    bool target_full() const;
    QList<export_result_s> results() const;
    QString target_dir() const;

    // Writes one item as `target` (no name rules applied): through the engine, or for a live
    // NTFS file by copying it from the mounted volume. 0 when written completely. Also what
    // a preview uses, on the UI thread.
    static int32_t export_item(recovery_base_c& engine, engine_kind_e kind,
                               const volume_item_s& volume, const export_item_s& item,
                               const QString& target);

signals:
    // Files done so far (written and failed) of `total`; emitted from the worker thread at
    // most every 100 ms and once at the end.
    void export_progress(qint64 written, qint64 failed, qint64 total);
    // The export is over (completely, or cancelled): the counts are final.
    void export_finished(qint64 written, qint64 failed);

protected:
    void run() override;

private:
    recovery_base_c* engine_ = nullptr;
    engine_kind_e kind_ = engine_kind_e::fat;
    volume_item_s volume_;
    export_list_s list_;
    std::atomic<bool> cancel_{false};

    mutable QMutex state_lock_;  // guards the target, counts and results below
    QString target_dir_;
    qint64 total_ = 0;
    qint64 written_ = 0;
    qint64 failed_ = 0;
    bool target_full_ = false;
    QList<export_result_s> results_;
};

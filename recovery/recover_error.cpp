/*
 * Keeps, per thread, why the last file recovery failed, and turns that record into an outcome for
 * the user once an engine's recover_file returns. Each setter replaces the whole record, so no
 * detail of an earlier failure survives. finish_recovered_file reads a snapshot of it, builds the
 * reason from its kind and decides whether the partial target stays on disk. folder_failure and
 * target_full_message build outcomes and text without touching the record.
 */
#include "recovery/recover_error.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>
#include <cstring>

namespace {

// thread_local gives each thread its own record; last_recover_error hands out a reference to the
// caller's.
thread_local recover_error_s this_thread_error;

QString errno_text(int error_number) {
    return QString::fromLocal8Bit(std::strerror(error_number));
}

// Either errno means the target has no room left, which callers report as target_full.
bool full_error(int error_number) {
    return error_number == ENOSPC || error_number == EDQUOT;
}

}  // namespace

recover_error_s& last_recover_error() {
    return this_thread_error;
}

void clear_recover_error() {
    this_thread_error = {};
}

void set_target_write_error(int error_number) {
    // Offset 0 and on_device false are written too, so a source read detail from an earlier file
    // cannot leak into this reason.
    this_thread_error = {recover_failure_e::target_write, error_number, 0, false};
}

void set_source_read_error(int error_number, uint64_t offset, bool on_device) {
    this_thread_error = {recover_failure_e::source_read, error_number, offset, on_device};
}

recover_outcome_s finish_recovered_file(int32_t status, const QString& target) {
    recover_outcome_s out;
    // Status 0 means written, whatever the record still holds.
    if (status == 0) {
        out.written = true;
        return out;
    }
    const recover_error_s error = this_thread_error;
    const QByteArray path = QFile::encodeName(target);
    struct stat info {};
    // lstat judges a link at the target as itself rather than what it points to; an empty target
    // counts as absent.
    const bool exists = !target.isEmpty() && ::lstat(path.constData(), &info) == 0;
    const bool empty = exists && S_ISREG(info.st_mode) && info.st_size == 0;
    // target_write below overrides this to false; for the other kinds an existing empty file is
    // still removed.
    bool keep = exists && !empty;
    switch (error.kind) {
        case recover_failure_e::target_write:
            keep = false;
            out.target_full = full_error(error.error_number);
            out.reason = QStringLiteral("writing it failed (%1)")
                             .arg(errno_text(error.error_number ? error.error_number : EIO));
            break;
        case recover_failure_e::source_read: {
            const QString where =
                error.on_device ? QStringLiteral("at byte %1 of the source").arg(error.offset)
                                : QStringLiteral("after %1 bytes of the file").arg(error.offset);
            // With on_device and offset 4096 this reads "a read error of the source at byte 4096
            // of the source (…)"; with error number 0 and on_device false, "the source ends after
            // 4096 bytes of the file".
            out.reason = error.error_number ? QStringLiteral("a read error of the source %1 (%2)")
                                                  .arg(where, errno_text(error.error_number))
                                            : QStringLiteral("the source ends %1").arg(where);
            break;
        }
        case recover_failure_e::none:
            out.reason = QStringLiteral("its data could not be read from the volume");
            break;
    }
    // Only a regular file is kept or unlinked; a folder or link at the target is left as it is,
    // and a failed unlink goes unreported.
    if (exists && S_ISREG(info.st_mode)) {
        if (keep) {
            out.reason += QStringLiteral("; the partial file is kept");
        } else {
            ::unlink(path.constData());
        }
    }
    return out;
}

recover_outcome_s folder_failure(int error_number) {
    recover_outcome_s out;
    out.target_full = full_error(error_number);
    out.reason = QStringLiteral("its folder cannot be made (%1)")
                     .arg(errno_text(error_number ? error_number : EIO));
    return out;
}

QString target_full_message(uint64_t written, uint64_t total) {
    return QStringLiteral("the target folder is full: %1 of %2 files written")
        .arg(written)
        .arg(total);
}

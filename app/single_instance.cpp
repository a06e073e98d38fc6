#include "app/single_instance.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <QDir>
#include <QStandardPaths>

namespace {

const char* const lock_name = "Quarnel";

// A folder that only this user can write to: created 0700 when missing, refused when it is
// a link or belongs to someone else (the temporary folder is shared by every user).
bool private_folder(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    if (mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        return false;
    }
    struct stat st {};
    return lstat(native.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
           (st.st_mode & 022) == 0;
}

}  // namespace

QString instance_lock_folder() {
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!runtime.isEmpty()) {
        return runtime;
    }
    const QString own = QDir::tempPath() + "/quarnel-" + QString::number(geteuid());
    return private_folder(own) ? own : QString();
}

bool single_instance_c::acquire() {
    const QString folder = instance_lock_folder();
    if (folder.isEmpty()) {
        return true;
    }
    path_ = QDir(folder).filePath(lock_name);
    lock_ = std::make_unique<QLockFile>(path_);
    // Only a lock whose process is gone is stale: a running instance may hold it for days.
    lock_->setStaleLockTime(0);
    if (lock_->tryLock(0)) {
        return true;
    }
    return lock_->error() != QLockFile::LockFailedError;
}

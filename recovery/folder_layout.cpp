/*
 * Maps each found folder, per parent folder, to one real folder it reuses or makes, remembering
 * both the mapping and every real folder already claimed.
 */
#include "recovery/folder_layout.h"

#include <sys/stat.h>

#include <QFile>

#include "recovery/invoking_user.h"
#include "recovery/recover_target.h"

int folder_layout_c::enter(uint64_t id, QStringView name, QString& folder) {
    // Keyed by parent and id, so entering the same found folder in the same parent again returns
    // the same path without touching the disk.
    auto key = std::make_pair(folder, id);
    auto made = made_.find(key);
    if (made != made_.end()) {
        folder = made->second;
        return 0;
    }
    QString safe = safe_file_name(name.toString());
    QString path = folder + u'/' + safe;
    struct stat info {};
    // lstat, so a link named like the folder counts as something else and is not followed.
    bool exists = ::lstat(QFile::encodeName(path).constData(), &info) == 0;
    if (exists && !(S_ISDIR(info.st_mode) && !claimed_.count(path))) {
        path = unique_target_path(folder, safe);
        exists = false;
    }
    if (!exists) {
        // Mode 0777 is reduced by the process umask; only folders made here are handed to the
        // invoking user.
        if (::mkdir(QFile::encodeName(path).constData(), 0777) != 0) {
            return -1;
        }
        hand_to_invoking_user(path);
    }
    claimed_.insert(path);
    made_.emplace(key, path);
    folder = path;
    return 0;
}

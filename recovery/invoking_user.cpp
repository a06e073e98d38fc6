#include "recovery/invoking_user.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

// A user or group id written as a plain decimal number, nothing else around it.
template <typename id_t>
std::optional<id_t> parse_id(const char* text) {
    if (text == nullptr || *text == '\0') {
        return std::nullopt;
    }
    unsigned long long value = 0;
    const char* end = text + std::strlen(text);
    const auto [stop, error] = std::from_chars(text, end, value);
    if (error != std::errc() || stop != end || value >= static_cast<id_t>(-1)) {
        return std::nullopt;  // (id_t)-1 means "no change" to chown: never a real id
    }
    return static_cast<id_t>(value);
}

// The primary group of `uid` from the user database; -1 when it has no entry. The last answer
// is kept: an export asks once per file, always for the same user.
gid_t primary_group(uid_t uid) {
    static std::mutex lock;
    static uid_t asked = 0;
    static gid_t answer = static_cast<gid_t>(-1);
    std::lock_guard<std::mutex> hold(lock);
    if (asked == uid && answer != static_cast<gid_t>(-1)) {
        return answer;
    }
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
        return static_cast<gid_t>(-1);
    }
    asked = uid;
    answer = found->pw_gid;
    return answer;
}

}  // namespace

std::optional<invoking_user_s> invoking_user_from(uid_t effective_uid, const char* pkexec_uid,
                                                  const char* sudo_uid, const char* sudo_gid) {
    if (effective_uid != 0) {
        return std::nullopt;  // files made by a plain user are already theirs
    }
    invoking_user_s user;
    if (pkexec_uid != nullptr) {
        const std::optional<uid_t> uid = parse_id<uid_t>(pkexec_uid);
        if (!uid || *uid == 0) {
            return std::nullopt;
        }
        user.uid = *uid;
        user.gid = primary_group(*uid);
        return user;
    }
    const std::optional<uid_t> uid = parse_id<uid_t>(sudo_uid);
    if (!uid || *uid == 0) {
        return std::nullopt;
    }
    user.uid = *uid;
    const std::optional<gid_t> gid = parse_id<gid_t>(sudo_gid);
    user.gid = gid ? *gid : primary_group(*uid);
    return user;
}

std::optional<invoking_user_s> invoking_user() {
    return invoking_user_from(geteuid(), std::getenv("PKEXEC_UID"), std::getenv("SUDO_UID"),
                              std::getenv("SUDO_GID"));
}

int hand_to_user(const QString& path, const invoking_user_s& user) {
    // Opened without following a link, and changed through the descriptor: what is checked
    // is what is changed, even if the folder's owner swaps the name meanwhile.
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        // Not there (nothing was written), or a link (not ours to follow).
        return errno == ENOENT || errno == ELOOP ? 0 : -1;
    }
    struct stat info {};
    int status = 0;
    if (::fstat(fd, &info) != 0) {
        status = -1;
    } else if (info.st_uid == geteuid() &&
               (S_ISDIR(info.st_mode) || (S_ISREG(info.st_mode) && info.st_nlink == 1)) &&
               ::fchown(fd, user.uid, user.gid) != 0) {
        status = -1;
    }
    ::close(fd);
    return status;
}

int hand_to_invoking_user(const QString& path) {
    const std::optional<invoking_user_s> user = invoking_user();
    return user ? hand_to_user(path, *user) : 0;
}

bool make_recovery_folder(const QString& dir) {
    const QString absolute = QDir(dir).absolutePath();
    // The folders missing now, nearest to the root first: exactly those are made below.
    QStringList missing;
    for (QString at = QDir::cleanPath(absolute); !QFileInfo::exists(at);) {
        missing.prepend(at);
        const QString up = QFileInfo(at).path();
        if (up == at) {
            break;
        }
        at = up;
    }
    if (!QDir().mkpath(absolute)) {
        return false;
    }
    if (const std::optional<invoking_user_s> user = invoking_user()) {
        for (const QString& made : missing) {
            hand_to_user(made, *user);
        }
    }
    return QFileInfo(absolute).isDir();
}

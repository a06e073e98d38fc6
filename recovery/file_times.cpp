/*
 * Sets access and modification times on a recovered file through utimensat, leaving each zero time
 * untouched.
 */
#include "recovery/file_times.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <QFile>

int set_recovered_times(const QString& target, int64_t modified, int64_t accessed) {
    if (modified == 0 && accessed == 0) {
        return 0;
    }
    struct timespec times[2] = {};
    times[0].tv_sec = time_t(accessed);
    // UTIME_OMIT in tv_nsec makes utimensat skip that entry, so a zero time is not set to 1970.
    times[0].tv_nsec = accessed != 0 ? 0 : UTIME_OMIT;
    times[1].tv_sec = time_t(modified);
    times[1].tv_nsec = modified != 0 ? 0 : UTIME_OMIT;
    // AT_SYMLINK_NOFOLLOW sets a recovered link's own times, not its target's.
    return ::utimensat(AT_FDCWD, QFile::encodeName(target).constData(), times,
                       AT_SYMLINK_NOFOLLOW) == 0
               ? 0
               : -1;
}

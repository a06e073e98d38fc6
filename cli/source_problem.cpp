/*
 * Works out why a named source cannot be scanned by trying stat, then open, then a read of its
 * first sector, and returns the first failure as a sentence for the user. It returns an empty
 * string when the sector reads. A whole path that stat cannot find, but whose text before the last
 * '@' exists, is judged by that prefix instead.
 */
#include "cli/source_problem.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace {

constexpr uint64_t sector_bytes = 512;

std::string errno_text(int error) {
    return std::strerror(error);
}

}  // namespace

std::string source_problem(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        const int error = errno;
        // For "disk.img@3", when the whole path is missing but "disk.img" exists, the check
        // recurses on "disk.img". When the prefix is missing too, the errno of the first stat is
        // reported.
        const size_t at = path.rfind('@');
        struct stat image {};
        if (at != std::string::npos && ::stat(path.substr(0, at).c_str(), &image) == 0) {
            return source_problem(path.substr(0, at));
        }
        return errno_text(error) +
               (error == ENOENT ? "; check the path ('quarnel-cli volumes' lists what can be "
                                  "scanned)"
                                : "");
    }
    if (S_ISDIR(info.st_mode)) {
        return "it is a folder; name the disk, partition or image file that holds the files "
               "('quarnel-cli volumes' lists them, with the volume path of each mounted folder)";
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        std::string text = errno_text(error);
        if ((error == EACCES || error == EPERM) && S_ISBLK(info.st_mode) && ::geteuid() != 0) {
            text += "; reading a disk needs root (sudo), or work from an image of it";
        } else if (error == EACCES || error == EPERM) {
            text += "; this user may not read it";
        }
        return text;
    }
    // Only regular files and block devices get a size. A block device's size comes from
    // BLKGETSIZE64 and reads as 0 when the ioctl fails, which then fails the size test.
    uint64_t size = S_ISREG(info.st_mode) ? uint64_t(info.st_size) : 0;
    if (S_ISBLK(info.st_mode) && ::ioctl(fd, BLKGETSIZE64, &size) != 0) {
        size = 0;
    }
    std::string problem;
    // Other kinds of node, such as a character device, skip the size test and go straight to the
    // read.
    if ((S_ISREG(info.st_mode) || S_ISBLK(info.st_mode)) && size < sector_bytes) {
        problem = "it holds only " + std::to_string(size) + (size == 1 ? " byte" : " bytes") +
                  ", less than one 512-byte sector: no volume fits in it";
    } else {
        char sector[sector_bytes];
        // errno is cleared because a short read sets none. Then, say, a 200-byte read reports
        // EIO's text rather than a stale error.
        errno = 0;
        const ssize_t got = ::pread(fd, sector, sizeof sector, 0);
        if (got != ssize_t(sizeof sector)) {
            problem = "reading its first sector failed (" +
                      errno_text(got < 0 && errno != 0 ? errno : EIO) + ")";
        }
    }
    ::close(fd);
    return problem;
}

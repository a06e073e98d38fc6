/*
 * Mounts a tmpfs at dir/target for the life of the object, with the caller's options passed on as
 * given.
 */
#include "tests/support/tmpfs_mount.h"

#include <filesystem>

#include "tests/support/fixture.h"

tmpfs_c::tmpfs_c(const std::string& dir, const std::string& options) : point_(dir + "/target") {
    std::filesystem::create_directories(point_);
    mounted_ = run_command("mount -t tmpfs -o " + options + " tmpfs " + shell_quote(point_) +
                           " 2>/dev/null") == 0;
}

tmpfs_c::~tmpfs_c() {
    // A failed mount leaves nothing to unmount.
    if (mounted_) {
        run_command("umount " + shell_quote(point_));
    }
}

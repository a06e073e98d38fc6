/*
 * Builds the frozen target in steps: an 8 MiB ext4 image, a writable loop device, a mount, then a
 * freeze. Any failed step stops there and leaves frozen() false.
 */
#include "tests/support/frozen_target.h"

#include <filesystem>

#include "tests/support/fixture.h"

frozen_target_c::frozen_target_c(const std::string& dir)
    : image_(dir + "/target.ext4"), point_(dir + "/target") {
    std::filesystem::create_directories(point_);
    if (!running_as_root() || !have_program("mkfs.ext4") || !have_program("fsfreeze") ||
        run_command("truncate -s 8M " + shell_quote(image_) + " && mkfs.ext4 -q " +
                    shell_quote(image_) + " >/dev/null 2>&1") != 0) {
        return;
    }
    loop_device_c::options_s options;
    // Writable, unlike the option's default, so that writes into the mount reach the image and
    // then wait on the freeze.
    options.read_only = false;
    device_ = std::make_unique<loop_device_c>(image_, options);
    if (device_->path().empty()) {
        return;
    }
    mounted_ = run_command("mount " + shell_quote(device_->path()) + " " + shell_quote(point_) +
                           " 2>/dev/null") == 0;
    frozen_ = mounted_ && run_command("fsfreeze -f " + shell_quote(point_)) == 0;
}

frozen_target_c::~frozen_target_c() {
    // Thawed before umount. The loop device is detached only after this body, when device_ is
    // destroyed.
    thaw();
    if (mounted_) {
        run_command("umount " + shell_quote(point_));
    }
}

void frozen_target_c::thaw() {
    if (frozen_) {
        run_command("fsfreeze -u " + shell_quote(point_));
        frozen_ = false;
    }
}

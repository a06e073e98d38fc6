#pragma once

#include <memory>
#include <string>

#include "tests/support/loop_device.h"

// A small ext4 image loop-mounted at a fresh folder below `dir` and frozen (root, mkfs.ext4
// and fsfreeze needed): every write into it waits until thaw(), so a recovery into it keeps
// running for as long as a test needs. Thawed and unmounted with the object; whatever writes
// into it must have ended by then.
class frozen_target_c {
public:
    explicit frozen_target_c(const std::string& dir);
    ~frozen_target_c();
    frozen_target_c(const frozen_target_c&) = delete;
    frozen_target_c& operator=(const frozen_target_c&) = delete;

    // Lets the waiting writes go on (once; later calls do nothing).
    void thaw();
    bool frozen() const { return frozen_; }
    // The mounted folder.
    const std::string& point() const { return point_; }

private:
    std::string image_;
    std::string point_;
    std::unique_ptr<loop_device_c> device_;
    bool mounted_ = false;
    bool frozen_ = false;
};

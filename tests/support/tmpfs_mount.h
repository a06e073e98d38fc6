#pragma once

#include <string>

// A tmpfs mounted with `options` (size=..., ro, ...) at a fresh folder "target" below `dir`
// for the life of the object (root only): a target that fills up or refuses writes.
class tmpfs_c {
public:
    tmpfs_c(const std::string& dir, const std::string& options);
    ~tmpfs_c();
    tmpfs_c(const tmpfs_c&) = delete;
    tmpfs_c& operator=(const tmpfs_c&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& point() const { return point_; }

private:
    std::string point_;
    bool mounted_ = false;
};

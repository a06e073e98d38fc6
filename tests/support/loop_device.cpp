#include "tests/support/loop_device.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "tests/support/fixture.h"

namespace fs = std::filesystem;

namespace {

// One lock for all test processes. flock() belongs to an open file, so within one process
// the lock is shared by count; the mutex keeps threads of one process from interleaving.
std::mutex lock_guard_mutex;
int lock_fd = -1;
int lock_users = 0;

bool take_machine_lock() {
    std::lock_guard guard(lock_guard_mutex);
    if (lock_users == 0) {
        const std::string path = (fs::temp_directory_path() / "quarnel-tests-loop.lock").string();
        lock_fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (lock_fd < 0) {
            return false;
        }
        if (flock(lock_fd, LOCK_EX) != 0) {
            close(lock_fd);
            lock_fd = -1;
            return false;
        }
    }
    ++lock_users;
    return true;
}

void release_machine_lock() {
    std::lock_guard guard(lock_guard_mutex);
    if (--lock_users == 0) {
        flock(lock_fd, LOCK_UN);
        close(lock_fd);
        lock_fd = -1;
    }
}

// The file the kernel has behind a loop device, as /sys shows it.
std::string backing_file(const std::string& device) {
    std::ifstream in("/sys/block/" + fs::path(device).filename().string() + "/loop/backing_file");
    std::string line;
    std::getline(in, line);
    return line;
}

}  // namespace

loop_lock_c::loop_lock_c() : held_(take_machine_lock()) {}

loop_lock_c::~loop_lock_c() {
    if (held_) {
        release_machine_lock();
    }
}

loop_device_c::loop_device_c(const std::string& image, options_s options) {
    if (!lock_.held()) {
        return;
    }
    std::string command = options.node.empty() ? "losetup -f --show" : "losetup";
    command += options.read_only ? " -r" : "";
    command += options.partition_scan ? " -P" : "";
    if (!options.node.empty()) {
        command += ' ';
        command += shell_quote(options.node);
    }
    std::string out;
    int status = run_command(command + " " + shell_quote(image) + " 2>/dev/null", &out);
    // A node just detached stays with its old image while any process (a scan running beside
    // this test) still has it open: wait a little for it to let go.
    for (int tries = 0; status != 0 && !options.node.empty() && tries < 60; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        status = run_command(command + " " + shell_quote(image) + " 2>/dev/null", &out);
    }
    if (status != 0) {
        return;
    }
    if (!options.node.empty()) {
        out = options.node;
    }
    out.erase(out.find_last_not_of('\n') + 1);
    if (out.empty()) {
        return;
    }
    std::error_code error;
    if (backing_file(out) != fs::canonical(image, error).string()) {
        return;  // not ours: leave it alone
    }
    path_ = out;
}

loop_device_c::~loop_device_c() {
    detach();
}

void loop_device_c::detach() {
    if (!path_.empty()) {
        run_command("losetup -d " + shell_quote(path_));
        // While any process has the device open (another test listing every disk probes it),
        // the kernel only marks it to go at the last close: wait for it to be gone, so that a
        // detached device really is gone when this returns.
        for (int tries = 0; !backing_file(path_).empty() && tries < 100; ++tries) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        path_.clear();
    }
}

void wait_until_no_loop_holds(const std::string& image) {
    for (int tries = 0; tries < 100; ++tries) {
        std::string out;
        if (run_command("losetup -j " + shell_quote(image) + " 2>/dev/null", &out) != 0 ||
            out.empty()) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

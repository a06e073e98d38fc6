// Disks come and go while quarnel-cli works: other images are attached to loop devices and
// detached again, over and over (as a USB stick, a mounted ISO or a virtual machine does),
// beside 100 scans, deep scans (of the volume and of the whole disk), loads and partition
// searches of one image. Every run must read exactly that image: the same output each time.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/robustness/robustness_cli.h"
#include "tests/support/fixture.h"
#include "tests/support/loop_device.h"

namespace {

// Attaches the images in turn, each for a moment, until told to stop. Every device comes
// ahead of the image files in the listing, so each attach and detach moves the position of
// the image being scanned.
class disk_churn_c {
public:
    explicit disk_churn_c(std::vector<std::string> images)
        : images_(std::move(images)), thread_([this] { run(); }) {}
    ~disk_churn_c() { stop(); }

    void stop() {
        stop_.store(true);
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    int attaches() const { return attaches_.load(); }

private:
    void run() {
        for (size_t turn = 0; !stop_.load(); ++turn) {
            {
                loop_device_c::options_s options;
                options.partition_scan = turn % 3 == 0;  // sometimes with pN nodes too
                loop_device_c device(images_[turn % images_.size()], options);
                if (!device.path().empty()) {
                    ++attaches_;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5 + turn % 4 * 5));
            }
            // Lets the other tests of the suite have the loop lock now and then.
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
    }

    std::vector<std::string> images_;
    std::atomic<bool> stop_{false};
    std::atomic<int> attaches_{0};
    std::thread thread_;
};

}  // namespace

TEST(changing_disks, every_run_reads_the_image_it_was_given) {
    if (!running_as_root() || !have_program("losetup")) {
        GTEST_SKIP() << "needs root and losetup to attach loop devices";
    }
    // A FAT32 volume filling the image, with carvable files after the file system's end:
    // the scan, the deep scan, the saved result and the partition search each find something.
    const std::string dir = scratch_dir("changing-disks");
    const std::string image = dir + "/stress.img";
    ASSERT_EQ(
        run_command("cat " + shell_quote(fixture_path("fat/fat32.img")) + " " +
                    shell_quote(fixture_path("carve/carve.img")) + " > " + shell_quote(image)),
        0);
    const std::string saved = dir + "/stress.sav";
    ASSERT_EQ(run_cli("scan " + shell_quote(image) + " --deep --save " + shell_quote(saved)).status,
              0);
    const std::string commands[] = {
        "scan " + shell_quote(image) + " --json",
        "scan " + shell_quote(image) + " --deep --json",
        "scan " + shell_quote(image) + " --deep --whole-disk --json",
        "load " + shell_quote(saved) + " --json",
        "partitions " + shell_quote(image) + " --json",
    };
    std::vector<cli_run_s> expected;
    for (const std::string& command : commands) {
        expected.push_back(run_cli(command));
        ASSERT_EQ(expected.back().status, 0) << command << "\n" << expected.back().err;
        ASSERT_FALSE(expected.back().out.empty()) << command;
    }
    EXPECT_NE(expected[0].out.find("\"deleted\": true"), std::string::npos);
    EXPECT_EQ(expected[1].out.find("\"found\": 0,"), std::string::npos) << expected[1].out;
    EXPECT_EQ(expected[2].out.find("\"found\": 0,"), std::string::npos) << expected[2].out;
    EXPECT_EQ(expected[3].out.find("\"found\": 0,"), std::string::npos) << expected[3].out;
    EXPECT_NE(expected[4].out.find("\"FAT32\""), std::string::npos) << expected[4].out;

    // Another disk with two volumes (as in the report that showed the fault) and one with a
    // single NTFS volume.
    disk_churn_c churn({fixture_path("fat/disk.img"), fixture_path("ntfs/mixed.img")});
    int same = 0;
    for (int run = 0; run < 100; ++run) {
        const size_t kind = static_cast<size_t>(run) % std::size(commands);
        const cli_run_s got = run_cli(commands[kind]);
        EXPECT_EQ(got.status, expected[kind].status) << commands[kind] << "\n" << got.err;
        EXPECT_EQ(got.out, expected[kind].out) << commands[kind] << "\n" << got.err;
        same += got.status == expected[kind].status && got.out == expected[kind].out ? 1 : 0;
    }
    churn.stop();
    RecordProperty("loop_attaches", churn.attaches());
    EXPECT_EQ(same, 100);
    if (churn.attaches() < 10) {
        GTEST_SKIP() << "only " << churn.attaches() << " loop devices could be attached";
    }
}

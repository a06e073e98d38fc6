// The window's road: a list is taken, the user picks a row minutes later, and in between the
// loop device behind it was detached and another image attached at the same node. The scan
// engines and the partition search read nothing then and say why.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "discovery/drive_item.h"
#include "discovery/volume_item.h"
#include "engines/fat_recovery.h"
#include "engines/ntfs_recovery.h"
#include "engines/raw_recovery.h"
#include "partitions/partition_repair.h"
#include "tests/support/fixture.h"
#include "tests/support/loop_device.h"

namespace {

namespace fs = std::filesystem;

struct engine_case_s {
    const char* name;
    const char* fixture;
    std::function<std::unique_ptr<recovery_base_c>()> make;
    std::function<size_t(recovery_base_c&)> found;  // what the run recorded
};

const engine_case_s engine_cases[] = {
    {"fat", "fat/fat12.img", [] { return std::make_unique<fat_recovery_c>(); },
     [](recovery_base_c& e) {
         return static_cast<fat_recovery_c&>(e).records().size() - 1;  // the root is always there
     }},
    {"ntfs", "ntfs/mixed.img", [] { return std::make_unique<ntfs_recovery_c>(); },
     [](recovery_base_c& e) { return static_cast<ntfs_recovery_c&>(e).records().size(); }},
    {"deep", "carve/carve.img", [] { return std::make_unique<raw_recovery_c>(); },
     [](recovery_base_c& e) { return static_cast<raw_recovery_c&>(e).records().size(); }},
};

void PrintTo(const engine_case_s& c, std::ostream* out) {
    *out << c.name;
}

// A fixture attached to a loop device, listed, then replaced at that node by a copy of the
// same bytes in another file (so only the file behind the device tells them apart).
class replaced_loop {
public:
    explicit replaced_loop(const std::string& fixture)
        : first_(fixture_path(fixture)), second_(scratch_dir("replaced") + "/copy.img") {
        fs::copy_file(first_, second_);
        one_ = std::make_unique<loop_device_c>(first_);
    }
    const std::string& node() const { return one_->path(); }
    // Detaches the listed device and attaches the copy at its node. False when the node was
    // taken by a program outside the suite in between.
    bool replace() {
        const std::string node = one_->path();
        one_->detach();
        two_ = std::make_unique<loop_device_c>(second_, loop_device_c::options_s{.node = node});
        return !two_->path().empty();
    }

private:
    const loop_lock_c held_;  // no other test of the suite takes the node meanwhile
    std::string first_, second_;
    std::unique_ptr<loop_device_c> one_, two_;
};

bool can_attach() {
    return running_as_root() && have_program("losetup");
}

class replaced_medium_engine : public ::testing::TestWithParam<engine_case_s> {};

}  // namespace

TEST_P(replaced_medium_engine, reads_nothing_and_says_why) {
    if (!can_attach()) {
        GTEST_SKIP() << "needs root and losetup";
    }
    const engine_case_s& c = GetParam();
    replaced_loop loop(c.fixture);
    if (loop.node().empty()) {
        GTEST_SKIP() << "no loop device available";
    }
    const std::string node = loop.node();
    ASSERT_EQ(enumerate_volumes(), 0);
    volume_item_s chosen;
    for (const volume_item_s& item : volume_list) {
        if (item.volume_path.toStdString() == node) {
            chosen = item;
        }
    }
    ASSERT_EQ(chosen.volume_path.toStdString(), node);

    // (Not scanned before the swap: an engine keeps its disk open, and the kernel then
    // keeps the first image at the node until the engine lets go.)
    std::string why;
    ASSERT_EQ(check_volume_item(chosen, why), 0) << why;

    if (!loop.replace()) {
        GTEST_SKIP() << "the node was taken by a program outside the suite";
    }
    std::unique_ptr<recovery_base_c> engine = c.make();
    engine->set_volume(chosen);
    engine->start();
    ASSERT_TRUE(engine->wait(60000));
    EXPECT_NE(engine->volume_refusal().find(node + "' now holds another medium"), std::string::npos)
        << engine->volume_refusal();
    EXPECT_EQ(c.found(*engine), 0u);
    EXPECT_EQ(check_volume_item(chosen, why), -1);
}

INSTANTIATE_TEST_SUITE_P(engines, replaced_medium_engine, ::testing::ValuesIn(engine_cases));

TEST(replaced_medium, the_partition_search_reads_nothing_and_says_why) {
    if (!can_attach()) {
        GTEST_SKIP() << "needs root and losetup";
    }
    replaced_loop loop("ntfs/mixed.img");
    if (loop.node().empty()) {
        GTEST_SKIP() << "no loop device available";
    }
    const std::string node = loop.node();
    ASSERT_EQ(enumerate_drives(), 0);
    drive_item_s chosen;
    for (const drive_item_s& item : drive_list) {
        if (item.name.toStdString() == node) {
            chosen = item;
        }
    }
    ASSERT_EQ(chosen.name.toStdString(), node);
    EXPECT_FALSE(chosen.serial.empty());
    if (!loop.replace()) {
        GTEST_SKIP() << "the node was taken by a program outside the suite";
    }
    partition_repair_c search;
    search.set_drive(chosen);
    search.start();
    ASSERT_TRUE(search.wait(QDeadlineTimer(60000)));
    EXPECT_EQ(search.search_status(), -1);
    EXPECT_TRUE(search.partitions().isEmpty());
    EXPECT_NE(search.refusal().find(node + "' now holds another medium"), std::string::npos)
        << search.refusal();
    EXPECT_EQ(search.write_partition_table(), -1);
}

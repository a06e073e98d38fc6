// A saved deep-scan result is bound to its device by the exact path, never by a prefix.
#include <gtest/gtest.h>

#include <QList>
#include <QString>
#include <filesystem>

#include "recovery/saved_device.h"
#include "tests/support/fixture.h"

// Trailing slashes and backslashes are ignored, but a path that merely begins with the other never
// matches, and an empty path matches nothing, not even another empty one.
TEST(SameDevicePath, OnlyTheSamePathMatches) {
    struct case_s {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"/dev/sdb1", "/dev/sdb1", true},
        {"/dev/sdb1", "/dev/sdb1/", true},
        {"/dev/sdb1\\", "/dev/sdb1", true},
        {"/dev/sdb1", "/dev/sdb10", false},
        {"/dev/sdb", "/dev/sdb1", false},
        {"/img/disk.img@1", "/img/disk.img@12", false},
        {"/dev/sdb1", "/dev/sdb", false},
        {"", "", false},
        {"/", "", false},
    };
    for (const case_s& c : cases) {
        EXPECT_EQ(same_device_path(QString(c.a), QString(c.b)), c.same) << c.a << " | " << c.b;
        // Each pair is also checked in reverse order, so the match must be symmetric.
        EXPECT_EQ(same_device_path(QString(c.b), QString(c.a)), c.same) << c.b << " | " << c.a;
    }
}

TEST(VolumeIndexOf, FindsTheExactVolumeAndNeverTheHeaderRow) {
    QList<volume_item_s> volumes(4);  // element 0: the empty header row
    volumes[1].volume_path = "/dev/sdb10";
    volumes[2].volume_path = "/dev/sdb1";
    volumes[3].volume_path = "/img/a.img@1";
    // /dev/sdb10 comes before /dev/sdb1 in the list, so a prefix match would stop at row 1; the
    // exact match gives 2.
    EXPECT_EQ(volume_index_of(volumes, u"/dev/sdb1"), 2);
    EXPECT_EQ(volume_index_of(volumes, u"/dev/sdb10/"), 1);
    EXPECT_EQ(volume_index_of(volumes, u"/img/a.img@1"), 3);
    EXPECT_EQ(volume_index_of(volumes, u"/dev/sdb"), -1);
    // An empty path would equal the header row's empty path, yet it gives -1.
    EXPECT_EQ(volume_index_of(volumes, u""), -1);
}

TEST(FindSavedDevice, TakesTheNamedPartitionOfAnImageAndNothingThatMerelyBeginsWithIt) {
    clear_images();
    const std::string dir = scratch_dir("saved-device");
    const std::string image = dir + "/demo.img";
    ASSERT_EQ(run_command("gzip -dc '" + std::string(QUARNEL_SOURCE_DIR) +
                          "/demo/demo.img.gz' > '" + image + "'"),
              0);
    // The location found carries the canonical image path, so the expected value is resolved the
    // same way.
    const std::string real = std::filesystem::canonical(image).string();
    struct case_s {
        std::string stored;
        int result;
        int32_t partition;  // of the location found
    } cases[] = {
        {real + "@2", 0, 2},
        {real + "@1/", 0, 1},
        {real, 0, 0},
        {real + "@", -1, 0},   // every partition's path begins with it
        {real + "@3", -1, 0},  // no such partition
        {real.substr(0, real.size() - 1), -1, 0},
        {"", -1, 0},
    };
    for (const case_s& c : cases) {
        std::string device;
        location_s where;
        ASSERT_EQ(find_saved_device(c.stored, device, where), c.result) << c.stored;
        if (c.result == 0) {
            // device is the stored string unchanged, trailing slash included, while the partition
            // comes from the number after "@"; the bare path gives partition 0.
            EXPECT_EQ(device, c.stored);
            EXPECT_EQ(where.disk_path, real);
            EXPECT_EQ(where.partition_number, c.partition) << c.stored;
        }
    }
    clear_images();
}

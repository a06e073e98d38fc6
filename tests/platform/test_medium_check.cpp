// A disk or volume is found by its path in one listing, and read only while its path still
// holds the medium that listing saw.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/medium_check.h"
#include "platform/platform_backend.h"
#include "platform/volume_lookup.h"
#include "tests/support/fixture.h"
#include "tests/support/loop_device.h"

namespace {

namespace fs = std::filesystem;

// An 8 MiB image, MBR id 0x11111111, two FAT partitions with volume ids 1111-1111 and
// 2222-2222 at sectors 2048 and 8192.
const char* const two_partitions =
    "label: dos\nlabel-id: 0x11111111\nstart=2048, size=4096, type=c\n"
    "start=8192, size=4096, type=c\n";

// Makes an 8 MiB file, writes the table with sfdisk and formats each partition with mkfs.fat.
// --offset is the partition's first sector; 2048 one-KiB blocks fill its 4096 sectors. Because the
// steps are joined by &&, the result is 0 only if every step succeeds.
int make_two_partition_image(const std::string& image) {
    return run_command("truncate -s 8M " + shell_quote(image) + " && printf '" +
                       std::string(two_partitions) + "' | sfdisk -q -w never -W never " +
                       shell_quote(image) + " && mkfs.fat --offset 2048 -i 11111111 " +
                       shell_quote(image) + " 2048 >/dev/null 2>&1 && mkfs.fat --offset 8192 -i " +
                       "22222222 " + shell_quote(image) + " 2048 >/dev/null 2>&1");
}

class medium_check : public ::testing::Test {
protected:
    // Clears any attached images before the skip check, then makes and adds the image before any
    // test takes a listing.
    void SetUp() override {
        clear_images();
        if (!have_program("sfdisk") || !have_program("mkfs.fat")) {
            GTEST_SKIP() << "sfdisk and mkfs.fat are needed to make the images";
        }
        dir_ = scratch_dir("medium");
        image_ = dir_ + "/disk.img";
        ASSERT_EQ(make_two_partition_image(image_), 0);
        ASSERT_EQ(add_image(image_), 0);
    }
    // Clears the images again so the next test starts with none.
    void TearDown() override { clear_images(); }

    std::string dir_, image_;
};

// What is done to the image between the listing and the read, and what the refusal says.
struct change_case_s {
    const char* what;
    const char* command;  // {IMG} is the image, {DIR} its folder
    bool whole_disk;      // the record is the whole disk, else its partition 1
    const char* refusal;  // a part of the reason given; nullptr: the read goes ahead
};

// Three changes leave the listed medium readable: none, for a partition or the whole disk, and a
// new file system on partition 2 when partition 1 is what was listed. Each other change must give
// a refusal with its own reason. "replaced by a copy" keeps every byte, so that refusal cannot
// come from the content alone. 8388608 is the 8 MiB the image was listed with.
const change_case_s change_cases[] = {
    {"nothing", "true", false, nullptr},
    {"nothing, whole disk", "true", true, nullptr},
    {"another file system elsewhere", "mkfs.fat --offset 8192 -i 33333333 {IMG} 2048", false,
     nullptr},
    {"replaced by a copy", "cp {IMG} {DIR}/copy && mv {DIR}/copy {IMG}", false,
     "now holds another medium"},
    {"grown", "truncate -s +1M {IMG}", true, "bytes, where the one listed had 8388608"},
    {"deleted", "rm {IMG}", false, "is gone"},
    {"new table identifier", "sfdisk -q --disk-id {IMG} 0x22222222", true, "partition table of"},
    {"partition moved",
     "printf 'label: dos\\nlabel-id: 0x11111111\\nstart=4096, size=2048, type=c\\n"
     "start=8192, size=4096, type=c\\n' | sfdisk -q -w never -W never {IMG}",
     false, "was moved or resized"},
    {"file system made again", "mkfs.fat --offset 2048 -i 33333333 {IMG} 2048", false,
     "now holds another file system"},
    {"partition deleted", "sfdisk -q --delete {IMG} 1", false, "is no longer there"},
};

void PrintTo(const change_case_s& c, std::ostream* out) {
    *out << c.what;
}

// Brings the fixture's image into a parameterised test.
class medium_changes : public medium_check, public ::testing::WithParamInterface<change_case_s> {};

}  // namespace

TEST_P(medium_changes, the_listed_medium_is_read_or_refused_with_a_reason) {
    const change_case_s& c = GetParam();
    // The listing is taken before the change, so the location describes the medium as it was.
    const disk_listing_s listing = take_listing();
    location_s where;
    if (c.whole_disk) {
        disk_probe_s disk;
        ASSERT_EQ(find_disk_named(listing, image_, disk), 0);
        where = location_of(disk);
    } else {
        volume_probe_s volume;
        // "@1" after the image path names its partition 1.
        ASSERT_EQ(find_volume_named(listing, image_ + "@1", volume), 0);
        // The ids come from the image itself: mkfs.fat -i 11111111 reads back as "1111-1111", the
        // label-id as "11111111".
        EXPECT_EQ(volume.fs_uuid, "1111-1111");
        EXPECT_EQ(volume.table_id, "11111111");
        EXPECT_FALSE(volume.disk_serial.empty());
        where = location_of(volume);
    }

    std::string command = c.command;
    // Each placeholder is replaced by its shell-quoted value. The search restarts from the front
    // each time, until no placeholder is left.
    for (const auto& [key, value] :
         {std::pair{std::string("{IMG}"), image_}, std::pair{std::string("{DIR}"), dir_}}) {
        for (size_t at = command.find(key); at != std::string::npos; at = command.find(key)) {
            command.replace(at, key.size(), shell_quote(value));
        }
    }
    // Output is discarded; only the exit status must be 0.
    ASSERT_EQ(run_command(command + " >/dev/null 2>&1"), 0) << command;

    std::string why;
    // On a refusal this gives no source and puts the reason in why.
    std::unique_ptr<block_source_c> source = open_checked(where, why);
    if (c.refusal == nullptr) {
        ASSERT_TRUE(source) << why;
        EXPECT_TRUE(why.empty());
        uint8_t boot[512];
        // Byte 510 of the first sector is 0x55 both for the MBR of the whole disk and for a
        // partition's FAT boot sector.
        ASSERT_EQ(read_exact(*source, 0, boot, sizeof boot), 0);
        EXPECT_EQ(boot[510], 0x55);
        // check_location must reach the same decision as open_checked, here with no refusal.
        EXPECT_EQ(check_location(where, why), 0) << why;
        return;
    }
    EXPECT_FALSE(source);
    EXPECT_NE(why.find(c.refusal), std::string::npos) << why;
    // The reason names the disk it is about.
    EXPECT_NE(why.find(where.disk_path), std::string::npos) << why;  // says which disk
    // A refusal is also reported as -1 by check_location.
    EXPECT_EQ(check_location(where, why), -1);
}

INSTANTIATE_TEST_SUITE_P(cases, medium_changes, ::testing::ValuesIn(change_cases));

// Path and length match the image, but the location was filled in by hand; it must be refused with
// a reason that mentions the listing.
TEST_F(medium_check, a_location_not_taken_from_a_listing_is_never_read) {
    location_s where;
    where.disk_path = image_;
    where.length = fs::file_size(image_);
    std::string why;
    EXPECT_FALSE(open_checked(where, why));
    EXPECT_NE(why.find("listing"), std::string::npos) << why;
}

TEST_F(medium_check, names_in_any_spelling_lead_to_the_same_listed_volume) {
    const std::string link = dir_ + "/link.img";
    fs::create_symlink(image_, link);
    const disk_listing_s listing = take_listing();
    // A trailing slash and a symbolic link both resolve to the same partition, reported under the
    // canonical path of the image.
    for (const std::string& name : {image_ + "@2", image_ + "@2/", link + "@2"}) {
        volume_lookup_s found = look_up_volume(listing, name);
        ASSERT_EQ(found.result, lookup_e::volume) << name;
        EXPECT_EQ(found.volume.partition_number, 2) << name;
        EXPECT_EQ(found.volume.disk_path, fs::canonical(image_).string());
    }
    // The disk itself: several volumes, so a partition number is needed.
    volume_lookup_s disk = look_up_volume(listing, link);
    // The whole disk holds two volumes, so the lookup offers both instead of picking one.
    EXPECT_EQ(disk.result, lookup_e::choose_partition);
    EXPECT_EQ(disk.choices.size(), 2u);
    // Partition 2 starts at sector 8192, that is 8192 × 512 = 4,194,304 bytes.
    EXPECT_EQ(look_up_volume(listing, link, 2).volume.start_offset, 8192u * 512);
    EXPECT_EQ(look_up_volume(listing, link, 3).result, lookup_e::no_such_partition);
    // The name already says partition 2, so asking for number 1 conflicts with it.
    EXPECT_EQ(look_up_volume(listing, image_ + "@2", 1).result, lookup_e::other_partition);
    EXPECT_EQ(look_up_volume(listing, dir_ + "/none.img").result, lookup_e::unknown);
    disk_probe_s holder;
    // A volume's name leads to the disk that holds it.
    ASSERT_EQ(look_up_disk(listing, image_ + "@1", holder), 0);
    EXPECT_EQ(holder.path, fs::canonical(image_).string());
}

// sda's volume carries disk_number 1 and sdb's carry 0, which disagrees with the disks' positions.
// The expectations show the lookup goes by disk_path alone.
TEST(volume_lookup, a_disks_volumes_are_those_with_its_path_whatever_their_numbers) {
    // Numbers from another moment: a device appeared in front of both disks since.
    disk_listing_s listing;
    for (const char* path : {"/dev/sda", "/dev/sdb"}) {
        disk_probe_s disk;
        disk.path = path;
        disk.size = 1 << 20;
        listing.disks.push_back(disk);
    }
    // Each volume is named as its disk path followed by its partition number, as in /dev/sdb2.
    auto volume = [](const std::string& disk, int32_t number, int32_t disk_number) {
        volume_probe_s v;
        v.disk_path = disk;
        v.device_name = v.volume_path = disk + std::to_string(number);
        v.partition_number = number;
        v.disk_number = disk_number;
        return v;
    };
    listing.volumes = {volume("/dev/sda", 1, 1), volume("/dev/sdb", 1, 0),
                       volume("/dev/sdb", 2, 0)};
    volume_lookup_s found = look_up_volume(listing, "/dev/sda");
    ASSERT_EQ(found.result, lookup_e::volume);
    EXPECT_EQ(found.volume.device_name, "/dev/sda1");
    found = look_up_volume(listing, "/dev/sdb");
    EXPECT_EQ(found.result, lookup_e::choose_partition);
    ASSERT_EQ(found.choices.size(), 2u);
    EXPECT_EQ(found.choices[1].device_name, "/dev/sdb2");
}

// A loop device detached, and another image attached at the same node before the read.
TEST(medium_check_loop, another_image_at_the_same_node_is_refused) {
    // Detaching and attaching loop devices needs root and losetup.
    if (!running_as_root() || !have_program("losetup")) {
        GTEST_SKIP() << "needs root and losetup";
    }
    const std::string first = fixture_path("fat/fat12.img");
    const std::string second = scratch_dir("medium-loop") + "/same-size.img";
    fs::copy_file(first, second);  // byte for byte the same: only the file behind differs
    const loop_lock_c held;        // no other test takes the node between detach and attach
    loop_device_c one(first);
    if (one.path().empty()) {
        GTEST_SKIP() << "no loop device available";
    }
    const std::string node = one.path();
    volume_probe_s listed;
    // The volume is found by the loop node's path, which is what the refusals below must name.
    ASSERT_EQ(find_volume_named(take_listing(), node, listed), 0);
    EXPECT_EQ(listed.file_system, "FAT");
    const location_s where = location_of(listed);
    std::string why;
    ASSERT_TRUE(open_checked(where, why)) << why;

    // After the detach the node holds nothing, so the listed location is gone.
    one.detach();
    EXPECT_FALSE(open_checked(where, why));
    EXPECT_NE(why.find(node + "' is gone"), std::string::npos) << why;

    // The second image is attached at the same node. Its bytes equal the first's, so only the file
    // behind the node differs.
    loop_device_c two(second, {.node = node});
    if (two.path().empty()) {
        GTEST_SKIP() << "the node was taken by a program outside the suite";
    }
    EXPECT_FALSE(open_checked(where, why));
    EXPECT_NE(why.find(node + "' now holds another medium"), std::string::npos) << why;
    // check_location refuses it too.
    EXPECT_EQ(check_location(where, why), -1);
    // Listed again, it is the new medium, and that is what is read.
    volume_probe_s again;
    // A new listing records the new medium, so a location taken from it opens.
    ASSERT_EQ(find_volume_named(take_listing(), node, again), 0);
    EXPECT_TRUE(open_checked(location_of(again), why)) << why;
}

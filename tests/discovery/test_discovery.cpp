// Disk and volume lists over a fake platform: the cases that cannot be had for real here.

#include <gtest/gtest.h>

#include <map>

#include "discovery/drive_item.h"
#include "discovery/volume_item.h"
#include "platform/memory_source.h"
#include "platform/platform_backend.h"

namespace {

// One disk as the fake platform reports it. When `answers` is false, query_disk refuses the disk
// even though disk_paths still lists its path, so a test can leave a gap in the middle of the
// listing.
struct fake_disk_s {
    bool answers = true;
    disk_probe_s probe;
    std::vector<volume_probe_s> volumes;
};

class fake_backend_c : public platform_backend_c {
public:
    // Kept in insertion order, which is the order disk_paths reports them in. It is a vector of
    // pairs so a test can reach the disk it just added with back().
    std::vector<std::pair<std::string, fake_disk_s>> disks;
    // Returned by disk_paths after the paths are filled in. A nonzero value makes the listing
    // itself fail.
    int list_status = 0;

    int disk_paths(std::vector<std::string>& out) override {
        out.clear();
        for (auto& [path, disk] : disks) {
            out.push_back(path);
        }
        return list_status;
    }
    int query_disk(const std::string& path, disk_probe_s& out) override {
        for (auto& [name, disk] : disks) {
            // A listed disk that does not answer falls through to -1, the same as an unknown path.
            if (name == path && disk.answers) {
                out = disk.probe;
                return 0;
            }
        }
        return -1;
    }
    // Stamps every returned volume with `number`, the position the caller gives the disk, so a
    // test can check which disk number discovery passed in. An unknown disk yields no volumes.
    std::vector<volume_probe_s> volumes_of(const disk_probe_s& disk, int32_t number) override {
        for (auto& [name, fake] : disks) {
            if (name == disk.path) {
                std::vector<volume_probe_s> volumes = fake.volumes;
                for (volume_probe_s& v : volumes) {
                    v.disk_number = number;
                }
                return volumes;
            }
        }
        return {};
    }
    std::unique_ptr<block_source_c> open_read(const std::string&) override { return nullptr; }

    void add(const std::string& path, uint64_t size, std::vector<std::string> roots = {}) {
        fake_disk_s disk;
        disk.probe.path = path;
        disk.probe.size = size;
        // Cylinders count only whole cylinders of 512*255*63 = 8225280 bytes, rounded down. For
        // example, 8422686720 + 4096 bytes gives 1024 cylinders with 4096 bytes left over, while
        // `size` keeps the full count.
        disk.probe.geometry = {static_cast<int64_t>(size / (512 * 255 * 63)), 12, 255, 63, 512};
        int32_t part = 1;
        // Each root becomes one volume named after the disk plus its 1-based position. For
        // example, roots {"/", "/home"} on "/dev/sda" give "/dev/sda1" and "/dev/sda2".
        for (const std::string& root : roots) {
            volume_probe_s v;
            v.device_name = path + std::to_string(part);
            v.volume_path = v.device_name;
            v.root_path = root;
            v.partition_number = part++;
            disk.volumes.push_back(v);
        }
        disks.emplace_back(path, disk);
    }
};

class discovery : public ::testing::Test {
protected:
    fake_backend_c* fake = nullptr;
    void SetUp() override {
        // The raw pointer is taken before the move hands ownership to the platform. It stays
        // usable only until TearDown replaces the platform with null.
        auto backend = std::make_unique<fake_backend_c>();
        fake = backend.get();
        set_platform(std::move(backend));
    }
    void TearDown() override { set_platform(nullptr); }
};

}  // namespace

TEST_F(discovery, drive_list_keeps_every_answering_disk_with_its_true_size) {
    fake->add("/dev/sda", 8422686720ull + 4096);  // a partial last cylinder still counts
    fake->add("/dev/sdb", 1000);
    fake->disks.back().second.answers = false;  // a card reader without a card
    fake->add("/dev/sdc", 512 * 100);
    ASSERT_EQ(enumerate_drives(), 0);
    // The list holds the header row plus /dev/sda and /dev/sdc. The non-answering /dev/sdb is
    // dropped, not listed.
    ASSERT_EQ(drive_list.size(), 3);
    EXPECT_TRUE(drive_list[0].name.isEmpty());
    EXPECT_FALSE(drive_list[0].geometry.has_value());
    EXPECT_EQ(drive_list[1].name, "/dev/sda");
    EXPECT_EQ(drive_list[1].size, 8422686720ull + 4096);
    EXPECT_EQ(drive_list[1].geometry->cylinders, 1024);
    EXPECT_EQ(drive_list[2].name, "/dev/sdc");  // the gap does not end the list

    // A second enumeration must rebuild the list rather than append to it, so the same names come
    // back in the same order.
    QList<drive_item_s> first = drive_list;
    enumerate_drives();
    ASSERT_EQ(drive_list.size(), first.size());
    for (qsizetype i = 0; i < first.size(); ++i) {
        EXPECT_EQ(drive_list[i].name, first[i].name);
    }
}

TEST_F(discovery, drive_list_of_a_machine_without_disks_is_just_the_header) {
    ASSERT_EQ(enumerate_drives(), 0);
    ASSERT_EQ(drive_list.size(), 1);
    EXPECT_TRUE(drive_list[0].name.isEmpty());
}

TEST_F(discovery, volumes_are_sorted_by_root_path_after_one_header_row) {
    // The roots are given out of order so that the sort is what puts "/" first. Four volumes plus
    // the header make five rows, on both rounds.
    fake->add("/dev/sda", 1 << 30, {"/mnt/data", "/", "/dev/sda3"});
    fake->add("/dev/sdb", 1 << 30, {"/media/usb"});
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(enumerate_volumes(), 0);
        ASSERT_EQ(volume_list.size(), 5);
        EXPECT_TRUE(volume_list[0].device_name.isEmpty());
        QStringList roots;
        for (qsizetype i = 1; i < volume_list.size(); ++i) {
            roots << volume_list[i].root_path;
        }
        EXPECT_EQ(roots, (QStringList{"/", "/dev/sda3", "/media/usb", "/mnt/data"}));
    }
    // After sorting, row 3 is "/media/usb", the only volume of the second disk listed.
    EXPECT_EQ(volume_list[3].disk_number, 1);
}

TEST_F(discovery, volume_list_is_empty_without_header_when_disks_cannot_be_listed) {
    // A failed listing is not the same as having no disks: here no header row is added at all.
    fake->list_status = -1;
    EXPECT_EQ(enumerate_volumes(), -1);
    EXPECT_TRUE(volume_list.isEmpty());
}

TEST_F(discovery, a_disk_this_user_may_not_open_is_listed_unreadable_in_its_place) {
    fake->add("/dev/sda", 1 << 30, {"/"});
    // A disk that cannot be opened keeps its size but loses its geometry values.
    fake->disks.back().second.probe.readable = false;
    fake->disks.back().second.probe.geometry = {};
    fake->disks.back().second.volumes.back().readable = false;
    fake->add("/tmp/card.img", 1 << 20, {"/tmp/card.img@1"});
    fake->disks.back().second.volumes.back().free_bytes = 4096;
    fake->disks.back().second.volumes.back().free_known = true;
    ASSERT_EQ(enumerate_drives(), 0);
    ASSERT_EQ(drive_list.size(), 3);
    EXPECT_FALSE(drive_list[1].readable);
    EXPECT_EQ(drive_list[1].size, 1u << 30);
    ASSERT_TRUE(drive_list[1].geometry.has_value());  // present, all zero: not the header row
    EXPECT_EQ(drive_list[1].geometry->bytes_per_sector, 0u);
    EXPECT_FALSE(drive_list[1].name.isEmpty());
    EXPECT_TRUE(drive_list[2].readable);
    EXPECT_TRUE(drive_list[0].readable);

    ASSERT_EQ(enumerate_volumes(), 0);
    ASSERT_EQ(volume_list.size(), 3);
    EXPECT_EQ(volume_list[1].root_path, "/");
    EXPECT_FALSE(volume_list[1].readable);
    EXPECT_EQ(volume_list[1].disk_number, 0);
    EXPECT_TRUE(volume_list[2].readable);
    // The card image keeps number 1 because the unreadable first disk still takes position 0.
    EXPECT_EQ(volume_list[2].disk_number, 1);  // positions of the one listing, the unreadable kept
    EXPECT_FALSE(volume_list[1].free_known);
    EXPECT_TRUE(volume_list[2].free_known);
    EXPECT_EQ(volume_list[2].free_bytes, 4096u);
}

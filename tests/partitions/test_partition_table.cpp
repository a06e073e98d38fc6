/*
 * Checks build_partition_sector, which turns the found partitions plus the disk's old first and
 * second sectors into a new MBR sector, and chs_address, which packs a sector number into the
 * three CHS bytes of an entry. The helpers read and write the 16-byte entries directly, so every
 * test inspects raw bytes rather than any parsed form. input_with gives each test an old sector
 * with a filled boot program area and a disk identifier. The tests can then check that the boot
 * code is replaced while the identifier survives. Refusal cases each start from one valid input,
 * change one thing, and expect -1 and a non-empty reason.
 */
#include <gtest/gtest.h>
#include <ostream>

#include <algorithm>
#include <cstring>
#include <functional>

#include "partitions/boot_sector_check.h"
#include "partitions/chs_address.h"
#include "partitions/mbr_boot_code.h"
#include "partitions/partition_table.h"

namespace {

// The four entries start at byte 446: 446 + 4 × 16 = 510, where the 0x55 0xAA signature begins.
constexpr size_t entries_at = 446;

// The two numbers are the first and last sector, both inclusive: item(…, 63, 963) becomes a count
// of 901.
partition_item_s item(const char* fs, int type, uint64_t first, uint64_t last) {
    return partition_item_s{QString::fromLatin1(fs), type, first, last};
}

// Points at entry k; k is meant to be 0 to 3, as nothing checks it.
const uint8_t* entry(const sector_bytes_t& sector, int k) {
    return sector.data() + entries_at + 16 * k;
}

// Writes only the status, type, first sector and count (CHS bytes stay as they were). It also sets
// the signature, so the old sector reads as a partition table.
void put_old_entry(sector_bytes_t& sector, int k, uint8_t status, uint8_t type, uint32_t first,
                   uint32_t count) {
    uint8_t* e = sector.data() + entries_at + 16 * k;
    e[0] = status;
    e[4] = type;
    for (int i = 0; i < 4; ++i) {
        // Byte i takes bits 8i to 8i+7, low byte first, the little-endian order load_le32 reads
        // back.
        e[8 + i] = static_cast<uint8_t>(first >> (8 * i));
        e[12 + i] = static_cast<uint8_t>(count >> (8 * i));
    }
    sector[510] = 0x55;
    sector[511] = 0xAA;
}

partition_table_input_s input_with(std::vector<partition_item_s> found) {
    partition_table_input_s input;
    input.found = std::move(found);
    // Ten million sectors is more than any found partition here needs; refusal cases shrink or
    // grow it.
    input.disk_sectors = 10'000'000;
    for (size_t i = 0; i < 440; ++i) {
        input.old_sector[i] = 0xCC;  // an old boot program that must go
    }
    // Six bytes at 440..445, the identifier area after the boot program, which the first test
    // expects copied unchanged.
    const uint8_t disk_id[6] = {0x12, 0x34, 0x56, 0x78, 0x00, 0x00};
    std::memcpy(input.old_sector.data() + 440, disk_id, 6);
    return input;
}

TEST(partition_table, one_partition_fills_entry_zero_as_active) {
    partition_table_input_s input = input_with({item("NTFS", 7, 63, 963)});
    sector_bytes_t out{};
    std::string error;
    // 0 means success; on failure the reason is printed with the assertion.
    ASSERT_EQ(build_partition_sector(input, out, error), 0) << error;
    EXPECT_EQ(std::memcmp(out.data(), mbr_boot_code, mbr_boot_code_size), 0);
    EXPECT_EQ(std::memcmp(out.data() + 440, input.old_sector.data() + 440, 6), 0);
    const uint8_t* e = entry(out, 0);
    // With nothing else active, the single found partition gets the active flag 0x80.
    EXPECT_EQ(e[0], 0x80);
    EXPECT_EQ(e[4], 7);
    EXPECT_EQ(load_le32(e + 8), 63u);
    // 963 − 63 + 1 = 901, so the count includes both end sectors.
    EXPECT_EQ(load_le32(e + 12), 901u);
    // 255 heads, 63 sectors: sector 63 is C0 H1 S1; sector 963 is C0 H15 S19.
    EXPECT_EQ(std::vector<uint8_t>(e + 1, e + 4), (std::vector<uint8_t>{1, 1, 0}));
    // CHS bytes are head, then sector with the cylinder's top bits, then cylinder low byte: 963 =
    // 15 × 63 + 18 gives head 15, sector 18 + 1 = 19.
    EXPECT_EQ(std::vector<uint8_t>(e + 5, e + 8), (std::vector<uint8_t>{15, 19, 0}));
    // Unused slots must be all zero, not left from the old sector.
    for (int k = 1; k < 4; ++k) {
        const uint8_t* empty = entry(out, k);
        EXPECT_TRUE(std::all_of(empty, empty + 16, [](uint8_t b) { return b == 0; })) << k;
    }
    EXPECT_EQ(out[510], 0x55);
    EXPECT_EQ(out[511], 0xAA);
}

// Entries come out ordered by first sector here: the kept Linux entry at 200000 lands between the
// found ones at 2048 and 300000.
TEST(partition_table, keeps_old_entries_that_overlap_nothing_found) {
    partition_table_input_s input =
        input_with({item("NTFS", 7, 2048, 100000), item("FAT32", 12, 300000, 400000)});
    put_old_entry(input.old_sector, 0, 0x00, 0x07, 2048, 98000);      // overlaps: replaced
    put_old_entry(input.old_sector, 1, 0x00, 0x83, 200000, 50000);    // Linux: kept
    // 9,999,000 + 5000 = 10,004,000 sectors, past the 10,000,000 of the disk.
    put_old_entry(input.old_sector, 2, 0x00, 0x83, 9'999'000, 5000);  // past the disk: dropped
    put_old_entry(input.old_sector, 3, 0x42, 0x83, 500000, 50000);    // bad status: dropped
    sector_bytes_t out{};
    std::string error;
    ASSERT_EQ(build_partition_sector(input, out, error), 0) << error;
    uint32_t firsts[4];
    uint8_t types[4], status[4];
    for (int k = 0; k < 4; ++k) {
        firsts[k] = load_le32(entry(out, k) + 8);
        types[k] = entry(out, k)[4];
        status[k] = entry(out, k)[0];
    }
    EXPECT_EQ(firsts[0], 2048u);
    EXPECT_EQ(types[0], 0x07);
    EXPECT_EQ(status[0], 0x80);
    EXPECT_EQ(firsts[1], 200000u);
    EXPECT_EQ(types[1], 0x83);
    EXPECT_EQ(load_le32(entry(out, 1) + 12), 50000u);
    EXPECT_EQ(firsts[2], 300000u);
    EXPECT_EQ(types[2], 0x0C);
    // Only slot 0 is active; the kept entry and the second found one carry status 0.
    EXPECT_EQ(status[1] | status[2], 0);
    // Three entries are written, so slot 3 stays empty.
    EXPECT_EQ(types[3], 0);
}

// An active entry that is kept keeps its flag, and the found partition is then not made active.
TEST(partition_table, a_kept_active_entry_stays_the_only_active_one) {
    partition_table_input_s input = input_with({item("FAT32", 12, 300000, 400000)});
    put_old_entry(input.old_sector, 0, 0x80, 0x83, 2048, 50000);
    sector_bytes_t out{};
    std::string error;
    ASSERT_EQ(build_partition_sector(input, out, error), 0) << error;
    EXPECT_EQ(entry(out, 0)[0], 0x80);
    EXPECT_EQ(entry(out, 1)[0], 0x00);
    EXPECT_EQ(entry(out, 1)[4], 0x0C);
}

// One refusal: a label for the test name and a change made to the valid base input.
struct refusal_s {
    const char* what;
    std::function<void(partition_table_input_s&)> setup;
};

// ctest names a case by what this prints: words, not the bytes of the struct.
void PrintTo(const refusal_s& c, std::ostream* os) {
    *os << c.what;
}

class partition_table_refusal : public testing::TestWithParam<refusal_s> {};

TEST_P(partition_table_refusal, refuses) {
    partition_table_input_s input = input_with({item("NTFS", 7, 2048, 100000)});
    GetParam().setup(input);
    sector_bytes_t out{};
    // The output is filled with 0x5A first; only the return value and reason are checked, not what
    // is left in it.
    out.fill(0x5A);
    std::string error;
    EXPECT_EQ(build_partition_sector(input, out, error), -1) << GetParam().what;
    EXPECT_FALSE(error.empty());
}

INSTANTIATE_TEST_SUITE_P(
    cases, partition_table_refusal,
    testing::Values(
        refusal_s{"nothing found", [](partition_table_input_s& in) { in.found.clear(); }},
        refusal_s{"GPT protective entry",
                  [](partition_table_input_s& in) {
                      // Type 0xEE from sector 1 with the largest 32-bit count marks a disk as GPT,
                      // which must be refused.
                      put_old_entry(in.old_sector, 0, 0, 0xEE, 1, 0xFFFFFFFF);
                  }},
        refusal_s{
            "GPT header in sector 1",
            [](partition_table_input_s& in) { std::memcpy(in.next_sector.data(), "EFI PART", 8); }},
        refusal_s{"five entries",
                  [](partition_table_input_s& in) {
                      // Four more plus the base partition make five, one more than the table has
                      // slots.
                      for (uint64_t k = 1; k <= 4; ++k) {
                          in.found.push_back(item("FAT32", 12, k * 1'000'000, k * 1'000'000 + 9));
                      }
                  }},
        refusal_s{"four found plus a kept one",
                  [](partition_table_input_s& in) {
                      // Three more plus the base make four found; the old entry at 5,000,000
                      // overlaps none of them, so it is kept and makes five.
                      for (uint64_t k = 1; k <= 3; ++k) {
                          in.found.push_back(item("FAT32", 12, k * 1'000'000, k * 1'000'000 + 9));
                      }
                      put_old_entry(in.old_sector, 3, 0, 0x83, 5'000'000, 100);
                  }},
        refusal_s{"partition past the disk's end",
                  [](partition_table_input_s& in) { in.disk_sectors = 100000; }},
        refusal_s{"start past 2 TiB",
                  [](partition_table_input_s& in) {
                      // A disk of 2^34 sectors, so the disk's size is not the reason. A start of
                      // 2^32 does not fit the 32-bit first-sector field (2^32 × 512 bytes = 2
                      // TiB).
                      in.disk_sectors = 1ULL << 34;
                      in.found.push_back(item("NTFS", 7, 1ULL << 32, (1ULL << 32) + 100));
                  }},
        refusal_s{"size past 2 TiB", [](partition_table_input_s& in) {
                      in.disk_sectors = 1ULL << 34;
                      // The count is last − first + 1 = 2^32 + 1, one past what the 32-bit count
                      // field holds.
                      in.found.push_back(item("NTFS", 7, 200000, 200000 + (1ULL << 32)));
                  }}));

// expected holds the three bytes in entry order: head, sector with cylinder bits 8-9 on top,
// cylinder low byte.
struct chs_case_s {
    uint64_t lba;
    uint32_t heads;
    uint32_t sectors;
    uint8_t expected[3];
};

void PrintTo(const chs_case_s& c, std::ostream* os) {
    *os << "LBA " << c.lba << ", " << c.heads << " heads, " << c.sectors << " sectors";
}

class chs_test : public testing::TestWithParam<chs_case_s> {};

TEST_P(chs_test, address) {
    const chs_case_s& c = GetParam();
    uint8_t out[3] = {};
    chs_address(c.lba, chs_geometry_s{c.heads, c.sectors}, out);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 3), std::vector<uint8_t>(c.expected, c.expected + 3))
        << "lba " << c.lba;
}

// With 255 heads and 63 sectors a cylinder is 16065 sectors. LBA 2048 is cylinder 0, 2048 = 32 ×
// 63 + 32, so head 32, sector 33. Cylinder 1023, head 254, sector 63 packs to {254, 0xFF, 0xFF},
// and every LBA at or past cylinder 1024 gets that same value. For 16 heads and 32 sectors, 100 =
// 3 × 32 + 4 gives head 3, sector 5.
INSTANTIATE_TEST_SUITE_P(
    cases, chs_test,
    testing::Values(chs_case_s{0, 255, 63, {0, 1, 0}}, chs_case_s{63, 255, 63, {1, 1, 0}},
                    chs_case_s{2048, 255, 63, {32, 33, 0}},
                    // cylinder 300 = 0x12C: bits 8-9 go to the sector byte's top bits
                    chs_case_s{300ULL * 255 * 63, 255, 63, {0, 0x41, 0x2C}},
                    chs_case_s{1024ULL * 255 * 63 - 1, 255, 63, {254, 0xFF, 0xFF}},
                    chs_case_s{1024ULL * 255 * 63, 255, 63, {254, 0xFF, 0xFF}},
                    chs_case_s{1ULL << 40, 255, 63, {254, 0xFF, 0xFF}},
                    chs_case_s{100, 16, 32, {3, 5, 0}},
                    chs_case_s{63, 0, 0, {1, 1, 0}}));  // no geometry: 255/63

}  // namespace

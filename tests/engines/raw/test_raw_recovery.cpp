// The deep-scan engine: its contract answers, copying finds out, and a whole scan.
#include <gtest/gtest.h>

#include <QFile>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "engines/raw_recovery.h"
#include "recovery/recover_error.h"
#include "tests/support/fixture.h"

namespace {

// Makes `n` bytes of a known pattern. The `i / 251` term shifts the pattern every 251 bytes, so
// bytes 256 or 512 apart always differ, and a copy taken from the wrong offset or the wrong sector
// cannot match by chance. For example, byte 1 is 7 and byte 251 is (1757 + 1) & 0xFF = 222.
std::vector<uint8_t> counting_bytes(size_t n) {
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i) {
        bytes[i] = static_cast<uint8_t>((i * 7 + i / 251) & 0xFF);
    }
    return bytes;
}

// An engine whose device is a plain file of known bytes.
class raw_engine_test : public ::testing::Test {
protected:
    // Each test gets a 64 KiB device file of that pattern, kept in `bytes` as well, with the
    // engine pointed at it.
    void SetUp() override {
        dir = scratch_dir("raw");
        device = dir + "/device.img";
        bytes = counting_bytes(64 * 1024);
        write_file_bytes(device, bytes);
        volume_item_s volume;
        volume.volume_path = QString::fromStdString(device);
        engine.set_volume(volume);
    }
    QString target(const std::string& name) { return QString::fromStdString(dir + "/" + name); }
    // The bytes a correct copy must give; callers keep `start + size` within the 65536 bytes of
    // the device.
    std::vector<uint8_t> slice(uint64_t start, uint64_t size) {
        return std::vector<uint8_t>(bytes.begin() + static_cast<long>(start),
                                    bytes.begin() + static_cast<long>(start + size));
    }
    std::string dir;
    std::string device;
    std::vector<uint8_t> bytes;
    raw_recovery_c engine;
};

// The cases cover a sector-aligned start, an unaligned one, a single byte, a start at zero, an
// empty find and a find ending exactly at the device's end (65000 + 536 = 65536).
TEST_F(raw_engine_test, copies_exactly_the_file_bytes_whatever_the_alignment) {
    struct case_s {
        uint64_t start, size;
    } cases[] = {{1024, 20000}, {1000, 20000}, {513, 1}, {0, 8192}, {4096, 0}, {65000, 536}};
    for (const case_s& c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + "+" + std::to_string(c.size));
        // Reset clears the records, so each case's single record is index 0.
        engine.reset();
        engine.add_record("bin", c.start, c.size);
        ASSERT_EQ(engine.recover_file(0, target("out.bin")), 0);
        EXPECT_EQ(read_file_bytes(dir + "/out.bin"), slice(c.start, c.size));
    }
}

// `note_split(first, second)` applies to the record added next: its first `first` bytes come from
// its start and the rest from `second`. For {4096, 4096, 16384, 3000}, bytes 4096 to 8191 are
// followed by 16384 to 19383, 7096 in all. The last case's second piece ends exactly at byte
// 65536.
TEST_F(raw_engine_test, a_find_in_two_pieces_is_copied_whole) {
    struct case_s {
        uint64_t start, first, second, rest;
    } cases[] = {{4096, 4096, 16384, 3000}, {1000, 3096, 30000, 1}, {0, 1, 60000, 5536}};
    for (const case_s& c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + "+" + std::to_string(c.first) + ", " +
                     std::to_string(c.second) + "+" + std::to_string(c.rest));
        engine.reset();
        engine.note_split(c.first, c.second);
        engine.add_record("jpg", c.start, c.first + c.rest);
        // The split is used by one record only, so this next record has no fragment and is copied
        // in one run.
        engine.add_record("bin", c.start, c.first);  // the next find is in one piece again
        raw_fragment_s fragment;
        ASSERT_TRUE(engine.find_fragment(0, fragment));
        EXPECT_FALSE(engine.find_fragment(1, fragment));
        ASSERT_EQ(engine.recover_file(0, target("whole.jpg")), 0);
        std::vector<uint8_t> expected = slice(c.start, c.first);
        std::vector<uint8_t> rest = slice(c.second, c.rest);
        expected.insert(expected.end(), rest.begin(), rest.end());
        EXPECT_EQ(read_file_bytes(dir + "/whole.jpg"), expected);
        ASSERT_EQ(engine.recover_file(1, target("one.bin")), 0);
        EXPECT_EQ(read_file_bytes(dir + "/one.bin"), slice(c.start, c.first));
    }
    engine.reset();
    // The second piece is 2000 - 100 = 1900 bytes from 64000, ending at 65900, past the 65536-byte
    // device, so the copy fails.
    engine.note_split(100, 64000);  // a second piece that runs off the device
    engine.add_record("jpg", 0, 2000);
    EXPECT_EQ(engine.recover_file(0, target("off.jpg")), -1);
}

TEST_F(raw_engine_test, each_piece_of_a_find_in_two_says_why_its_copy_failed) {
    // The second piece runs off the device: a read failure at its place, not a short file.
    engine.note_split(4096, 60000);
    engine.add_record("jpg", 0, 10000);
    EXPECT_EQ(engine.recover_file(0, target("off.jpg")), -1);
    recover_error_s error = last_recover_error();
    EXPECT_EQ(error.kind, recover_failure_e::source_read);
    EXPECT_TRUE(error.on_device);
    EXPECT_GE(error.offset, 60000u / 512 * 512);
    // A failed copy, status -1, is reported as not written.
    EXPECT_FALSE(finish_recovered_file(-1, target("off.jpg")).written);
    // Both pieces read, the target full: said as such.
    if (std::filesystem::exists("/dev/full")) {
        // Here the second piece is still off the device, yet the write of the first piece fails
        // first, and that is the error reported.
        EXPECT_EQ(engine.recover_file(0, "/dev/full"), -1);
        EXPECT_EQ(last_recover_error().kind, recover_failure_e::target_write);
        EXPECT_EQ(last_recover_error().error_number, ENOSPC);
    }
    engine.reset();
    // The second piece now lies inside the device: 5904 bytes from 30000, ending at 35904.
    engine.note_split(4096, 30000);
    engine.add_record("jpg", 0, 10000);
    if (std::filesystem::exists("/dev/full")) {
        EXPECT_EQ(engine.recover_file(0, "/dev/full"), -1);
        EXPECT_EQ(last_recover_error().kind, recover_failure_e::target_write);
        EXPECT_EQ(last_recover_error().error_number, ENOSPC);
    }
    ASSERT_EQ(engine.recover_file(0, target("whole.jpg")), 0);
    // A successful copy leaves the last error's kind at none, so no earlier failure is still
    // reported.
    EXPECT_EQ(last_recover_error().kind, recover_failure_e::none);
    std::vector<uint8_t> expected = slice(0, 4096);
    std::vector<uint8_t> rest = slice(30000, 10000 - 4096);
    expected.insert(expected.end(), rest.begin(), rest.end());
    EXPECT_EQ(read_file_bytes(dir + "/whole.jpg"), expected);
}

TEST_F(raw_engine_test, a_copy_that_runs_off_the_device_fails) {
    // 60000 + 10000 runs past the 65536-byte device.
    engine.add_record("bin", 60000, 10000);
    EXPECT_EQ(engine.recover_file(0, target("short.bin")), -1);
}

TEST_F(raw_engine_test, unknown_index_bad_target_or_missing_device_fail) {
    engine.add_record("bin", 0, 100);
    // Index 1 does not exist, because the only record is 0; no target file is created.
    EXPECT_EQ(engine.recover_file(1, target("none.bin")), -1);
    EXPECT_FALSE(QFile::exists(target("none.bin")));
    EXPECT_EQ(engine.recover_file(0, target("no/such/folder/x.bin")), -1);
    volume_item_s gone;
    gone.volume_path = QString::fromStdString(dir + "/gone.img");
    engine.set_volume(gone);
    // The record is valid, but its device file no longer exists, so the copy fails.
    EXPECT_EQ(engine.recover_file(0, target("x.bin")), -1);
}

// `device_path` drops the trailing backslash of "D:\\" but leaves a Unix device path as it is.
// Reset clears the pause and stop values, the progress, the records, the extension groups and both
// counters.
TEST_F(raw_engine_test, contract_answers) {
    volume_item_s volume;
    volume.volume_path = "D:\\";
    engine.set_volume(volume);
    EXPECT_EQ(engine.device_path(), "D:");
    volume.volume_path = "/dev/sdb1";
    engine.set_volume(volume);
    EXPECT_EQ(engine.device_path(), "/dev/sdb1");
    engine.set_pause(1);
    engine.set_stop(3);
    engine.set_progress(0.5);
    EXPECT_EQ(engine.is_paused(), 1);
    EXPECT_EQ(engine.is_stopped(), 3);
    EXPECT_EQ(engine.get_progress(), 0.5);
    engine.add_record("jpg", 0, 1);
    engine.reset();
    EXPECT_EQ(engine.is_paused(), 0);
    EXPECT_EQ(engine.is_stopped(), 0);
    EXPECT_EQ(engine.get_progress(), 0.0);
    EXPECT_TRUE(engine.records().empty());
    EXPECT_TRUE(engine.by_extension().empty());
    EXPECT_EQ(engine.scanned_count(), 0u);
    EXPECT_EQ(engine.found_count(), 0u);
    std::wstring path = L"kept";
    // The raw engine has no entry paths: it returns 0 and leaves the caller's string untouched.
    EXPECT_EQ(engine.entry_path(0, path), 0);
    EXPECT_EQ(path, L"kept");
}

struct manifest_entry_s {
    uint64_t offset, size;
    std::string sha256, expectation;
};

// Reads the fixture's manifest: a name, offset, size, SHA-256 digest and expectation on each line,
// separated by whitespace; blank and '#' lines are skipped. A missing manifest gives no rows,
// which the caller's assertion catches.
std::vector<manifest_entry_s> carve_manifest() {
    std::ifstream in(std::string(QUARNEL_SOURCE_DIR) + "/tests/fixtures/carve/carve.manifest");
    std::vector<manifest_entry_s> rows;
    std::string line, name;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::istringstream fields(line);
        manifest_entry_s row;
        // The name is read only to get past it.
        fields >> name >> row.offset >> row.size >> row.sha256 >> row.expectation;
        rows.push_back(row);
    }
    return rows;
}

TEST(raw_engine_scan, scan_save_load_and_recover_give_the_same_files) {
    // Configuration loading is pointed at a file that does not exist, not at any file on the test
    // machine.
    sc_load_config("/nonexistent/Quarnel.conf");
    std::string image = fixture_path("carve/carve.img");
    std::vector<manifest_entry_s> rows = carve_manifest();
    ASSERT_FALSE(rows.empty());
    raw_recovery_c scanner;
    volume_item_s volume;
    volume.volume_path = QString::fromStdString(image);
    scanner.set_volume(volume);
    scanner.start();
    // The scan runs after `start`; `wait` bounds it with 60000, and a false return fails the test.
    ASSERT_TRUE(scanner.wait(60000));
    EXPECT_EQ(scanner.get_progress(), 1.0);
    ASSERT_FALSE(scanner.records().empty());
    // A fresh scan numbers its records 0, 1, 2 and so on in order; loaded results may store other
    // indexes.
    for (size_t i = 0; i < scanner.records().size(); ++i) {
        EXPECT_EQ(scanner.records()[i].index, i);
    }

    std::string dir = scratch_dir("raw-scan");
    QString saved = QString::fromStdString(dir + "/result.sav");
    ASSERT_EQ(scanner.save_result(saved), 0);
    raw_recovery_c loaded;
    // `load_result` returns the device path stored in the result's header, which must be the image
    // that was scanned.
    ASSERT_EQ(loaded.load_result(saved), QString::fromStdString(image));
    volume_item_s again;
    // The loaded engine reads from its volume, so it must be given the device named in the result
    // before recovering.
    again.volume_path = loaded.device_path();
    loaded.set_volume(again);
    ASSERT_EQ(loaded.records().size(), scanner.records().size());

    size_t exact = 0;
    // Only rows marked "exact" are checked: each loaded record starting at such a row's offset is
    // recovered and hashed. Counting matches ensures at least one comparison took place.
    for (const manifest_entry_s& row : rows) {
        if (row.expectation != "exact") {
            continue;
        }
        for (const raw_record_s& record : loaded.records()) {
            if (record.start_offset != row.offset) {
                continue;
            }
            std::string out = dir + "/" + std::to_string(record.index);
            ASSERT_EQ(loaded.recover_file(record.index, QString::fromStdString(out)), 0);
            EXPECT_EQ(file_sha256(out), row.sha256) << "at " << row.offset;
            ++exact;
        }
    }
    EXPECT_GT(exact, 0u);
}

}  // namespace

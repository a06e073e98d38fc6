// quarnel-cli scan --deep --save and load, end to end over the carving fixture.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "tests/support/fixture.h"

namespace {

// Hashes every regular file anywhere below `dir` and returns the set of digests, so two recovery
// trees compare by content alone, whatever their file names or order; two identical files count
// once. The directory must exist, since `recursive_directory_iterator` throws on a missing one.
std::set<std::string> hashes_below(const std::string& dir) {
    std::set<std::string> out;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
        if (entry.is_regular_file()) {
            out.insert(file_sha256(entry.path().string()));
        }
    }
    return out;
}

// Scans the fixture image, saving the result and recovering at once, then loads that saved result
// and recovers again; both trees must hold the same contents. It is skipped, not failed, when the
// command-line binary is not built.
TEST(deep_cli, scan_save_then_load_recover_the_same_files) {
    // `X_OK` asks whether the binary exists and may be executed; anything else skips the test.
    if (access(QUARNEL_CLI_PATH, X_OK) != 0) {
        GTEST_SKIP() << "quarnel-cli is not built (" << QUARNEL_CLI_PATH << ")";
    }
    std::string cli = QUARNEL_CLI_PATH;
    std::string image = fixture_path("carve/carve.img");
    std::string dir = scratch_dir("deep-cli");
    std::string out;
    // Paths are single-quoted for the shell, and `2>&1` puts error text into `out`, so both the
    // checks below and the failure message see it.
    ASSERT_EQ(run_command(cli + " scan '" + image + "' --deep --whole-disk --save '" + dir +
                              "/r.sav' --recover '" + dir + "/scan' 2>&1",
                          &out),
              0)
        << out;
    // The scan prints a count per file type; the fixture must give two PNG finds.
    EXPECT_NE(out.find("png: 2"), std::string::npos) << out;
    EXPECT_TRUE(std::filesystem::exists(dir + "/scan/jpg/00000000.jpg"));
    ASSERT_EQ(run_command(
                  cli + " load '" + dir + "/r.sav' --flat --json --recover '" + dir + "/load' 2>&1",
                  &out),
              0)
        << out;
    // The JSON report of the load gives the number of finds, the same 24 that the hostile-file
    // test expects after it drops its bad records.
    EXPECT_NE(out.find("\"found\": 24"), std::string::npos) << out;
    EXPECT_NE(out.find("\"fragment_map\": \"loaded\""), std::string::npos) << out;
    // Recovery from the loaded result must give exactly the bytes that recovery during the scan
    // gave.
    EXPECT_EQ(hashes_below(dir + "/scan"), hashes_below(dir + "/load"));
    // A placed file of the fixture, as the tool made it.
    EXPECT_TRUE(hashes_below(dir + "/load")
                    .count("c3f0723b59bce8b5c439ecdf636b8585dc66d1b4412e73a85c21525b202babd3"));

    // A result file that does not exist makes the load exit with status 1.
    EXPECT_EQ(run_command(cli + " load '" + dir + "/missing.sav' 2>&1", &out), 1);
    // 256 + 31 bytes of zeros is one header plus a record cut one byte short: the size is no whole
    // number of 32-byte records, so the load refuses it with the message checked below.
    write_file_bytes(dir + "/bad.sav", std::vector<uint8_t>(256 + 31, 0));
    EXPECT_EQ(run_command(cli + " load '" + dir + "/bad.sav' 2>&1", &out), 1);
    EXPECT_NE(out.find("not a deep-scan result"), std::string::npos) << out;
}

// Appends `count` records at byte `start` on, `size` bytes each, extension `extension`.
void append_records(std::vector<uint8_t>& file, size_t count, uint64_t start, uint64_t size,
                    const std::string& extension) {
    // Each record is 32 bytes: index at 0, start offset at 8 and size at 16, all as little-endian
    // 64-bit values, then up to 8 extension bytes at 24. Indexes run from 1000 and starts step by
    // 512, so with `start` 512 the second record starts at 1024.
    for (size_t i = 0; i < count; ++i) {
        uint8_t record[32] = {};
        for (int b = 0; b < 8; ++b) {
            // Byte `b` takes bits 8b to 8b+7, which stores the value low byte first.
            record[0 + b] = uint8_t((1000 + i) >> (8 * b));
            record[8 + b] = uint8_t((start + i * 512) >> (8 * b));
            record[16 + b] = uint8_t(size >> (8 * b));
        }
        // Extensions longer than 8 bytes are cut to 8; shorter ones leave the rest of the record's
        // zeros as padding.
        std::copy(extension.begin(), extension.begin() + std::min<size_t>(8, extension.size()),
                  record + 24);
        file.insert(file.end(), record, record + 32);
    }
}

// Appends bad records to a genuine saved result. The load either refuses the file (status 1) or
// drops the bad records and says how many; in every case its output holds no raw escape byte and
// never repeats the absurd size.
TEST(deep_cli, hostile_results_are_refused_or_trimmed_and_nothing_raw_reaches_the_terminal) {
    const std::string cli = QUARNEL_CLI_PATH;
    const std::string image = fixture_path("carve/carve.img");
    const std::string dir = scratch_dir("deep-cli-hostile");
    std::string out;
    ASSERT_EQ(run_command(cli + " scan '" + image + "' --deep --whole-disk --save '" + dir +
                          "/r.sav' >/dev/null 2>&1"),
              0);
    // The genuine result is read once, and each case starts from a fresh copy of it, so appended
    // records never pile up across cases.
    const std::vector<uint8_t> saved = read_file_bytes(dir + "/r.sav");
    const uint64_t image_bytes = std::filesystem::file_size(image);
    // `status` is the expected exit code and `says` a phrase the output must hold. The genuine
    // result has 24 records, so appending 4 gives the 28 of the messages. The expected statuses
    // show that two or three dropped records still let the load succeed, while four refuse the
    // file.
    struct case_s {
        const char* what;
        size_t count;
        uint64_t start, size;
        std::string extension;
        int status;
        const char* says;
    } cases[] = {
        {"escape sequences as extensions", 4, 512, 100, "\x1b[2J\x1b]0;", 1,
         "is damaged: 4 of its 28 records cannot be finds"},
        {"sizes of 10^18 bytes", 4, 512, 1000000000000000000ull, "jpg", 1, "4 of the 28 finds of"},
        {"a few past the end", 3, image_bytes - 100, 1000, "jpg", 0, "3 damaged record(s) of"},
        {"a few without size", 2, 512, 0, "jpg", 0, "2 damaged record(s) of"},
    };
    for (const case_s& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> file = saved;
        append_records(file, c.count, c.start, c.size, c.extension);
        write_file_bytes(dir + "/h.sav", file);
        EXPECT_EQ(run_command(cli + " load '" + dir + "/h.sav' 2>&1", &out), c.status) << out;
        EXPECT_NE(out.find(c.says), std::string::npos) << out;
        // The escape bytes appended as extensions must never reach the output as they are.
        EXPECT_EQ(out.find('\x1b'), std::string::npos);
        EXPECT_EQ(out.find("1000000000000000000"), std::string::npos);
        // Where the bad records were only dropped, all 24 genuine finds remain.
        if (c.status == 0) {
            EXPECT_NE(out.find("24 files found"), std::string::npos) << out;
        }
    }
    // A device path that would rewrite the terminal is shown escaped.
    std::vector<uint8_t> file = saved;
    // A device path holding control bytes, written into the 256-byte header in place of the stored
    // one.
    const std::string device = "/tmp/\x1b]0;owned\x07\x1b[2J.img";
    // The header is zeroed first so that the copied path ends with a zero byte and nothing of the
    // old path follows it.
    std::fill(file.begin(), file.begin() + 256, 0);
    std::copy(device.begin(), device.end(), file.begin());
    write_file_bytes(dir + "/d.sav", file);
    // No such device exists, so the load fails; its message still names the path, with each
    // control byte shown as '?'.
    EXPECT_EQ(run_command(cli + " load '" + dir + "/d.sav' 2>&1", &out), 1);
    EXPECT_NE(out.find("/tmp/?]0;owned??[2J.img"), std::string::npos) << out;
    EXPECT_EQ(out.find('\x1b'), std::string::npos);
}

// After the scanned image is moved, a load asks for it to be named with --image, recovers the same
// files once it is, and refuses an image too small to hold the finds.
TEST(deep_cli, a_moved_image_is_named_with_image_after_its_size_is_checked) {
    const std::string cli = QUARNEL_CLI_PATH;
    const std::string dir = scratch_dir("deep-cli-moved");
    const std::string image = dir + "/card.img";
    // The fixture is copied first, so the rename and resize below never touch the shared fixture
    // image.
    std::filesystem::copy_file(fixture_path("carve/carve.img"), image);
    std::string out;
    ASSERT_EQ(run_command(cli + " scan '" + image + "' --deep --whole-disk --save '" + dir +
                          "/r.sav' --recover '" + dir + "/scan' >/dev/null 2>&1"),
              0);
    // Renaming leaves the path stored in the result's header pointing at nothing.
    std::filesystem::rename(image, dir + "/moved.img");
    EXPECT_EQ(run_command(cli + " load '" + dir + "/r.sav' 2>&1", &out), 1);
    EXPECT_NE(out.find("name it with --image FILE"), std::string::npos) << out;
    EXPECT_EQ(run_command(cli + " load '" + dir + "/r.sav' --image '" + dir +
                              "/moved.img' --recover '" + dir + "/load' 2>&1",
                          &out),
              0)
        << out;
    EXPECT_EQ(hashes_below(dir + "/scan"), hashes_below(dir + "/load"));
    // An image too small for the finds is not the one the result was saved from.
    std::filesystem::resize_file(dir + "/moved.img", 40960);
    EXPECT_EQ(run_command(cli + " load '" + dir + "/r.sav' --image '" + dir +
                              "/moved.img' --recover '" + dir + "/small' 2>&1",
                          &out),
              1);
    EXPECT_NE(out.find("it is not the image the result was saved from"), std::string::npos) << out;
    // The size check comes before any recovery, so not even the recovery folder is created.
    EXPECT_FALSE(std::filesystem::exists(dir + "/small"));
}

// The fixture holds a JPEG stored in two pieces. A scan recovers it whole, a load with the
// fragment map beside the .sav does too, and a load without the map still succeeds but says so and
// yields different bytes for that find.
TEST(deep_cli, finds_in_two_pieces_come_back_whole_after_a_load_and_only_with_their_map) {
    if (access(QUARNEL_CLI_PATH, X_OK) != 0) {
        GTEST_SKIP() << "quarnel-cli is not built (" << QUARNEL_CLI_PATH << ")";
    }
    std::string cli = QUARNEL_CLI_PATH;
    std::string image = fixture_path("carve/cases.img");
    std::string dir = scratch_dir("deep-cli-pieces");
    // split_noise.jpg, stored in two pieces in the fixture.
    const std::string split_jpeg =
        "9eda88f5d02c5953e5f235883db855f25276e21c8057533b61dd3a1d780d22f9";
    std::string out;
    ASSERT_EQ(run_command(cli + " scan '" + image + "' --deep --whole-disk --save '" + dir +
                              "/r.sav' --recover '" + dir + "/scan' 2>&1",
                          &out),
              0)
        << out;
    EXPECT_NE(out.find("in two pieces"), std::string::npos) << out;
    EXPECT_TRUE(hashes_below(dir + "/scan").count(split_jpeg));
    ASSERT_EQ(
        run_command(cli + " load '" + dir + "/r.sav' --recover '" + dir + "/load' 2>&1", &out), 0)
        << out;
    // An intact fragment map causes no remark in the output.
    EXPECT_EQ(out.find("fragment map"), std::string::npos) << out;
    EXPECT_EQ(hashes_below(dir + "/scan"), hashes_below(dir + "/load"));

    // Without its map the result still loads, says so, and gives the contiguous bytes.
    std::filesystem::remove(dir + "/r.sav.frag");
    ASSERT_EQ(
        run_command(cli + " load '" + dir + "/r.sav' --recover '" + dir + "/bare' 2>&1", &out), 0)
        << out;
    // The fragment map is looked for beside the result, at the .sav's path with ".frag" appended,
    // and the message names that path.
    EXPECT_NE(out.find("the fragment map " + dir + "/r.sav.frag is missing"), std::string::npos)
        << out;
    // Without the map the find is copied as one contiguous run from its first piece's start, so
    // the whole JPEG's hash is absent.
    EXPECT_FALSE(hashes_below(dir + "/bare").count(split_jpeg));
}

}  // namespace

// What `quarnel-cli` says when a recovery cannot be written as asked: a full or read-only
// target, a source that ends inside a file, and a target on the very image being scanned.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>

#include "tests/cli/cli_run.h"
#include "tests/support/fixture.h"
#include "tests/support/loop_device.h"
#include "tests/support/tmpfs_mount.h"

namespace {

namespace fs = std::filesystem;

using cli_result_s = cli_run_s;

cli_result_s run_cli(const std::string& arguments) {
    return run_quarnel_cli(arguments);
}

struct files_s {
    size_t count = 0;
    size_t empty = 0;
};

files_s files_under(const std::string& dir) {
    files_s out;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(dir, error); !error && it != fs::end(it);
         it.increment(error)) {
        if (it->is_regular_file()) {
            ++out.count;
            out.empty += it->file_size() == 0 ? 1 : 0;
        }
    }
    return out;
}

// A FAT16 image made by mkfs.fat holding `count` deleted files of `size` bytes, copied in
// and deleted with mtools. Empty when the tools are missing.
std::string deleted_files_image(const std::string& dir, int count, int size) {
    if (!have_program("mkfs.fat") || !have_program("mcopy")) {
        return {};
    }
    const std::string image = dir + "/sd.img";
    std::string command = "truncate -s 8M " + shell_quote(image) + " && mkfs.fat " +
                          shell_quote(image) + " >/dev/null";
    for (int i = 0; i < count; ++i) {
        const std::string file = dir + "/photo" + std::to_string(i) + ".jpg";
        command += " && head -c " + std::to_string(size) + " /dev/urandom > " + shell_quote(file) +
                   " && mcopy -i " + shell_quote(image) + " " + shell_quote(file) + " ::";
    }
    command += " && mdel -i " + shell_quote(image) + " '::photo*.jpg'";
    return run_command(command) == 0 ? image : std::string();
}

}  // namespace

TEST(CliRecoveryErrors, AFullTargetStopsAtOnceWithOneMessageAndNoEmptyFiles) {
    if (!running_as_root()) {
        GTEST_SKIP() << "needs root to mount a small tmpfs";
    }
    const std::string dir = scratch_dir("cli-full");
    const std::string sd = deleted_files_image(dir, 20, 150000);
    if (sd.empty()) {
        GTEST_SKIP() << "needs mkfs.fat and mtools";
    }
    const std::string carve = fixture_path("carve/carve.img");
    struct case_s {
        const char* what;
        std::string arguments;  // before --recover
        const char* size;
        size_t total;  // files the recovery would write
        const char* prefix;
    };
    const case_s cases[] = {
        {"FAT scan", "scan " + shell_quote(sd), "1M", 20, "quarnel-cli scan: "},
        {"deep scan", "scan " + shell_quote(carve) + " --deep --whole-disk", "32k", 24,
         "quarnel-cli: "},
    };
    for (const case_s& c : cases) {
        SCOPED_TRACE(c.what);
        tmpfs_c full(scratch_dir("cli-full-target"), std::string("size=") + c.size);
        if (!full.mounted()) {
            GTEST_SKIP() << "tmpfs cannot be mounted here";
        }
        const cli_result_s result =
            run_cli(c.arguments + " --recover " + shell_quote(full.point() + "/out"));
        EXPECT_EQ(result.status, 1);
        const files_s files = files_under(full.point());
        EXPECT_EQ(files.empty, 0u) << "a file the target had no room for is left behind";
        EXPECT_GT(files.count, 0u);
        EXPECT_LT(files.count, c.total);
        // One message, with the counts, and nothing about the files not tried. A deep scan
        // the full target stopped counts the finds it had made by then.
        size_t total = c.total;
        std::smatch stopped;
        if (std::regex_search(result.err, stopped,
                              std::regex(": ([0-9]+) files found \\(stopped before the end\\)"))) {
            total = std::stoul(stopped[1].str());
            EXPECT_LE(total, c.total);
        }
        const std::string expected = std::string(c.prefix) +
                                     "the target folder is full: " + std::to_string(files.count) +
                                     " of " + std::to_string(total) + " files written\n";
        EXPECT_EQ(count_of(result.err, expected), 1u) << result.err;
        EXPECT_EQ(count_of(result.err, "could not"), 0u) << result.err;
        // Besides it, only the deep scan's count of finds ("... files found", and "(stopped
        // before the end)" when the full target stopped the scan before it had read it all).
        EXPECT_EQ(count_of(result.err, "\n") - count_of(result.err, " files found"), 1u)
            << result.err;
    }
}

TEST(CliRecoveryErrors, EachFileThatCannotBeWrittenSaysWhy) {
    if (!running_as_root()) {
        GTEST_SKIP() << "needs root to mount a read-only tmpfs";
    }
    const std::string dir = scratch_dir("cli-readonly");
    const std::string sd = deleted_files_image(dir, 3, 2000);
    if (sd.empty()) {
        GTEST_SKIP() << "needs mkfs.fat and mtools";
    }
    tmpfs_c read_only(dir, "ro,size=1M");
    if (!read_only.mounted()) {
        GTEST_SKIP() << "tmpfs cannot be mounted here";
    }
    const cli_result_s flat =
        run_cli("scan " + shell_quote(sd) + " --flat --recover " + shell_quote(read_only.point()));
    EXPECT_EQ(flat.status, 1);
    EXPECT_EQ(count_of(flat.err,
                       "could not be recovered completely: writing it failed "
                       "(Read-only file system)\n"),
              3u)
        << flat.err;
    // A folder that cannot be made names its reason too.
    const cli_result_s tree =
        run_cli("scan " + shell_quote(sd) + " --recover " + shell_quote(read_only.point() + "/x"));
    EXPECT_EQ(tree.status, 1);
    EXPECT_NE(tree.err.find("(Read-only file system)"), std::string::npos) << tree.err;
}

TEST(CliRecoveryErrors, ASourceThatEndsInsideAFileIsAReadErrorWithItsOffset) {
    // A deleted file whose clusters run past the end of the image: mkfs.fat makes the volume,
    // mtools the file, and the image is then cut short inside the file's data.
    const std::string dir = scratch_dir("cli-short");
    const std::string sd = deleted_files_image(dir, 1, 300000);
    if (sd.empty()) {
        GTEST_SKIP() << "needs mkfs.fat and mtools";
    }
    std::vector<uint8_t> bytes = read_file_bytes(sd);
    // The file's data starts after the root folder; keep 64 KiB of it.
    const std::string probe_out = dir + "/probe";
    const cli_result_s whole =
        run_cli("scan " + shell_quote(sd) + " --json --recover " + shell_quote(probe_out));
    ASSERT_EQ(whole.status, 0) << whole.err;
    // The data of the only file lies at the end of what mkfs.fat + one copy used: find it.
    const std::string name = fs::directory_iterator(probe_out)->path().filename().string();
    const std::vector<uint8_t> data = read_file_bytes(probe_out + "/" + name);
    ASSERT_EQ(data.size(), 300000u);
    auto at = std::search(bytes.begin(), bytes.end(), data.begin(), data.begin() + 4096);
    ASSERT_NE(at, bytes.end());
    bytes.resize(size_t(at - bytes.begin()) + 65536);
    write_file_bytes(sd, bytes);
    const cli_result_s cut =
        run_cli("scan " + shell_quote(sd) + " --recover " + shell_quote(dir + "/out"));
    EXPECT_EQ(cut.status, 1);
    EXPECT_TRUE(std::regex_search(
        cut.err, std::regex(name + " could not be recovered completely: the source ends "
                                   "after 65536 bytes of the file; the partial file is kept\n")))
        << cut.err;
}

TEST(CliRecoveryErrors, ATargetOnAFuseMountOfTheScannedImageIsRefused) {
    if (!running_as_root() || !have_program("mkntfs") || !have_program("ntfs-3g")) {
        GTEST_SKIP() << "needs root, mkntfs and ntfs-3g to mount an image through FUSE";
    }
    const std::string dir = scratch_dir("cli-fuse");
    const std::string image = dir + "/live.img";
    const std::string mount_point = dir + "/lm";
    ASSERT_EQ(
        run_command("truncate -s 8M " + shell_quote(image) + " && mkntfs -F -q -f " +
                    shell_quote(image) + " >/dev/null 2>&1 && mkdir " + shell_quote(mount_point) +
                    " && ntfs-3g " + shell_quote(image) + " " + shell_quote(mount_point)),
        0);
    const std::string target = mount_point + "/recovered";
    const cli_result_s refused =
        run_cli("scan " + shell_quote(image) + " --recover " + shell_quote(target));
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("lies on the volume being scanned"), std::string::npos)
        << refused.err;
    EXPECT_FALSE(fs::exists(target));
    const cli_result_s deep =
        run_cli("scan " + shell_quote(image) + " --deep --recover " + shell_quote(target));
    EXPECT_EQ(deep.status, 1);
    EXPECT_FALSE(fs::exists(target));
    // --force writes anyway, after the warning.
    const cli_result_s forced =
        run_cli("scan " + shell_quote(image) + " --force --recover " + shell_quote(target));
    EXPECT_NE(forced.err.find("warning, --force given"), std::string::npos) << forced.err;
    run_command("umount " + shell_quote(mount_point));
}

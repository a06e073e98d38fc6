// What quarnel-cli says when it cannot do what was asked (what failed, why, and the next
// step), and the small things a user relies on: --version, summaries on standard error,
// the recovered files' times, recovering a subset.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>

#include "tests/cli/cli_run.h"
#include "tests/support/fixture.h"

namespace {

namespace fs = std::filesystem;

// Collects the regular files under dir as paths relative to it, so a recovered "sub/x.jpg"
// compares equal to a literal name. The error_code overloads make a folder that was never created
// give an empty set instead of throwing, and the cases that expect nothing recovered rely on that.
std::set<std::string> files_below(const std::string& dir) {
    std::set<std::string> out;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(dir, error); !error && it != fs::end(it);
         it.increment(error)) {
        if (it->is_regular_file()) {
            out.insert(fs::relative(it->path(), dir).string());
        }
    }
    return out;
}

// A FAT image made by mkfs.fat with files copied in by mtools (keeping their times, set
// to `when` with touch) and then deleted. Empty when the tools are missing.
std::string fat_image_with_deleted_files(const std::string& dir,
                                         const std::vector<std::string>& names,
                                         const std::string& when) {
    // mkfs.fat formats the image and mcopy and mdel come from mtools; without either, the callers
    // skip their test.
    if (!have_program("mkfs.fat") || !have_program("mcopy")) {
        return {};
    }
    const std::string image = dir + "/card.img";
    // In UTC, as the scans below run: FAT keeps local time.
    std::string command = "export TZ=UTC && truncate -s 8M " + shell_quote(image) +
                          " && mkfs.fat " + shell_quote(image) + " >/dev/null";
    for (const std::string& name : names) {
        const std::string file = dir + "/" + name;
        // Each file gets 3000 random bytes and the time `when`, and mcopy -m keeps that
        // modification time on the copy in the image, which is what the recovered files' times are
        // checked against.
        command += " && head -c 3000 /dev/urandom > " + shell_quote(file) + " && touch -d " +
                   shell_quote(when) + " " + shell_quote(file) + " && mcopy -m -i " +
                   shell_quote(image) + " " + shell_quote(file) + " ::";
    }
    // Deletion starts only after every copy, so no copy can reuse clusters freed by an earlier
    // delete, and each file ends as a deleted entry with its own data.
    for (const std::string& name : names) {
        command += " && mdel -i " + shell_quote(image) + " " + shell_quote("::" + name);
    }
    // Any failing step in the && chain fails the whole command, and the caller then gets the same
    // empty string as for missing tools.
    return run_command(command) == 0 ? image : std::string();
}

}  // namespace

// Every case must exit with status 1 and print exactly one line on standard error that contains
// `says` and none of `never`, nor the bracketed "ERROR: [" form.
TEST(CliMessages, EachErrorSaysWhatFailedWhyAndWhatToDoNext) {
    const std::string dir = scratch_dir("cli-messages");
    write_file_bytes(dir + "/one.img", {0});
    fs::create_directories(dir + "/folder");
    // A disk whose partition table was wiped: one FAT partition, then the first sector zeroed.
    std::string wiped;
    if (have_program("sfdisk") && have_program("mkfs.fat")) {
        wiped = dir + "/wiped.img";
        // The partition starts at sector 2048 and mkfs.fat writes FAT16 at that same sector
        // offset. dd then zeroes only the first 512-byte sector, where the DOS table lives, so the
        // volume is intact and only the table is gone.
        EXPECT_EQ(run_command("truncate -s 24M " + shell_quote(wiped) +
                              " && printf 'label: dos\\nstart=2048, size=40000, type=6\\n' | "
                              "sfdisk -q " +
                              shell_quote(wiped) + " && mkfs.fat -F 16 --offset 2048 " +
                              shell_quote(wiped) + " 20000 >/dev/null 2>&1 && dd if=/dev/zero of=" +
                              shell_quote(wiped) + " bs=512 count=1 conv=notrunc 2>/dev/null"),
                  0);
    }
    struct case_s {
        const char* what;
        std::string arguments;
        const char* says;
        const char* never;  // a misleading text it gave before
    };
    std::vector<case_s> cases = {
        {"a 1-byte image", "scan " + shell_quote(dir + "/one.img"),
         "it holds only 1 byte, less than one 512-byte sector", "needs root"},
        {"a folder", "scan " + shell_quote(dir + "/folder"), "it is a folder; name the disk",
         "needs to be a readable file"},
        {"a missing path", "scan " + shell_quote(dir + "/missing.img"),
         "No such file or directory; check the path", "needs to be a readable file"},
        {"a missing result", "load " + shell_quote(dir + "/missing.sav"),
         "(No such file or directory)", "no such file)"},
        {"a folder as result", "load " + shell_quote(dir + "/folder"), "(Is a directory)",
         "not a deep-scan result"},
    };
    // The wiped-table case exists only when sfdisk and mkfs.fat built the image. Its `never`
    // rejects a source location such as "x.cpp:" in the message.
    if (!wiped.empty()) {
        cases.push_back({"a wiped partition table", "scan " + shell_quote(wiped),
                         "its partition table may be lost: 'quarnel-cli partitions ", ".cpp:"});
    }
    for (const case_s& c : cases) {
        SCOPED_TRACE(c.what);
        const cli_run_s run = run_quarnel_cli(c.arguments);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find(c.never), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("ERROR: ["), std::string::npos) << run.err;
        // Exactly one newline: the whole error, reason and next step included, fits on a single
        // line.
        EXPECT_EQ(count_of(run.err, "\n"), 1u) << run.err;
    }
    // A file this user may not read names the errno text (run as nobody: root reads all).
    if (running_as_root() && have_program("setpriv")) {
        const cli_run_s run = run_quarnel_cli("scan " + shell_quote(dir + "/one.img"),
                                              "setpriv --reuid=65534 --regid=65534 --clear-groups");
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find("Permission denied"), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("needs root"), std::string::npos) << run.err;
    }
}

// --version prints on standard output, while the deep scan's counts go to standard error and leave
// the listing alone on standard output.
TEST(CliMessages, VersionAndSummariesOnStandardError) {
    const cli_run_s version = run_quarnel_cli("--version");
    EXPECT_EQ(version.status, 0);
    // The expected text is built by string-literal concatenation with QUARNEL_VERSION_TEXT,
    // followed by a single newline.
    EXPECT_EQ(version.out, "quarnel-cli " QUARNEL_VERSION_TEXT "\n");

    // The deep scan's summary goes where every other summary goes; stdout is the listing.
    const std::string carve = fixture_path("carve/carve.img");
    const std::string dir = scratch_dir("cli-summary");
    const cli_run_s deep =
        run_quarnel_cli("scan " + shell_quote(carve) + " --deep --whole-disk --recover " +
                        shell_quote(dir + "/out"));
    EXPECT_EQ(deep.status, 0) << deep.err;
    EXPECT_EQ(deep.out.find("files found"), std::string::npos) << deep.out;
    EXPECT_EQ(deep.out.find("written to"), std::string::npos) << deep.out;
    // rfind with position 0 can match only at the start, so this checks that the listing on
    // standard output begins with the line "7z: 1".
    EXPECT_EQ(deep.out.rfind("7z: 1\n", 0), 0u) << deep.out;
    // The fixture's deep scan finds and writes 24 files, and both counts appear only on standard
    // error.
    EXPECT_NE(deep.err.find("24 files found"), std::string::npos) << deep.err;
    EXPECT_NE(deep.err.find("24 files written to"), std::string::npos) << deep.err;

    // The FAT reader's list of disks only when asked for.
    const std::string image = fat_image_with_deleted_files(dir, {"a.txt"}, "2021-03-04 05:06:08");
    if (image.empty()) {
        GTEST_SKIP() << "needs mkfs.fat and mtools";
    }
    const cli_run_s quiet = run_quarnel_cli("scan " + shell_quote(image));
    EXPECT_EQ(quiet.status, 0) << quiet.err;
    // The "Disk# " lines appear only with --verbose, and verbose output must leave standard output
    // exactly as it was.
    EXPECT_EQ(quiet.err.find("Disk# "), std::string::npos) << quiet.err;
    const cli_run_s verbose = run_quarnel_cli("scan " + shell_quote(image) + " --verbose");
    EXPECT_EQ(verbose.status, 0) << verbose.err;
    EXPECT_NE(verbose.err.find("Disk# "), std::string::npos) << verbose.err;
    EXPECT_EQ(verbose.out, quiet.out);
}

TEST(CliMessages, RecoveredFilesKeepTheirTimesAndASubsetCanBeChosen) {
    const std::string dir = scratch_dir("cli-subset");
    const std::string image = fat_image_with_deleted_files(
        dir, {"alpha.jpg", "beta.jpg", "gamma.txt", "delta.doc"}, "2020-05-17 10:20:30");
    if (image.empty()) {
        GTEST_SKIP() << "needs mkfs.fat and mtools";
    }
    const cli_run_s all =
        run_quarnel_cli("scan " + shell_quote(image) + " --recover " + shell_quote(dir + "/all"));
    ASSERT_EQ(all.status, 0) << all.err;
    // The first character of each deleted name comes back as '#', and the rest is as it was copied
    // in.
    const std::set<std::string> names = {"#lpha.jpg", "#eta.jpg", "#amma.txt", "#elta.doc"};
    ASSERT_EQ(files_below(dir + "/all"), names);
    struct stat info {};
    ASSERT_EQ(::stat((dir + "/all/#lpha.jpg").c_str(), &info), 0);
    // 2020-05-17 10:20:30 UTC (the scan runs in UTC, as mtools wrote the local time).
    EXPECT_EQ(info.st_mtime, 1589710830);
    // The access time is set to the same value as the modification time.
    EXPECT_EQ(info.st_atime, 1589710830);

    // IDs as the listing prints them.
    const cli_run_s listing = run_quarnel_cli("scan " + shell_quote(image));
    std::string beta_id;
    // Splits standard output on '\n'. The last line may have no newline, and substr then takes the
    // rest.
    for (size_t at = 0; at < listing.out.size();) {
        const size_t end = listing.out.find('\n', at);
        const std::string line = listing.out.substr(at, end - at);
        if (line.find("#eta.jpg") != std::string::npos) {
            // STATE TYPE SIZE MODIFIED(2) CREATED(2) ID …
            std::istringstream fields(line);
            // Reads eight whitespace-separated fields. Modified and created take two each, so the
            // eighth is the ID.
            for (int i = 0; i < 8; ++i) {
                fields >> beta_id;
            }
        }
        // end is npos on the last line, and setting at to npos ends the loop.
        at = end == std::string::npos ? end : end + 1;
    }
    ASSERT_FALSE(beta_id.empty()) << listing.out;
    struct case_s {
        const char* what;
        std::string options;
        std::set<std::string> recovered;
        int status;
    } cases[] = {
        {"a glob", "--include '*.JPG'", {"#lpha.jpg", "#eta.jpg"}, 0},
        {"two globs", "--include '*.txt' --include '*.doc'", {"#amma.txt", "#elta.doc"}, 0},
        {"an id", "--id " + beta_id, {"#eta.jpg"}, 0},
        {"an id and a glob",
         "--id " + beta_id + " --include '*.txt'",
         {"#eta.jpg", "#amma.txt"},
         0},
        {"an id of nothing", "--id 999999", {}, 0},
        {"not a number", "--id 3,x", {}, 2},
    };
    // Each case recovers into its own folder, subsetN, so files from one case never count for
    // another. '*.JPG' matching the .jpg names shows that globs ignore case, and an --id with an
    // --include gives the union. An ID matching nothing recovers nothing yet exits 0, and a
    // malformed ID list is a usage error with status 2 and no files.
    int n = 0;
    for (const case_s& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string out = dir + "/subset" + std::to_string(n++);
        const cli_run_s run = run_quarnel_cli("scan " + shell_quote(image) + " " + c.options +
                                              " --recover " + shell_quote(out));
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_EQ(files_below(out), c.recovered) << run.err;
    }
    // Without --recover they make no sense.
    EXPECT_EQ(run_quarnel_cli("scan " + shell_quote(image) + " --include '*'").status, 2);
}

TEST(CliMessages, ARelativeImageAtNIsTheVolumeThatVolumesPrints) {
    const std::string image = fixture_path("fat/disk.img");
    const cli_run_s volumes = run_quarnel_cli("volumes --image " + shell_quote(image));
    ASSERT_EQ(volumes.status, 0) << volumes.err;
    // volumes names each volume as the image path followed by "@N", and partition 2 of this
    // fixture is the one scanned below.
    ASSERT_NE(volumes.out.find(image + "@2"), std::string::npos) << volumes.out;
    // quarnel-cli runs in its own folder: the image relative to it.
    const std::string relative =
        fs::relative(image, fs::path(QUARNEL_CLI_PATH).parent_path()).string();
    // Guards against fs::relative giving back an absolute path, which would make the comparison
    // below prove nothing.
    ASSERT_NE(relative.front(), '/');
    const cli_run_s absolute_scan = run_quarnel_cli("scan " + shell_quote(image + "@2"));
    const cli_run_s relative_scan = run_quarnel_cli("scan " + shell_quote(relative + "@2"));
    EXPECT_EQ(absolute_scan.status, 0) << absolute_scan.err;
    EXPECT_EQ(relative_scan.status, 0) << relative_scan.err;
    // Both forms must reach the same volume, giving identical listings that include deleted
    // entries.
    EXPECT_EQ(relative_scan.out, absolute_scan.out);
    EXPECT_NE(relative_scan.out.find("deleted"), std::string::npos) << relative_scan.out;
}

// `quarnel-cli scan` as a user runs it: listing, JSON, recovery into a tree or flat, names
// that never overwrite, refusals and exit codes.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>

#include "tests/engines/fat/fat_image_builder.h"
#include "tests/support/fixture.h"
#include "tests/support/loop_device.h"

namespace {

namespace fs = std::filesystem;

// Wraps text in single quotes for the shell, and each embedded quote becomes '\'' (close, escaped
// quote, reopen). So it's becomes 'it'\''s', which the shell passes unchanged as one word.
std::string quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

// status is run_command's result, out the captured standard output, and err what the program wrote
// on standard error.
struct cli_result_s {
    int status = -1;
    std::string out;
    std::string err;
};

// Every call runs "quarnel-cli scan" with the given arguments appended, so callers pass only what
// follows "scan". TZ=UTC fixes the printed times, such as 2024-03-15 10:20:30 below, whatever the
// host's zone.
cli_result_s run_cli(const std::string& arguments) {
    // The static counter gives each call its own stderr file, so one run's errors never show up in
    // a later result.
    static int counter = 0;
    std::string err_file = scratch_dir("cli-err") + "/stderr" + std::to_string(counter++);
    cli_result_s result;
    result.status = run_command("TZ=UTC " + quote(QUARNEL_CLI_PATH) + " scan " + arguments + " 2>" +
                                    quote(err_file) + " </dev/null",
                                &result.out);
    std::vector<uint8_t> err = read_file_bytes(err_file);
    result.err.assign(err.begin(), err.end());
    return result;
}

// Repeats name followed by '|' until size bytes: for "x.bin" and 600, the 6-byte unit "x.bin|"
// appears 100 times. The fixture images hold data made the same way, so a recovered file can be
// compared byte for byte with no stored copy.
std::vector<uint8_t> fixture_content(const std::string& name, size_t size) {
    std::string unit = name + "|";
    std::vector<uint8_t> bytes;
    while (bytes.size() < size) {
        bytes.push_back(uint8_t(unit[bytes.size() % unit.size()]));
    }
    return bytes;
}

// The literal is split in two because a hex escape takes every hex digit after it. "\xAFcode"
// would swallow the 'c' into the escape.
const char* const unicode_name =
    "\xC3\x9Cn\xC3\xAF"
    "code na\xC3\xAFve \xE6\x96\x87\xE4\xBB\xB6.txt";

// Every deleted file of the fixture tree: where it is recovered and what it holds.
struct recovered_s {
    // path is where the recovery writes the file relative to the target, original_name the name
    // whose pattern fixture_content repeats, and size its length in bytes.
    std::string path;
    std::string original_name;
    size_t size;
};
// A path begins with '#' where the deleted entry has only its 8.3 name, whose first byte FAT
// overwrites on deletion. Files with a long name keep it whole.
const recovered_s fixture_files[] = {
    {"Alpha beta.txt", "Alpha beta.txt", 1000},
    {"big photo.jpg", "big photo.jpg", 9000},
    {"#ILE8.TXT", "FILE8.TXT", 700},
    {"Docs/Quarterly report.pdf", "Quarterly report.pdf", 5000},
    {std::string("Docs/") + unicode_name, unicode_name, 1500},
    {"Old Projects/design notes.txt", "design notes.txt", 2500},
    {"Old Projects/Sub Folder/deep file.txt", "deep file.txt", 3000},
    {"Old Projects/Sub Folder/Nested/#.bin", "x.bin", 600},
};

// Unlike the error_code helpers, this iterator throws if dir is missing, so callers pass only
// folders that a successful run made.
std::set<std::string> files_under(const std::string& dir) {
    std::set<std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        if (entry.is_regular_file()) {
            out.insert(fs::relative(entry.path(), dir).string());
        }
    }
    return out;
}

}  // namespace

TEST(CliScan, UsageErrorsExitWithTwo) {
    std::string image = fixture_path("fat/disk.img");
    const char* cases[] = {"",
                           "--json",
                           "IMG --bogus",
                           "IMG --flat",
                           "IMG --force",
                           "IMG --partition x",
                           "IMG --whole-disk",
                           "IMG IMG"};
    // Each case must be rejected as a usage error with status 2.
    for (const char* c : cases) {
        std::string args = c;
        // Replaces every "IMG", so "IMG IMG" becomes two quoted copies of the same path.
        for (size_t at; (at = args.find("IMG")) != std::string::npos;) {
            args.replace(at, 3, quote(image));
        }
        EXPECT_EQ(run_cli(args).status, 2) << c;
    }
    // A disk with two volumes needs --partition; the message lists them.
    cli_result_s both = run_cli(quote(image));
    EXPECT_EQ(both.status, 2);
    EXPECT_NE(both.err.find("--partition 2"), std::string::npos) << both.err;
}

TEST(CliScan, SourcesThatCannotBeScannedExitWithOne) {
    std::string dir = scratch_dir("cli-bad");
    // One MiB of zeros holds no file system: the tool exits 1, prints nothing on standard output,
    // and points to --deep.
    write_file_bytes(dir + "/zeros.img", std::vector<uint8_t>(1 << 20, 0));
    cli_result_s missing = run_cli(quote(dir + "/missing.img"));
    EXPECT_EQ(missing.status, 1);
    cli_result_s zeros = run_cli(quote(dir + "/zeros.img"));
    EXPECT_EQ(zeros.status, 1);
    EXPECT_NE(zeros.err.find("--deep"), std::string::npos) << zeros.err;
    EXPECT_TRUE(zeros.out.empty());
    // A FAT volume with 1,024-byte sectors is named as such, and refused.
    std::vector<uint8_t> bytes = read_file_bytes(fixture_path("fat/fat12.img"));
    // Bytes 11 and 12 hold bytes-per-sector, little-endian. Setting the high byte to 0x04 turns
    // 512 (0x0200) into 1024 (0x0400) and leaves the rest of the volume as it was.
    bytes[12] = 0x04;
    write_file_bytes(dir + "/sector1k.img", bytes);
    cli_result_s large = run_cli(quote(dir + "/sector1k.img"));
    EXPECT_EQ(large.status, 1);
    EXPECT_NE(large.err.find("512-byte sectors"), std::string::npos) << large.err;
}

TEST(CliScan, JsonListsEveryFoundEntryWithItsPath) {
    std::string image = fixture_path("fat/fat16.img");
    cli_result_s result = run_cli(quote(image) + " --json");
    ASSERT_EQ(result.status, 0) << result.err;
    QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(result.out));
    ASSERT_TRUE(doc.isObject()) << result.out;
    EXPECT_EQ(doc["file_system"].toString(), "FAT");
    EXPECT_FALSE(doc["stopped"].toBool());
    std::set<std::string> listed;
    for (const QJsonValue& value : doc["entries"].toArray()) {
        QJsonObject e = value.toObject();
        // Reduces each entry to one comparable string: its path, '/' for a folder, its state and
        // its size, e.g. "Docs/ live 0" or "Alpha beta.txt deleted 1000". The whole listing is
        // then checked as a set.
        listed.insert(e["path"].toString().toStdString() + (e["folder"].toBool() ? "/" : "") +
                      (e["deleted"].toBool() ? " deleted" : " live") + " " +
                      std::to_string(e["size"].toInteger()));
        // Every entry must carry the modified, created and id keys, and none is orphaned in this
        // fixture.
        EXPECT_TRUE(e.contains("modified") && e.contains("created") && e.contains("id"));
        EXPECT_FALSE(e["orphaned"].toBool());
    }
    // The live folders Docs and Keep, the deleted folders under Old Projects, and then every
    // fixture file as deleted with its size.
    std::set<std::string> expected = {"Docs/ live 0", "Keep/ live 0", "Old Projects/ deleted 0",
                                      "Old Projects/Sub Folder/ deleted 0",
                                      "Old Projects/Sub Folder/Nested/ deleted 0"};
    for (const recovered_s& file : fixture_files) {
        expected.insert(file.path + " deleted " + std::to_string(file.size));
    }
    EXPECT_EQ(listed, expected);
    // The text listing has the same paths, one a line.
    cli_result_s text = run_cli(quote(image));
    EXPECT_EQ(text.status, 0);
    // The text columns have fixed widths. This is the 3000-byte deep file.txt, with its time
    // printed in UTC because run_cli sets TZ.
    EXPECT_NE(text.out.find("deleted file           3000  2024-03-15 10:20:30"), std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find("Old Projects/Sub Folder/deep file.txt"), std::string::npos);
}

TEST(CliScan, RecoverKeepsTheTreeAndNeverOverwrites) {
    std::string image = fixture_path("fat/fat32.img");
    // The image's hash before and after shows that recovery only reads it.
    std::string before = file_sha256(image);
    std::string out = scratch_dir("cli-tree") + "/out";
    cli_result_s first = run_cli(quote(image) + " --recover " + quote(out));
    ASSERT_EQ(first.status, 0) << first.err;
    std::set<std::string> expected;
    for (const recovered_s& file : fixture_files) {
        expected.insert(file.path);
        // Each file's content must match byte for byte, not just its name.
        EXPECT_EQ(read_file_bytes(out + "/" + file.path),
                  fixture_content(file.original_name, file.size))
            << file.path;
    }
    EXPECT_EQ(files_under(out), expected);
    // A second run into the same folder adds variants beside the first files.
    cli_result_s second = run_cli(quote(image) + " --recover " + quote(out));
    ASSERT_EQ(second.status, 0) << second.err;
    // Exactly double: every file got one variant beside it and none was overwritten.
    EXPECT_EQ(files_under(out).size(), 2 * expected.size());
    // The variant takes " (2)" before the extension, and the first file keeps its content.
    EXPECT_EQ(read_file_bytes(out + "/Alpha beta (2).txt"),
              fixture_content("Alpha beta.txt", 1000));
    EXPECT_EQ(read_file_bytes(out + "/Alpha beta.txt"), fixture_content("Alpha beta.txt", 1000));
    EXPECT_EQ(file_sha256(image), before);
}

TEST(CliScan, FlatPutsEveryFileDirectlyIntoTheFolder) {
    std::string image = fixture_path("fat/disk.img");
    std::string out = scratch_dir("cli-flat");
    cli_result_s result =
        run_cli(quote(image) + " --partition 1 --flat --json --recover " + quote(out));
    ASSERT_EQ(result.status, 0) << result.err;
    std::set<std::string> expected;
    for (const recovered_s& file : fixture_files) {
        expected.insert(fs::path(file.path).filename().string());
    }
    EXPECT_EQ(files_under(out), expected);
    QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(result.out));
    EXPECT_EQ(doc["recovered"].toInteger(), qint64(std::size(fixture_files)));
    // The partition can also be named the way 'volumes' prints it.
    cli_result_s second = run_cli(quote(image + "@2"));
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_NE(second.out.find("second partition.txt"), std::string::npos) << second.out;
}

TEST(CliScan, AVolumeWithoutDeletedFilesSuggestsADeepScan) {
    if (!have_program("mkfs.fat")) {
        GTEST_SKIP() << "mkfs.fat (dosfstools) is not installed";
    }
    std::string image = scratch_dir("cli-empty") + "/empty.img";
    // -C creates the file, here 2048 KiB. A freshly formatted volume has nothing deleted, so the
    // run still exits 0 and only the hint on standard error tells the user.
    ASSERT_EQ(run_command("mkfs.fat -C " + quote(image) + " 2048 >/dev/null 2>&1"), 0);
    cli_result_s result = run_cli(quote(image));
    EXPECT_EQ(result.status, 0);
    EXPECT_NE(result.err.find("no deleted files"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("--deep"), std::string::npos);
}

TEST(CliScan, SmallFat32FromMkfsIsReadAsFat32) {
    // mkfs.fat makes FAT32 with fewer than 65,525 clusters on small media.
    if (!have_program("mkfs.fat")) {
        GTEST_SKIP() << "mkfs.fat (dosfstools) is not installed";
    }
    std::string image = scratch_dir("cli-small32") + "/small32.img";
    // FAT32 with one sector per cluster on a 4 MiB image leaves a small cluster count. Going by
    // that count alone, the reader would take the volume for FAT12 or FAT16.
    ASSERT_EQ(run_command("mkfs.fat -C -F 32 -s 1 " + quote(image) + " 4096 >/dev/null 2>&1"), 0);
    std::vector<uint8_t> bytes = read_file_bytes(image);
    ASSERT_GT(bytes.size(), 1u << 20);
    auto u16 = [&](size_t at) { return uint32_t(bytes[at] | (bytes[at + 1] << 8)); };
    auto u32 = [&](size_t at) { return u16(at) | (u16(at + 2) << 16); };
    ASSERT_EQ(u16(22), 0u);  // no 16-bit FAT size
    // Sectors per cluster, from byte 13 of the boot sector. With -s 1 it is 1.
    uint32_t per_cluster = bytes[13];
    // Reserved sectors at 14 plus number of FATs at 16 times sectors per FAT at 36 gives the
    // sector where data begins, times 512 bytes. For example, 32 reserved and two FATs of 31
    // sectors give (32 + 62) × 512 = 48128.
    uint64_t data = (u16(14) + uint64_t(bytes[16]) * u32(36)) * 512;
    uint64_t cluster_bytes = per_cluster * 512;
    // A deleted file with its long name in the root (cluster 2), its data in cluster 10.
    uint8_t* root = bytes.data() + data;
    // Writes the long-name entries from slot 0 and returns the slot after them, where the matching
    // short entry goes.
    uint32_t slot =
        fat_image_builder_c::put_long_name(root, 0, u"Lost holiday photo.jpg", "LOSTHO~1JPG", true);
    fat_image_builder_c::put_entry(root, slot, "LOSTHO~1JPG", 0x20, 10, 6000);
    fat_image_builder_c::mark_deleted(root, slot);
    std::vector<uint8_t> content = fixture_content("Lost holiday photo.jpg", 6000);
    // Cluster N lies N − 2 clusters into the data region, so cluster 10 starts at data + 8 ×
    // cluster_bytes.
    std::memcpy(bytes.data() + data + 8 * cluster_bytes, content.data(), content.size());
    write_file_bytes(image, bytes);

    std::string out = scratch_dir("cli-small32-out");
    cli_result_s result = run_cli(quote(image) + " --recover " + quote(out));
    ASSERT_EQ(result.status, 0) << result.err;
    // The recovery must restore both the long name and all 6000 bytes.
    EXPECT_EQ(read_file_bytes(out + "/Lost holiday photo.jpg"), content);
}

TEST(CliScan, AFileThatCannotBeReadCompletelyExitsWithOne) {
    // Two deleted files; one runs past the end of the volume.
    fat_image_builder_c image(16, 5000, 1);
    // Cluster 100 holds 512 'a' bytes for GOOD. TAIL claims cluster 5000 and 4096 bytes.
    std::memset(image.cluster(100), 'a', 512);
    fat_image_builder_c::put_entry(image.root(), 0, "GOOD    TXT", 0x20, 100, 512);
    fat_image_builder_c::put_entry(image.root(), 1, "TAIL    BIN", 0x20, 5000, 4096);
    fat_image_builder_c::mark_deleted(image.root(), 0);
    fat_image_builder_c::mark_deleted(image.root(), 1);
    std::string dir = scratch_dir("cli-partial");
    write_file_bytes(dir + "/partial.img", image.bytes());
    cli_result_s result =
        run_cli(quote(dir + "/partial.img") + " --recover " + quote(dir + "/out"));
    // One partial file makes the whole run exit 1, yet the readable file is still written, with
    // its lost first letter shown as '#'.
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("#AIL.BIN could not be recovered completely"), std::string::npos)
        << result.err;
    EXPECT_EQ(read_file_bytes(dir + "/out/#OOD.TXT"), std::vector<uint8_t>(512, 'a'));
}

TEST(CliScan, RefusesATargetOnTheScannedVolume) {
    if (!running_as_root() || !have_program("mkfs.ext2") || !have_program("sfdisk") ||
        !have_program("mkfs.fat")) {
        GTEST_SKIP() << "needs root, sfdisk, mkfs.fat and mkfs.ext2 to loop-mount a partition";
    }
    // Partition 1 FAT16 (scanned), partition 2 ext2 (mounted for the target folders).
    std::string dir = scratch_dir("cli-samevol");
    std::string image = dir + "/disk.img";
    std::string mnt = dir + "/mnt";
    // sfdisk sizes are 512-byte sectors. Partition 1 at 2048 for 20480 sectors gets a 10240-KiB
    // FAT16, and partition 2 at 22528 for 24576 sectors gets a 12288-KiB ext2 at byte 22528 × 512
    // = 11,534,336.
    ASSERT_EQ(run_command("truncate -s 24M " + image +
                          " && printf 'label: dos\\nstart=2048, size=20480, type=6\\n"
                          "start=22528, size=24576, type=83\\n' | sfdisk -q " +
                          image + " && mkfs.fat -F 16 --offset 2048 " + image +
                          " 10240 >/dev/null 2>&1 && mkfs.ext2 -q -F -E offset=" +
                          std::to_string(22528 * 512) + " " + image + " 12288 >/dev/null 2>&1" +
                          " && mkdir " + mnt),
              0);
    const loop_lock_c loop_lock;  // held until the umount below frees the device
    // Mounts partition 2 from the same byte offset, so the target folder lies on the volume that
    // --partition 2 names.
    if (run_command("mount -o loop,offset=" + std::to_string(22528 * 512) + " " + image + " " +
                    mnt + " 2>/dev/null") != 0) {
        GTEST_SKIP() << "loop devices cannot be mounted here";
    }
    cli_result_s same = run_cli(quote(image) + " --partition 2 --recover " + quote(mnt + "/out"));
    EXPECT_EQ(same.status, 1);
    EXPECT_NE(same.err.find("lies on the volume being scanned"), std::string::npos) << same.err;
    // The refusal comes before anything is created.
    EXPECT_FALSE(fs::exists(mnt + "/out"));
    // With --force the target is accepted; this volume is then refused for its file system.
    cli_result_s forced =
        run_cli(quote(image) + " --partition 2 --force --recover " + quote(mnt + "/out"));
    // --force passes the target check, and the ext2 volume is then refused for its file system,
    // still with status 1.
    EXPECT_EQ(forced.status, 1);
    EXPECT_NE(forced.err.find("FAT12/16/32 and NTFS"), std::string::npos) << forced.err;
    // The other partition of the same image may receive files.
    cli_result_s other = run_cli(quote(image) + " --partition 1 --recover " + quote(mnt + "/out"));
    // Partition 1 is another volume of the same image file, so the check is per volume, not per
    // image.
    EXPECT_EQ(other.status, 0) << other.err;
    run_command("umount " + quote(mnt));
}

TEST(CliScan, CtrlCStopsTheScanAndKeepsWhatWasFound) {
    // Sixteen folders (all the root cluster holds) of 65,536 entries each: long enough to
    // interrupt.
    constexpr uint32_t folders = 16;
    constexpr uint32_t per_folder = 4096;  // clusters of one sector, 16 entries each
    // 16 folders × 4096 clusters = 65,536 clusters of folder data, plus 200 more. Folder f starts
    // at cluster 100 + f × 4096, so folder 15 runs from 61,540 to 65,635.
    fat_image_builder_c image(32, folders * per_folder + 200, 1);
    for (uint32_t f = 0; f < folders; ++f) {
        uint32_t first = 100 + f * per_folder;
        char name[12];
        // Eleven characters in 8.3 form padded with spaces, e.g. "DIR00003   ". snprintf needs the
        // twelfth byte for its terminator.
        std::snprintf(name, sizeof(name), "DIR%05u   ", f);
        fat_image_builder_c::put_entry(image.root(), f, name, 0x10, first, 0);
        std::vector<uint32_t> chain;
        for (uint32_t c = 0; c < per_folder; ++c) {
            chain.push_back(first + c);
            for (uint32_t slot = 0; slot < 16; ++slot) {
                // Each entry points at cluster 3 + slot with size 1, since only the number of
                // entries matters here.
                fat_image_builder_c::put_entry(image.cluster(first + c), slot, "GONE    TXT", 0x20,
                                               3 + slot, 1);
                fat_image_builder_c::mark_deleted(image.cluster(first + c), slot);
            }
        }
        // Hands the builder the folder's 4096 consecutive clusters as one chain.
        image.chain(chain);
    }
    std::string dir = scratch_dir("cli-interrupt");
    write_file_bytes(dir + "/big.img", image.bytes());
    // A background job of a shell starts with Ctrl-C ignored, and the scan catches it only
    // once it starts reading: the signal is sent when /proc says the program itself (not the
    // shell's child before it became the program, which may still hold the shell's handler)
    // catches it, not after a guessed delay.
    const std::string wait_for_handler =
        "caught() { i=0; while [ $i -lt 2000 ]; do "
        "case $(readlink /proc/$1/exe 2>/dev/null) in *quarnel-cli) "
        "c=$(awk '/^SigCgt/{print $2}' /proc/$1/status 2>/dev/null); [ -z \"$c\" ] && return 1; "
        "[ $(( 0x$c & 2 )) -ne 0 ] && return 0;; esac; i=$((i+1)); sleep 0.01; done; return 1; }; ";
    std::string out;
    // The scan runs in the background with its output in files, and status.txt receives its exit
    // status. A stopped scan exits 0, says "stopped" on standard error, and marks its JSON as
    // stopped with the entries found so far.
    int status =
        run_command("cd " + quote(dir) + " && (" + wait_for_handler + quote(QUARNEL_CLI_PATH) +
                        " scan big.img --json > list.json 2> err.txt & pid=$!; " +
                        "caught $pid; kill -INT $pid; wait $pid; echo $? > status.txt)",
                    &out);
    ASSERT_EQ(status, 0);
    std::vector<uint8_t> code = read_file_bytes(dir + "/status.txt");
    EXPECT_EQ(std::string(code.begin(), code.end()), "0\n");
    std::vector<uint8_t> err = read_file_bytes(dir + "/err.txt");
    EXPECT_NE(std::string(err.begin(), err.end()).find("stopped"), std::string::npos);
    std::vector<uint8_t> json = read_file_bytes(dir + "/list.json");
    QJsonDocument doc = QJsonDocument::fromJson(
        QByteArray(reinterpret_cast<const char*>(json.data()), qsizetype(json.size())));
    ASSERT_TRUE(doc.isObject());
    EXPECT_TRUE(doc["stopped"].toBool());
    EXPECT_GT(doc["entries"].toArray().size(), 0);

    // A second Ctrl-C quits at once. The program writes its list into a pipe that is full
    // already, so it is still there for the second one however fast it stops; that one is
    // sent once the first has been taken (two pending ones would count as one).
    const std::string wait_until_taken =
        "taken() { i=0; while [ $i -lt 2000 ]; do "
        "c=$(awk '/^ShdPnd/{print $2}' /proc/$1/status 2>/dev/null); [ -z \"$c\" ] && return 1; "
        "[ $(( 0x$c & 2 )) -eq 0 ] && return 0; i=$((i+1)); sleep 0.01; done; return 1; }; ";
    // A program that ignored the second one would wait on the pipe for ever: a minute, then
    // it is killed (and the status says so).
    const std::string wait_until_ended =
        "ended() { i=0; while [ $i -lt 6000 ]; do s=$(awk '{print $3}' /proc/$1/stat 2>/dev/null); "
        "[ -z \"$s\" ] || [ \"$s\" = Z ] && return 0; i=$((i+1)); sleep 0.01; done; return 1; }; ";
    // exec 3<>full opens the FIFO for both reading and writing, so the open never blocks. dd
    // writes nonblocking zeros until the pipe is full, so the program's JSON write on fd 3 blocks.
    // If ended gives up, SIGKILL is sent and the status becomes 137.
    ASSERT_EQ(run_command("cd " + quote(dir) + " && (" + wait_for_handler + wait_until_taken +
                          wait_until_ended +
                          "mkfifo full; exec 3<>full; "
                          "dd if=/dev/zero of=full bs=4096 count=64 oflag=nonblock status=none "
                          "2>/dev/null; " +
                          quote(QUARNEL_CLI_PATH) + " scan big.img --json >&3 2>/dev/null & " +
                          "pid=$!; caught $pid; kill -INT $pid; taken $pid; kill -INT $pid; " +
                          "ended $pid || kill -KILL $pid; wait $pid; echo $? > status.txt)"),
              0);
    code = read_file_bytes(dir + "/status.txt");
    // 130 is the shell's 128 + 2 for a process ended by SIGINT.
    EXPECT_EQ(std::string(code.begin(), code.end()), "130\n");
}

TEST(CliScan, EntriesWhoseChainMissesTheRootGoUnderOrphaned) {
    // Folder A holds B and B holds a copy of A: A's record then names B as its parent, and
    // the file in B never reaches the root.
    fat_image_builder_c image(16, 5000, 1);
    fat_image_builder_c::put_entry(image.root(), 0, "A          ", 0x10, 100, 0);
    fat_image_builder_c::put_entry(image.cluster(100), 0, "B          ", 0x10, 101, 0);
    fat_image_builder_c::put_entry(image.cluster(101), 0, "A          ", 0x10, 100, 0);
    // The long name goes into B's cluster from slot 1, after B's entry for A.
    uint32_t slot = fat_image_builder_c::put_long_name(image.cluster(101), 1, u"kept name.txt",
                                                       "KEPTNA~1TXT", true);
    fat_image_builder_c::put_entry(image.cluster(101), slot, "KEPTNA~1TXT", 0x20, 200, 300);
    fat_image_builder_c::mark_deleted(image.cluster(101), slot);
    std::memset(image.cluster(200), 'k', 512);
    std::string dir = scratch_dir("cli-orphans");
    write_file_bytes(dir + "/loop.img", image.bytes());
    cli_result_s result =
        run_cli(quote(dir + "/loop.img") + " --json --recover " + quote(dir + "/out"));
    ASSERT_EQ(result.status, 0) << result.err;
    QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(result.out));
    bool seen = false;
    for (const QJsonValue& value : doc["entries"].toArray()) {
        QJsonObject e = value.toObject();
        if (e["name"].toString() == "kept name.txt") {
            seen = true;
            EXPECT_TRUE(e["orphaned"].toBool());
            // The folders it was found under, A and then B, stay in its path below _orphaned, and
            // recovery writes the file at that same place.
            EXPECT_EQ(e["path"].toString(), "_orphaned/A/B/kept name.txt");
        }
    }
    EXPECT_TRUE(seen) << result.out;
    EXPECT_EQ(read_file_bytes(dir + "/out/_orphaned/A/B/kept name.txt"),
              std::vector<uint8_t>(300, 'k'));
}

TEST(CliScan, LostClustersOfDeletedFoldersAreFoundAndMarked) {
    // A deleted folder whose second cluster lies far away (tools/make_fat_lost_fixtures.sh).
    std::string image = fixture_path("fat/lost_moved.img");
    std::string out = scratch_dir("cli-lost") + "/out";
    cli_result_s result = run_cli(quote(image) + " --json --recover " + quote(out));
    ASSERT_EQ(result.status, 0) << result.err;
    QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(result.out));
    // Indexes the entries by path so each case finds its entry directly. A path listed twice would
    // keep only its last object.
    std::map<std::string, QJsonObject> by_path;
    for (const QJsonValue& value : doc["entries"].toArray()) {
        by_path[value["path"].toString().toStdString()] = value.toObject();
    }
    struct case_s {
        const char* path;
        bool lost_cluster;
        bool orphaned;
    } cases[] = {
        {"Holiday/Pic 001.jpeg", false, false},        // in the folder's first cluster
        {"_orphaned/Pic 064.jpeg", true, true},        // in its lost second cluster
        {"Holiday/Inner/inner one.txt", true, false},  // a lost folder placed by its ".."
        {"Keep/Pic 100.jpeg", false, false},           // met twice, listed once
        {"_orphaned", false, false},
    };
    for (const case_s& c : cases) {
        auto found = by_path.find(c.path);
        ASSERT_NE(found, by_path.end()) << c.path;
        EXPECT_EQ(found->second["lost_cluster"].toBool(), c.lost_cluster) << c.path;
        EXPECT_EQ(found->second["orphaned"].toBool(), c.orphaned) << c.path;
    }
    // Pic 100 belongs to Keep, so it must not appear a second time under _orphaned.
    EXPECT_EQ(by_path.count("_orphaned/Pic 100.jpeg"), 0u);
    // Pic NNN holds 500 + (NNN × 37) mod 5500 bytes. For 64, 64 × 37 = 2368, which stays 2368 mod
    // 5500, so 2868 bytes.
    EXPECT_EQ(read_file_bytes(out + "/_orphaned/Pic 064.jpeg"),
              fixture_content("Pic 064.jpeg", 500 + (64 * 37) % 5500));
    EXPECT_EQ(read_file_bytes(out + "/Holiday/Inner/inner one.txt"),
              fixture_content("inner one.txt", 700));
    // With lost clusters on, 203 files are recovered in all.
    EXPECT_EQ(doc["recovered"].toInteger(), 203);

    // Turned off, only what the folders' first clusters list.
    cli_result_s off = run_cli(quote(image) + " --json --no-lost-clusters");
    ASSERT_EQ(off.status, 0) << off.err;
    QJsonDocument off_doc = QJsonDocument::fromJson(QByteArray::fromStdString(off.out));
    int files = 0;
    for (const QJsonValue& value : off_doc["entries"].toArray()) {
        files += value["folder"].toBool() ? 0 : 1;
        EXPECT_FALSE(value["lost_cluster"].toBool());
        EXPECT_FALSE(value["path"].toString().startsWith("_orphaned"));
    }
    EXPECT_EQ(files, 64);
    // The option is a usage error together with --deep.
    EXPECT_EQ(run_cli(quote(image) + " --deep --no-lost-clusters").status, 2);
}

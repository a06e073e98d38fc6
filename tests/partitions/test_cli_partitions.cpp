/*
 * Runs the built command-line program as a child process against a scratch image that holds two
 * volumes but no partition table. The tests read its exit status, its stdout and, where needed,
 * its stderr. The fixture skips the test when the imaging tools are missing. It also points
 * XDG_STATE_HOME into the scratch folder, so backups made by a repair stay inside that folder. The
 * tests cover the JSON listing, choosing a disk by its number, the confirmation asked before a
 * repair, and the exit codes for bad usage.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdlib>

#include "tests/partitions/partition_images.h"
#include "tests/support/fixture.h"
#include "tests/support/loop_device.h"

namespace {

class cli_partitions : public testing::Test {
protected:
    void SetUp() override {
        std::string missing = partition_image_tools_missing();
        if (!missing.empty()) {
            GTEST_SKIP() << missing;
        }
        dir_ = scratch_dir("cli-partitions");
        image_ = dir_ + "/lost.img";
        // The specs read type:start sector:size in MiB, so 16 MiB of NTFS spans 32768 sectors. The
        // final `false` leaves the image without a table.
        ASSERT_EQ(make_partition_image(image_, 100, "ntfs:2047:16 fat32:50001:40", false), 0);
    }

    // stdin comes from /dev/null, so the program has no terminal to ask on. stderr is dropped, and
    // stdout goes to `out` when `out` is given.
    int cli(const std::string& args, std::string* out = nullptr) {
        return run_command("XDG_STATE_HOME=" + shell_quote(dir_ + "/state") + " " +
                               shell_quote(QUARNEL_CLI_PATH) + " partitions " + args +
                               " </dev/null 2>/dev/null",
                           out);
    }

    std::string dir_, image_;
};

TEST_F(cli_partitions, lists_what_it_finds_as_json) {
    std::string out;
    ASSERT_EQ(cli(shell_quote(image_) + " --json", &out), 0);
    QJsonArray parts =
        QJsonDocument::fromJson(QByteArray::fromStdString(out)).object()["partitions"].toArray();
    ASSERT_EQ(parts.size(), 2) << out;
    EXPECT_EQ(parts[0].toObject()["file_system"].toString(), "NTFS");
    EXPECT_EQ(parts[0].toObject()["start_sector"].toInt(), 2047);
    // The end sector is inclusive: 2047 + 32768 - 1.
    EXPECT_EQ(parts[0].toObject()["end_sector"].toInt(), 2047 + 32767);
    EXPECT_EQ(parts[1].toObject()["file_system"].toString(), "FAT32");
    EXPECT_EQ(parts[1].toObject()["start_sector"].toInt(), 50001);
    EXPECT_EQ(parts[1].toObject()["size"].toInt(), 40 << 20);
}

TEST_F(cli_partitions, takes_the_disk_number_that_disks_lists) {
    // The image's number as `disks` gives it now. Numbers shift as disks come and go, so the
    // suite's loop devices are held still meanwhile, and a run whose number turned out to
    // stand for another path (a program outside the suite attached or detached a disk in
    // between: the command says the path back) is tried again.
    const loop_lock_c no_loop_changes;
    // This returns the number that `disks` gives the image right now, or an empty string if the
    // image is not listed.
    auto number_now = [this] {
        std::string out;
        run_command(shell_quote(QUARNEL_CLI_PATH) + " disks --json --image " + shell_quote(image_) +
                        " 2>/dev/null",
                    &out);
        for (const QJsonValue& disk :
             QJsonDocument::fromJson(QByteArray::fromStdString(out)).object()["disks"].toArray()) {
            if (disk.toObject()["name"].toString().toStdString() == image_) {
                return std::to_string(disk.toObject()["number"].toInt());
            }
        }
        return std::string();
    };
    // This picks out the path between "disk N is " and the following " (" on stderr. For example,
    // "disk 3 is /s/lost.img (" gives "/s/lost.img". It returns empty when that head is missing,
    // and the rest of the text when " (" is missing.
    auto said_back = [](const std::string& number, const std::string& said) {
        const std::string head = "disk " + number + " is ";
        const size_t at = said.find(head);
        return at == std::string::npos
                   ? std::string()
                   : said.substr(at + head.size(), said.find(" (", at) - at - head.size());
    };
    QJsonObject result;
    std::string number, said;
    // Five tries allow the disk number to shift between the two commands. A try ends early once
    // the searched path is the image itself.
    for (int attempt = 0; attempt < 5; ++attempt) {
        number = number_now();
        ASSERT_FALSE(number.empty());
        std::string out;
        said.clear();
        const int status = run_command(shell_quote(QUARNEL_CLI_PATH) + " partitions " + number +
                                           " --image " + shell_quote(image_) + " --json 2>" +
                                           shell_quote(dir_ + "/said") + " </dev/null",
                                       &out);
        std::vector<uint8_t> err = read_file_bytes(dir_ + "/said");
        said.assign(err.begin(), err.end());
        result = QJsonDocument::fromJson(QByteArray::fromStdString(out)).object();
        // The path said back is the one searched, whatever the number stood for. A disk that
        // went away between the two commands fails the search: ask again.
        if (status != 0) {
            // A nonzero status means the number may have stopped naming any disk. The loop asks
            // for the number again.
            continue;
        }
        // Whatever the number stood for, the path written to stderr must be the path reported in
        // the JSON.
        EXPECT_EQ(said_back(number, said), result["disk"].toString().toStdString()) << said;
        if (result["disk"].toString().toStdString() == image_) {
            break;
        }
    }
    ASSERT_FALSE(result.isEmpty()) << said;
    EXPECT_EQ(result["disk"].toString().toStdString(), image_);
    EXPECT_EQ(result["partitions"].toArray().size(), 2);
    // A number that names no disk exits with 1.
    EXPECT_EQ(cli("9999 --json"), 1);

    // Writing unasked needs the path: a number is refused before anything is read.
    const std::string before = file_sha256(image_);
    // `--repair --yes` with a number is a usage error and exits with 2. The unchanged hash shows
    // that nothing was written.
    EXPECT_EQ(cli(number + " --image " + shell_quote(image_) + " --repair --yes"), 2);
    EXPECT_EQ(file_sha256(image_), before);
}

// Without `--yes` and with no terminal, the repair is declined with exit 1 and the image keeps its
// hash.
TEST_F(cli_partitions, repair_asks_unless_told_yes) {
    std::string before = file_sha256(image_);
    EXPECT_EQ(cli(shell_quote(image_) + " --repair"), 1);  // no terminal to ask on
    EXPECT_EQ(file_sha256(image_), before);

    std::string out;
    ASSERT_EQ(cli(shell_quote(image_) + " --repair --yes --json", &out), 0);
    QJsonObject repair =
        QJsonDocument::fromJson(QByteArray::fromStdString(out)).object()["repair"].toObject();
    EXPECT_TRUE(repair["written"].toBool()) << out;
    // The backup holds one sector of 512 bytes.
    EXPECT_EQ(read_file_bytes(repair["backup"].toString().toStdString()).size(), 512u);
    QJsonArray parts = sfdisk_table(image_)["partitiontable"].toObject()["partitions"].toArray();
    ASSERT_EQ(parts.size(), 2);
    EXPECT_EQ(parts[1].toObject()["start"].toInt(), 50001);
}

// Usage errors exit with 2 before any file is opened: no argument, two paths, or `--yes` without
// `--repair`, even when the path is missing. A missing path on its own exits with 1.
TEST(cli_partitions_usage, errors) {
    auto cli = [](const std::string& args) {
        return run_command(std::string(QUARNEL_CLI_PATH) + " partitions " + args +
                           " >/dev/null 2>&1");
    };
    EXPECT_EQ(cli(""), 2);
    EXPECT_EQ(cli("/nonexistent.img"), 1);
    EXPECT_EQ(cli("/nonexistent.img --yes"), 2);
    EXPECT_EQ(cli("a.img b.img"), 2);
}

}  // namespace

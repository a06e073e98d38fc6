// `disks` and `volumes` as a user without rights sees them: raw disks are listed, marked as
// unreadable, with their size from the system; images stay readable; numbers are positions.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <filesystem>
#include <fstream>

#include "tests/support/fixture.h"

namespace {

namespace fs = std::filesystem;

// Prefix that runs the program as user and group 65534 with no supplementary groups; the trailing
// space separates it from the program path.
constexpr const char* nobody = "setpriv --reuid=65534 --regid=65534 --clear-groups ";

// A copy of the demo image in a folder that an unprivileged user may read.
std::string shared_demo_image() {
    fs::path dir = scratch_dir("cli-lists");
    // Walks up from the scratch folder to the one directly under the system temp folder and makes
    // it 0711, so user 65534 can pass through to the image without listing the folders beside it.
    // If no such folder exists, the loop stops at the filesystem root.
    for (fs::path p = dir; p.has_parent_path() && p != p.parent_path(); p = p.parent_path()) {
        if (p.parent_path() == fs::temp_directory_path()) {
            chmod(p.c_str(), 0711);  // the scratch root: let others pass, not list
            break;
        }
    }
    // The folder and the image must be readable by user 65534, since the program runs as that
    // user.
    chmod(dir.c_str(), 0755);
    std::string image = (dir / "demo.img").string();
    run_command("gzip -dc " + shell_quote(std::string(QUARNEL_SOURCE_DIR) + "/demo/demo.img.gz") +
                " > " + shell_quote(image));
    chmod(image.c_str(), 0644);
    return image;
}

// Gets a block device's size from sysfs. The node's major and minor numbers select
// /sys/dev/block/M:N/size, which counts 512-byte sectors; for example, 2048 sectors give 1048576
// bytes. A failed stat or read gives 0.
uint64_t sysfs_bytes(const std::string& node) {
    struct stat st {};
    if (stat(node.c_str(), &st) != 0) {
        return 0;
    }
    std::ifstream in("/sys/dev/block/" + std::to_string(major(st.st_rdev)) + ":" +
                     std::to_string(minor(st.st_rdev)) + "/size");
    uint64_t sectors = 0;
    in >> sectors;
    return sectors * 512;
}

// Runs a listing command as user 65534 with the image added and standard error dropped, so only
// the JSON is parsed; output that doesn't parse yields an empty array.
QJsonArray listing(const std::string& command, const std::string& image, const char* key) {
    std::string out;
    EXPECT_EQ(run_command(std::string(nobody) + shell_quote(QUARNEL_CLI_PATH) + " " + command +
                              " --json --image " + shell_quote(image) + " 2>/dev/null",
                          &out),
              0);
    return QJsonDocument::fromJson(QByteArray::fromStdString(out)).object()[key].toArray();
}

class cli_lists_without_rights : public ::testing::Test {
protected:
    void SetUp() override {
        // Switching users with setpriv needs root; without both the tests cannot run.
        if (!running_as_root() || !have_program("setpriv")) {
            GTEST_SKIP() << "needs root and setpriv to run the program as an unprivileged user";
        }
        bool any_disk = false;
        for (const auto& entry : fs::directory_iterator("/sys/block")) {
            std::string name = entry.path().filename().string();
            // rfind(x, 0) == 0 is a prefix test: loop, RAM, zram and optical devices don't count
            // as raw disks.
            any_disk = any_disk || (name.rfind("loop", 0) != 0 && name.rfind("ram", 0) != 0 &&
                                    name.rfind("zram", 0) != 0 && name.rfind("sr", 0) != 0);
        }
        if (!any_disk) {
            GTEST_SKIP() << "this machine has no raw disk to list";
        }
        image_ = shared_demo_image();
    }
    std::string image_;
};

}  // namespace

TEST_F(cli_lists_without_rights, disks_marks_raw_disks_and_keeps_positions) {
    QJsonArray disks = listing("disks", image_, "disks");
    ASSERT_GE(disks.size(), 2) << "a raw disk and the image";
    int raw = 0;
    for (qsizetype i = 0; i < disks.size(); ++i) {
        QJsonObject d = disks[i].toObject();
        // Each disk's number equals its position in the list.
        EXPECT_EQ(d["number"].toInt(), i);
        std::string name = d["name"].toString().toStdString();
        if (name == image_) {
            EXPECT_TRUE(d["readable"].toBool());
            EXPECT_EQ(i, disks.size() - 1) << "images come after the system's disks";
            continue;
        }
        ASSERT_EQ(name.rfind("/dev/", 0), 0u) << name;
        EXPECT_FALSE(d["readable"].toBool()) << name;
        // Unreadable disks report 0 bytes per sector, while their size must still match the
        // system's.
        EXPECT_EQ(d["bytes_per_sector"].toInt(), 0) << name;
        // Loop devices come and go with parallel tests (and may be attached to another
        // image by now): their sizes are compared only for the machine's own disks.
        if (name.rfind("/dev/loop", 0) != 0) {
            EXPECT_EQ(static_cast<uint64_t>(d["size"].toInteger()), sysfs_bytes(name)) << name;
        }
        ++raw;
    }
    EXPECT_GE(raw, 1);

    std::string text;
    run_command(std::string(nobody) + shell_quote(QUARNEL_CLI_PATH) + " disks --image " +
                    shell_quote(image_) + " 2>&1",
                &text);
    // The text listing, with standard error merged in, must both mark the disks and tell the user
    // rights are needed.
    EXPECT_NE(text.find("no access"), std::string::npos) << text;
    EXPECT_NE(text.find("needs administrator rights"), std::string::npos) << text;
}

TEST_F(cli_lists_without_rights, volumes_of_raw_disks_are_listed_unreadable) {
    QJsonArray volumes = listing("volumes", image_, "volumes");
    int readable = 0, unreadable = 0;
    for (const QJsonValue& value : volumes) {
        QJsonObject v = value.toObject();
        if (v["volume_path"].toString().startsWith(QString::fromStdString(image_))) {
            EXPECT_TRUE(v["readable"].toBool());
            // An image's partitions are not mounted: their free space is unknown, not 0.
            EXPECT_TRUE(v["free_bytes"].isNull()) << v["volume_path"].toString().toStdString();
            ++readable;
        } else {
            EXPECT_FALSE(v["readable"].toBool()) << v["volume_path"].toString().toStdString();
            EXPECT_GT(v["total_bytes"].toInteger(), 0);
            ++unreadable;
        }
    }
    // The demo image contributes two readable volumes; any other volume belongs to a system disk
    // and must be unreadable yet report its size.
    EXPECT_EQ(readable, 2);
    EXPECT_GE(unreadable, 1);
}

TEST_F(cli_lists_without_rights, root_is_not_told_to_get_rights) {
    std::string text;
    // Run as root, with no setpriv prefix, the same listing must not mark disks as inaccessible.
    run_command(shell_quote(QUARNEL_CLI_PATH) + " disks --image " + shell_quote(image_) + " 2>&1",
                &text);
    EXPECT_EQ(text.find("no access"), std::string::npos) << text;
}

// The volume and disk list models over real images: rules of QAbstractItemModelTester, the
// record under Qt::UserRole, the plain row text under the display and accessible roles.

#include <gtest/gtest.h>

#include <QDir>

#include "discovery/drive_item.h"
#include "discovery/volume_item.h"
#include "i18n/language_table.h"
#include "pages/drive_model.h"
#include "pages/volume_model.h"
#include "platform/platform_backend.h"
#include "tests/support/fixture.h"
#include "tests/support/model_check.h"
#include "tests/support/qt_print.h"

namespace {

// Decompresses the packed image into the scratch directory; the exit status is only EXPECTed, so a
// failure is reported and the test goes on. The canonical path is returned because rows are
// matched by prefix against this string.
std::string unpacked(const std::string& packed, const std::string& name) {
    std::string path = scratch_dir("page-models") + "/" + name;
    EXPECT_EQ(run_command("gzip -dc " + shell_quote(packed) + " > " + shell_quote(path)), 0);
    return QDir(QString::fromStdString(path)).canonicalPath().toStdString();
}

class page_models : public ::testing::Test {
protected:
    // Order matters: images are cleared, then added, then the global volume_list and drive_list
    // are enumerated, so the lists hold exactly these two images besides the machine's own
    // devices.
    void SetUp() override {
        clear_images();
        load_language_file(QString(QUARNEL_SOURCE_DIR) + "/language.ini", "English", true);
        demo_ = unpacked(std::string(QUARNEL_SOURCE_DIR) + "/demo/demo.img.gz", "demo.img");
        card_ = unpacked(std::string(QUARNEL_SOURCE_DIR) + "/tests/fixtures/fat/fat12.img.gz",
                         "card.img");
        ASSERT_EQ(add_image(demo_), 0);
        ASSERT_EQ(add_image(card_), 0);
        enumerate_volumes();
        enumerate_drives();
    }
    // Clears the images again so later tests do not see them.
    void TearDown() override { clear_images(); }

    // Rows of the model whose text starts with one of our images.
    template <typename Model>
    QStringList image_rows(const Model& model) {
        QStringList rows;
        for (int row = 0; row < model.rowCount(); ++row) {
            QString text = model.data(model.index(row), Qt::DisplayRole).toString();
            if (text.startsWith(QString::fromStdString(demo_)) ||
                text.startsWith(QString::fromStdString(card_))) {
                rows << text;
            }
        }
        return rows;
    }

    std::string demo_, card_;
};

}  // namespace

TEST_F(page_models, volume_model_keeps_the_model_rules_and_gives_records_and_texts) {
    volume_model_c model(volume_list);
    EXPECT_EQ(model_rule_failures(&model), QStringList());
    ASSERT_EQ(model.rowCount(), volume_list.size());
    // A list model: the first row has no children.
    EXPECT_EQ(model.rowCount(model.index(0)), 0);

    // Row 0 is the header: its record has an empty root_path and its text names the columns.
    const QModelIndex header = model.index(0);
    ASSERT_TRUE(header.data(Qt::UserRole).canConvert<volume_item_s>());
    EXPECT_TRUE(header.data(Qt::UserRole).value<volume_item_s>().root_path.isEmpty());
    EXPECT_EQ(header.data(Qt::DisplayRole).toString(), "Drives, Size, File system");

    const QString demo = QString::fromStdString(demo_);
    // The demo image yields two volumes, @1 and @2, and the card one; the texts give path, title,
    // file system and size.
    EXPECT_EQ(image_rows(model),
              (QStringList{demo + "@1, QUARNELDEMO (" + demo + "@1), FAT32, 34.00M",
                           demo + "@2, QuarnelNTFS (" + demo + "@2), NTFS, 16.00M",
                           QString::fromStdString(card_) + ", FAT12TEST (" +
                               QString::fromStdString(card_) + "), FAT, 1.41M"}));
    // Every row, header included, gives the same text for the accessible role as for display, the
    // record of the same row of volume_list, and no decoration.
    for (int row = 0; row < model.rowCount(); ++row) {
        const QModelIndex index = model.index(row);
        EXPECT_EQ(index.data(Qt::AccessibleTextRole), index.data(Qt::DisplayRole));
        EXPECT_EQ(index.data(Qt::UserRole).value<volume_item_s>().volume_path,
                  volume_list[row].volume_path);
        EXPECT_FALSE(index.data(Qt::DecorationRole).isValid());
    }
    // An invalid index has no record, and item() returns nullptr one past the last row and at -1.
    EXPECT_FALSE(model.data(QModelIndex(), Qt::UserRole).isValid());
    EXPECT_EQ(model.item(model.rowCount()), nullptr);
    EXPECT_EQ(model.item(-1), nullptr);
}

TEST_F(page_models, drive_model_numbers_disks_by_row_and_keeps_the_model_rules) {
    drive_model_c model(drive_list);
    EXPECT_EQ(model_rule_failures(&model), QStringList());
    EXPECT_EQ(model.index(0).data().toString(), "Physical disks, Size, Number");
    // The two images are the last two drive rows, demo before card; the third field of a row is
    // its own row number, so the card shows demo_row + 1.
    const int demo_row = static_cast<int>(drive_list.size()) - 2;
    EXPECT_EQ(
        image_rows(model),
        (QStringList{QString::fromStdString(demo_) + ", 52.00M, " + QString::number(demo_row),
                     QString::fromStdString(card_) + ", 1.41M, " + QString::number(demo_row + 1)}));
    // The demo disk's record carries its canonical path as name and has geometry.
    const drive_item_s item = model.index(demo_row).data(Qt::UserRole).value<drive_item_s>();
    EXPECT_EQ(item.name.toStdString(), demo_);
    EXPECT_TRUE(item.geometry.has_value());
    EXPECT_EQ(model.index(demo_row).data(Qt::AccessibleTextRole),
              model.index(demo_row).data(Qt::DisplayRole));
}

TEST_F(page_models, a_model_keeps_its_rows_when_the_list_is_rebuilt) {
    volume_model_c model(volume_list);
    const int rows = model.rowCount();
    // Clearing and enumerating again shrinks volume_list, yet the model keeps its row count and
    // still passes the rule check, so it must hold its own copy of the rows.
    clear_images();
    enumerate_volumes();
    ASSERT_LT(volume_list.size(), rows);
    EXPECT_EQ(model.rowCount(), rows);
    EXPECT_EQ(model_rule_failures(&model), QStringList());
}

TEST_F(page_models, rows_this_user_cannot_read_say_so) {
    volume_item_s volume;
    volume.device_name = volume.volume_path = volume.root_path = "/dev/sda1";
    volume.file_system = "NTFS";
    volume.total_bytes = 1 << 20;
    volume.readable = false;
    // 1 << 20 bytes is printed as 1024.00K, and an unreadable row ends with "no access".
    EXPECT_EQ(volume_row_text(volume),
              "/dev/sda1, Local Disk (/dev/sda1), NTFS, 1024.00K, no access");
    drive_item_s drive;
    drive.name = "/dev/sda";
    drive.size = 8422686720ull;
    drive.geometry = disk_geometry_s{};
    drive.readable = false;
    // 8422686720 / 2^30 = 7.844..., printed 7.84G; the second argument, 1, appears as the number.
    EXPECT_EQ(drive_row_text(drive, 1), "/dev/sda, 7.84G, 1, no access");
}

TEST_F(page_models, size_text_gives_the_free_space_only_when_it_is_known) {
    // The images' volumes are not mounted: their free space is unknown, not zero.
    const QString demo = QString::fromStdString(demo_);
    bool seen = false;
    for (const volume_item_s& volume : volume_list) {
        if (volume.volume_path == demo + "@1") {
            seen = true;
            EXPECT_FALSE(volume.free_known);
            // With free_known false only the total is shown.
            EXPECT_EQ(volume_size_text(volume), "34.00M");
        }
    }
    EXPECT_TRUE(seen);

    volume_item_s mounted;
    mounted.device_name = "/dev/sdz1";
    mounted.root_path = "/media/card";
    mounted.total_bytes = 4 << 20;
    mounted.free_bytes = 0;
    mounted.free_known = true;  // a full volume: its free space is known to be nothing
    // free_known with zero free bytes still gives the "free of" form, so a full volume differs
    // from one whose free space is unknown.
    EXPECT_EQ(volume_size_text(mounted), "0B free of 4.00M");
    mounted.free_bytes = 1 << 20;
    EXPECT_EQ(volume_size_text(mounted), "1024.00K free of 4.00M");
}

TEST(volume_title, label_or_local_disk_then_the_mount_point_without_its_last_separator) {
    load_language_file(QString(QUARNEL_SOURCE_DIR) + "/language.ini", "English", true);
    struct case_s {
        const char* label;
        const char* root;
        const char* title;
    };
    const case_s cases[] = {
        {"Data", "E:\\", "Data (E:)"},
        {"", "E:\\", "Local Disk (E:)"},
        {"Data", "C:\\mnt\\", "Data (C:\\mnt)"},
        {"", "/", "Local Disk (/)"},
        {"USB", "/media/usb", "USB (/media/usb)"},
        {"USB", "/media/usb/", "USB (/media/usb)"},
    };
    // The cases show one trailing separator dropped ("E:\\" gives "E:", "/media/usb/" gives
    // "/media/usb"), while "/" stays "/", and an empty label becomes "Local Disk".
    for (const case_s& c : cases) {
        volume_item_s item;
        item.label = c.label;
        item.root_path = c.root;
        EXPECT_EQ(volume_title(item), c.title) << c.root;
    }
}

TEST(model_rule_check, catches_a_model_that_breaks_the_rules) {
    // A list model that answers every role with a text, a size hint included: the tester
    // must complain.
    class broken_model_c : public QAbstractListModel {
    public:
        // 0 rows under any valid parent keeps it a flat list, so the test turns only on what
        // data() returns.
        int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : 2; }
        // Answers every role with a string, size hint included; model_rule_failures must report at
        // least one failure, proving it can fail.
        QVariant data(const QModelIndex&, int) const override { return QString("text"); }
    } broken;
    EXPECT_FALSE(model_rule_failures(&broken).isEmpty());
}

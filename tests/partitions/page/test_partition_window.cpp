/*
 * End-to-end tests of partition_window_c on real disk images built in a scratch folder by external
 * tools. Each test runs the page's search on an image and checks the buttons, captions and listed
 * finds. After Repair, it also checks the partition table that sfdisk reads back and the image
 * hashes. Searches end asynchronously, so the tests wait with QTest::qWaitFor. slow_disk_c keeps a
 * search running long enough to stop, restart, replace or leave it mid-way. box_answerer_c answers
 * the question and result boxes that Repair raises, and records their language keys in order.
 */
#include <gtest/gtest.h>

#include <QItemSelectionModel>
#include <QJsonArray>
#include <QListView>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "i18n/format_size.h"
#include "i18n/language_table.h"
#include "partitions/page/partition_model.h"
#include "partitions/page/partition_window.h"
#include "tests/i18n/i18n_test_state.h"
#include "tests/partitions/page/page_test_support.h"
#include "tests/partitions/partition_images.h"
#include "tests/support/fixture.h"

namespace fs = std::filesystem;

namespace {

// This is two minutes, because a search reads images of up to 140 MiB and may have been slowed by
// slow_disk_c before full_speed.
constexpr int wait_ms = 120000;

drive_item_s drive_of(const std::string& path) {
    drive_item_s drive;
    drive.name = QString::fromStdString(path);
    std::error_code error;
    // For a missing file, the error code is set and the size becomes (uintmax_t)-1. The
    // unreadable-disk test overwrites it.
    drive.size = fs::file_size(path, error);
    drive.geometry = disk_geometry_s{0, 0, 255, 63, 512};
    return drive;
}

QPushButton* button(partition_window_c& page, const char* name) {
    auto* found = page.findChild<QPushButton*>(QString::fromLatin1(name));
    // EXPECT rather than ASSERT lets the helper return a value. A missing button fails the test,
    // and null is returned.
    EXPECT_NE(found, nullptr) << name;
    return found;
}

QAbstractItemModel* list_model(partition_window_c& page) {
    return page.findChild<QListView*>(QStringLiteral("lv_volumes"))->model();
}

// The finds the page lists (its first row holds the column titles).
QList<partition_item_s> listed(partition_window_c& page) {
    QList<partition_item_s> finds;
    QAbstractItemModel* model = list_model(page);
    // Row 0 is the title row, so finds start at row 1.
    for (int row = 1; row < model->rowCount(); ++row) {
        finds << model->index(row, 0).data(Qt::UserRole).value<partition_item_s>();
    }
    return finds;
}

void click(QPushButton* target) {
    QTest::mouseClick(target, Qt::LeftButton);
}

// Waits until the search has ended and the page has taken its end in.
bool wait_for_end(partition_window_c& page) {
    QPushButton* stop = button(page, "btn_stop");
    // The button text is checked as well as searching(), so the wait lasts until the page has also
    // switched its button back for the end.
    return QTest::qWaitFor(
        [&] { return !page.searching() && stop->text() == language_text("btn_start"); }, wait_ms);
}

bool wait_for_finds(partition_window_c& page, int count) {
    // The test uses at least rather than exactly, because more finds may arrive while the search
    // runs.
    return QTest::qWaitFor([&] { return listed(page).size() >= count; }, wait_ms);
}

// Table entries as sfdisk reads them back: start sectors.
QList<int> table_starts(const std::string& image) {
    QList<int> starts;
    // A missing key yields an empty array, so an image with no table readable by sfdisk gives an
    // empty list.
    QJsonArray parts = sfdisk_table(image)["partitiontable"].toObject()["partitions"].toArray();
    for (const QJsonValue& part : parts) {
        starts << part.toObject()["start"].toInt();
    }
    return starts;
}

// Scratch images made by the real tools, and a state folder of our own for the backups.
class partition_page : public testing::Test {
protected:
    void SetUp() override {
        // The images need external tools. Without them the test is skipped with the returned
        // message.
        std::string missing = partition_image_tools_missing();
        if (!missing.empty()) {
            GTEST_SKIP() << missing;
        }
        dir_ = scratch_dir("page");
        state_ = dir_ + "/state";
        // XDG_STATE_HOME points into the scratch folder, so Repair's backups land in state_. There
        // the tests can look for them and TearDown can remove them.
        setenv("XDG_STATE_HOME", state_.c_str(), 1);
    }

    // The images are large; they stay only for a look at what failed.
    void TearDown() override {
        if (!dir_.empty() && !HasFailure()) {
            std::error_code error;
            fs::remove_all(dir_, error);
        }
    }

    // Three volumes and no table at 140 MiB; the first sector is all zeros.
    std::string make_disk(const std::string& name, const std::string& specs = kSpecs,
                          int size_mib = 140, bool with_table = false) {
        std::string path = dir_ + "/" + name;
        EXPECT_EQ(make_partition_image(path, size_mib, specs, with_table), 0);
        return path;
    }

    // Overwrites the first sector with bytes that hold no table.
    void wipe_first_sector(const std::string& path) {
        // Any non-table bytes would do here. The formula only keeps them the same from run to run.
        std::vector<uint8_t> garbage(512);
        for (size_t i = 0; i < garbage.size(); ++i) {
            garbage[i] = static_cast<uint8_t>(i * 7 + 3);
        }
        write_file_bytes(dir_ + "/garbage", garbage);
        // conv=notrunc overwrites the first 512 bytes in place and leaves the rest of the image
        // and its size unchanged.
        ASSERT_EQ(run_command("dd if=" + shell_quote(dir_ + "/garbage") +
                              " of=" + shell_quote(path) + " conv=notrunc status=none"),
                  0);
    }

    // Each spec is filesystem:start sector:size in MiB. These match the finds the tests expect at
    // sectors 63, 40000 and 200001.
    static constexpr const char* kSpecs = "ntfs:63:16 fat32:40000:40 ntfs:200001:30";
    std::string dir_, state_;
};

TEST_F(partition_page, button_texts_through_search_stop_restart_and_natural_end) {
    // Spanish, where the language text differs from the literal "Start".
    reset_language_state();
    ASSERT_EQ(load_language_file(QStringLiteral(QUARNEL_SOURCE_DIR "/language.ini"),
                                 QStringLiteral("Español"), true),
              0);
    // English is restored at scope end even when an ASSERT returns early, so later tests see the
    // language main loaded.
    struct english_again_s {
        ~english_again_s() {
            reset_language_state();
            load_language_file(QStringLiteral(QUARNEL_SOURCE_DIR "/language.ini"),
                               QStringLiteral("English"), true);
        }
    } english_again;

    const std::string disk = make_disk("disk.img");
    // The slow disk is declared before the page, so the page is destroyed first and stops its
    // search while the slow backend is still installed.
    slow_disk_c slow(disk);
    partition_window_c page;
    page.show();
    QPushButton* stop = button(page, "btn_stop");
    EXPECT_EQ(stop->text(), "Detener");
    EXPECT_EQ(stop->accessibleName(), "Detener");
    EXPECT_EQ(button(page, "btn_repair")->text(), "Reparar");
    EXPECT_TRUE(page.disk_caption().isEmpty());

    // Starting a search shows the disk's name and formatted size in the caption and sets the
    // status to the searching text.
    page.start_search(drive_of(disk));
    EXPECT_TRUE(page.searching());
    EXPECT_EQ(stop->text(), "Detener");
    EXPECT_EQ(page.status_caption(), language_text("partition_text1"));
    EXPECT_TRUE(page.disk_caption().contains(QString::fromStdString(disk)));
    EXPECT_TRUE(page.disk_caption().contains(format_size(fs::file_size(disk))));

    click(stop);  // stop: the page waits for the thread to end
    EXPECT_FALSE(page.searching());
    EXPECT_EQ(stop->text(), "Iniciar");
    QTest::qWait(50);  // the thread's end arrives queued and changes nothing
    EXPECT_EQ(stop->text(), "Iniciar");
    EXPECT_TRUE(page.status_caption().isEmpty());

    click(stop);  // restart: from the first sector, with an empty list
    EXPECT_TRUE(page.searching());
    EXPECT_EQ(stop->text(), "Detener");
    // Only the title row is left: the previous finds are cleared.
    EXPECT_EQ(list_model(page)->rowCount(), 1);

    click(stop);  // stop and restart at once: the first end arrives during the second search
    click(stop);
    QTest::qWait(50);
    EXPECT_TRUE(page.searching());
    EXPECT_EQ(stop->text(), "Detener");

    // From here reads run at full speed, so the search reaches its natural end.
    slow.full_speed();
    ASSERT_TRUE(wait_for_end(page));
    EXPECT_EQ(stop->text(), "Iniciar");  // a natural end shows the language text too
    QList<partition_item_s> finds = listed(page);
    // All three volumes are found, listed in disk order.
    ASSERT_EQ(finds.size(), 3);
    EXPECT_EQ(finds[0].start_sector, 63u);
    EXPECT_EQ(finds[1].start_sector, 40000u);
    EXPECT_EQ(finds[2].start_sector, 200001u);
    EXPECT_TRUE(page.status_caption().isEmpty());
}

TEST_F(partition_page, leaving_the_page_stops_the_search_and_keeps_one_model) {
    const std::string disk = make_disk("disk.img");
    slow_disk_c slow(disk);
    partition_window_c page;
    page.show();
    // The spy counts back_clicked emissions, which only the Back button should cause.
    QSignalSpy back(&page, &partition_window_c::back_clicked);

    page.start_search(drive_of(disk));
    ASSERT_TRUE(wait_for_finds(page, 1));
    EXPECT_TRUE(page.searching());
    click(button(page, "btn_repair"));  // does nothing while the search runs
    click(button(page, "btn_back"));
    EXPECT_EQ(back.count(), 1);

    page.hide();  // what the main window does when another page is shown
    EXPECT_FALSE(page.searching());
    EXPECT_EQ(button(page, "btn_stop")->text(), language_text("btn_start"));
    EXPECT_GE(listed(page).size(), 1);  // what was found stays listed

    // Each find and each start brought a new model; the old ones are gone.
    page.show();
    click(button(page, "btn_stop"));
    slow.full_speed();
    ASSERT_TRUE(wait_for_end(page));
    EXPECT_EQ(listed(page).size(), 3);
    // Exactly one model remains under the page and one selection model under the view, so the
    // replaced ones were deleted and not just left as children.
    EXPECT_EQ(page.findChildren<partition_model_c*>().size(), 1);
    auto* view = page.findChild<QListView*>(QStringLiteral("lv_volumes"));
    EXPECT_EQ(view->findChildren<QItemSelectionModel*>().size(), 1);
}

TEST_F(partition_page, a_page_destroyed_while_searching_stops_its_search) {
    const std::string disk = make_disk("disk.img");
    slow_disk_c slow(disk);
    auto page = std::make_unique<partition_window_c>();
    page->start_search(drive_of(disk));
    ASSERT_TRUE(wait_for_finds(*page, 1));
    EXPECT_TRUE(page->searching());
    page.reset();  // waits for the thread; a leak or a running thread would be reported
}

TEST_F(partition_page, second_search_on_another_disk_is_the_one_repaired) {
    const std::string first = make_disk("first.img");
    // The second image is 64 MiB with one 40 MiB FAT32 volume at sector 2048 and no table.
    const std::string second = make_disk("second.img", "fat32:2048:40", 64);
    // The first image is hashed so the test can show the repair never writes to the disk searched
    // first.
    const std::string first_before = file_sha256(first);
    // Only the first disk is slow, so its search is still running when the second starts.
    slow_disk_c slow(first);
    partition_window_c page;
    page.show();

    page.start_search(drive_of(first));
    ASSERT_TRUE(wait_for_finds(page, 1));
    ASSERT_TRUE(page.searching());
    page.start_search(drive_of(second));  // stops the first search before taking the disk
    EXPECT_TRUE(page.disk_caption().contains(QString::fromStdString(second)));
    EXPECT_FALSE(page.disk_caption().contains(QString::fromStdString(first)));
    ASSERT_TRUE(wait_for_end(page));
    QList<partition_item_s> finds = listed(page);
    ASSERT_EQ(finds.size(), 1);
    EXPECT_EQ(finds[0].start_sector, 2048u);

    // Yes answers the confirmation, and Ok closes the result box.
    box_answerer_c boxes({QMessageBox::Yes, QMessageBox::Ok});
    click(button(page, "btn_repair"));
    ASSERT_EQ(boxes.texts.size(), 2);
    EXPECT_EQ(boxes.keys, (QList<QByteArray>{"partition_query", "partition_finished"}));
    EXPECT_TRUE(boxes.texts[0].contains(QString::fromStdString(second)))
        << boxes.texts[0].toStdString();
    EXPECT_TRUE(boxes.texts[1].startsWith(language_text("partition_finished")))
        << boxes.texts[1].toStdString();
    EXPECT_EQ(table_starts(second), QList<int>{2048});
    EXPECT_EQ(file_sha256(first), first_before);
}

TEST_F(partition_page, repair_answered_no_writes_nothing) {
    // This image gets a real table, which is then wiped, so the search has something to restore.
    const std::string disk = make_disk("disk.img", kSpecs, 140, true);
    wipe_first_sector(disk);
    // The hash after wiping is the baseline: answering No must leave every byte as it is.
    const std::string before = file_sha256(disk);
    partition_window_c page;
    page.start_search(drive_of(disk));
    ASSERT_TRUE(wait_for_end(page));
    ASSERT_EQ(listed(page).size(), 3);

    box_answerer_c boxes({QMessageBox::No});
    click(button(page, "btn_repair"));
    ASSERT_EQ(boxes.texts.size(), 1);
    EXPECT_EQ(boxes.keys, (QList<QByteArray>{"partition_query"}));
    EXPECT_EQ(boxes.unexpected, 0);
    const QString& query = boxes.texts[0];
    EXPECT_TRUE(query.startsWith(language_text("partition_query"))) << query.toStdString();
    EXPECT_TRUE(query.contains(QString::fromStdString(disk))) << query.toStdString();
    EXPECT_TRUE(query.contains(format_size(fs::file_size(disk)))) << query.toStdString();
    EXPECT_EQ(file_sha256(disk), before);
    EXPECT_FALSE(fs::exists(state_));  // not even a backup
}

TEST_F(partition_page, repair_answered_yes_restores_a_wiped_table) {
    const std::string disk = make_disk("disk.img", kSpecs, 140, true);
    wipe_first_sector(disk);
    ASSERT_TRUE(table_starts(disk).isEmpty());
    // The repair must change nothing but the table, so the hash of the rest of the image must stay
    // the same.
    const std::string tail_before = tail_sha256(disk);
    partition_window_c page;
    page.start_search(drive_of(disk));
    ASSERT_TRUE(wait_for_end(page));

    box_answerer_c boxes({QMessageBox::Yes, QMessageBox::Ok});
    click(button(page, "btn_repair"));
    ASSERT_EQ(boxes.texts.size(), 2);
    EXPECT_EQ(boxes.keys, (QList<QByteArray>{"partition_query", "partition_finished"}));
    EXPECT_EQ(boxes.unexpected, 0);
    const QString& outcome = boxes.texts[1];
    EXPECT_TRUE(outcome.startsWith(language_text("partition_finished"))) << outcome.toStdString();
    EXPECT_TRUE(outcome.contains(QString::fromStdString(state_)))
        << outcome.toStdString();  // the backup
    // The restored entries have the same start sectors as the volumes originally made.
    EXPECT_EQ(table_starts(disk), (QList<int>{63, 40000, 200001}));
    EXPECT_EQ(tail_sha256(disk), tail_before);
}

TEST_F(partition_page, gpt_disk_is_refused_and_the_box_says_why) {
    const std::string disk = make_disk("disk.img", "fat32:40000:40");
    // The image is relabelled as GPT, with the same 40 MiB volume at sector 40000 (81920 sectors
    // of 512 bytes).
    ASSERT_EQ(run_command("printf 'label: gpt\\nstart=40000,size=81920\\n' | sfdisk -q " +
                          shell_quote(disk) + " >/dev/null 2>&1"),
              0);
    const std::string before = file_sha256(disk);
    partition_window_c page;
    page.start_search(drive_of(disk));
    ASSERT_TRUE(wait_for_end(page));
    // The search still finds the volume; the refusal comes only at Repair.
    ASSERT_EQ(listed(page).size(), 1);

    box_answerer_c boxes({QMessageBox::Yes, QMessageBox::Ok});
    click(button(page, "btn_repair"));
    ASSERT_EQ(boxes.texts.size(), 2);
    EXPECT_EQ(boxes.keys, (QList<QByteArray>{"partition_query", "partition_failed"}));
    const QString& outcome = boxes.texts[1];
    EXPECT_TRUE(outcome.startsWith(language_text("partition_failed"))) << outcome.toStdString();
    EXPECT_FALSE(outcome.contains(language_text("partition_finished"))) << outcome.toStdString();
    EXPECT_TRUE(outcome.contains("GPT")) << outcome.toStdString();
    EXPECT_EQ(file_sha256(disk), before);
}

TEST_F(partition_page, repair_after_a_stopped_search_asks_again) {
    const std::string disk = make_disk("disk.img");
    const std::string before = file_sha256(disk);
    slow_disk_c slow(disk);
    partition_window_c page;
    page.start_search(drive_of(disk));
    ASSERT_TRUE(wait_for_finds(page, 1));
    click(button(page, "btn_stop"));
    ASSERT_FALSE(page.searching());
    const QList<partition_item_s> finds = listed(page);

    {
        // Yes to the first question and No to the second one, about the incomplete search, so
        // nothing is written.
        box_answerer_c boxes({QMessageBox::Yes, QMessageBox::No});
        click(button(page, "btn_repair"));
        ASSERT_EQ(boxes.texts.size(), 2);
        EXPECT_EQ(boxes.keys, (QList<QByteArray>{"partition_query", "partition_incomplete_query"}));
        EXPECT_TRUE(boxes.texts[1].startsWith(language_text("partition_incomplete_query")))
            << boxes.texts[1].toStdString();
        EXPECT_TRUE(boxes.texts[1].contains(QString::fromStdString(disk)));
        EXPECT_EQ(file_sha256(disk), before);
    }
    {
        // Answering Yes twice goes through to a write that holds only the finds made before the
        // stop.
        box_answerer_c boxes({QMessageBox::Yes, QMessageBox::Yes, QMessageBox::Ok});
        click(button(page, "btn_repair"));
        ASSERT_EQ(boxes.texts.size(), 3);
        EXPECT_EQ(boxes.keys, (QList<QByteArray>{"partition_query", "partition_incomplete_query",
                                                 "partition_finished"}));
        EXPECT_TRUE(boxes.texts[2].startsWith(language_text("partition_finished")))
            << boxes.texts[2].toStdString();
        QList<int> starts;
        for (const partition_item_s& find : finds) {
            starts << static_cast<int>(find.start_sector);
        }
        EXPECT_EQ(table_starts(disk), starts);  // what was found before the stop, no more
    }
}

TEST_F(partition_page, a_disk_that_cannot_be_read_is_said_on_the_page) {
    const std::string missing = dir_ + "/gone.img";
    partition_window_c page;
    drive_item_s drive = drive_of(missing);
    // The file does not exist, so the size error value is replaced with 1 MiB to give the page a
    // normal size to show.
    drive.size = 1 << 20;
    page.start_search(drive);
    ASSERT_TRUE(wait_for_end(page));
    EXPECT_EQ(page.status_caption(), language_text("partition_unreadable"));
    EXPECT_TRUE(listed(page).isEmpty());

    // With nothing found, Repair still asks both questions, because the search did not complete.
    // It then reports failure.
    box_answerer_c boxes({QMessageBox::Yes, QMessageBox::Yes, QMessageBox::Ok});
    click(button(page, "btn_repair"));
    ASSERT_EQ(boxes.texts.size(), 3);
    EXPECT_EQ(boxes.keys, (QList<QByteArray>{"partition_query", "partition_incomplete_query",
                                             "partition_failed"}));
    EXPECT_TRUE(boxes.texts[1].startsWith(language_text("partition_incomplete_query")));
    EXPECT_TRUE(boxes.texts[2].startsWith(language_text("partition_failed")))
        << boxes.texts[2].toStdString();
    // The failed repair did not create the missing image.
    EXPECT_FALSE(fs::exists(missing));
}

}  // namespace

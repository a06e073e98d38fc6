// The main window's page flow under the offscreen platform: every slot with its guards,
// before and after start-up, with and without a running scan, the title-bar actions, the
// language menu, closing and the help entry. The window's scan and load seams are answered
// by the test and recorded; a recovery runs through the real results page at index 4.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QAction>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include "app/init.h"
#include "app/main_window.h"
#include "app/startup_ready.h"
#include "discovery/drive_item.h"
#include "discovery/volume_item.h"
#include "i18n/language_table.h"
#include "i18n/settings.h"
#include "pages/drive_window.h"
#include "pages/home_window.h"
#include "pages/volume_window.h"
#include "partitions/page/partition_window.h"
#include "platform/platform_backend.h"
#include "results/models/tree_model.h"
#include "results/recovery_window.h"
#include "results/scan_running.h"
#include "tests/support/box_answerer.h"
#include "tests/support/fixture.h"
#include "tests/support/frozen_target.h"
#include "tests/support/qt_print.h"

namespace {

// The window with the results page's seams answered by the test: no engine runs.
class test_window_c : public main_window_c {
public:
    // 0 counts as a started scan and sets scan_running, as a real start would; any other value
    // counts as a scan that did not start.
    int scan_answer = 0;
    // -1 by default: no saved scan was loaded, so the window stays on the home page.
    int load_answer = -1;
    // One entry per call to start_scan, in order, so tests can read which volume was scanned and
    // whether it was a deep scan.
    QList<QPair<QString, bool>> scans;  // volume path, deep
    int loads = 0;
    int scan_stops = 0;

    using main_window_c::top_bar_may_leave;
    void press_quick_scan() { on_click_quick_scan(); }
    void press_disks() { on_click_disks(); }
    void press_deep_scan() { on_click_deep_scan(); }

protected:
    int start_scan(const volume_item_s& volume, bool deep) override {
        scans.append({volume.volume_path, deep});
        if (scan_answer == 0) {
            scan_running = 1;
        }
        return scan_answer;
    }
    int load_saved_scan() override {
        ++loads;
        return load_answer;
    }
    // Counts each call and clears the flag, standing in for waiting on a real scan to end.
    void stop_scan_and_wait() override {
        ++scan_stops;
        scan_running = 0;
    }
};

class main_window : public ::testing::Test {
protected:
    // Every test runs in its own scratch folder with its own config folder, English texts loaded
    // from the source tree, the global flags cleared and the demo image added before the window is
    // built.
    void SetUp() override {
        dir_ = scratch_dir("main-window");
        previous_dir_ = QDir::currentPath();
        QDir::setCurrent(QString::fromStdString(dir_));
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(dir_ + "/config"));
        load_settings();
        load_language_file(QString(QUARNEL_SOURCE_DIR) + "/language.ini", "English", true);
        startup_ready = 0;
        scan_running = 0;
        clear_images();
        demo_ = dir_ + "/demo.img";
        ASSERT_EQ(run_command("gzip -dc " +
                              shell_quote(std::string(QUARNEL_SOURCE_DIR) + "/demo/demo.img.gz") +
                              " > " + shell_quote(demo_)),
                  0);
        // The canonical path is stored because volume and drive rows are matched against it by
        // prefix.
        demo_ = QDir(QString::fromStdString(demo_)).canonicalPath().toStdString();
        ASSERT_EQ(add_image(demo_), 0);
        window_ = std::make_unique<test_window_c>();
        window_->show();
    }
    void TearDown() override {
        // The window is destroyed before the globals and the image list it may use are reset.
        window_.reset();
        scan_running = 0;
        startup_ready = 0;
        clear_images();
        QDir::setCurrent(previous_dir_);
    }

    // Runs the start-up worker as main() does and waits for the window to get the lists.
    void start_up() {
        // Connected as main() connects it. The signal is emitted on the worker thread, so
        // on_init_finished reaches the window as a queued call.
        init_c init;
        QObject::connect(&init, &init_c::init_finished, window_.get(),
                         &main_window_c::on_init_finished);
        QSignalSpy finished(&init, &init_c::init_finished);
        init.start();
        ASSERT_TRUE(finished.wait(60000));
        init.wait();
        // Delivers the queued call, so the pages have their lists before the test goes on.
        QApplication::processEvents();
        ASSERT_EQ(startup_ready, 1);
    }

    // Makes the row of `view` whose text starts with `prefix` the current one.
    void choose(QListView* view, const QString& prefix) {
        // Picks the first row whose text starts with the prefix; if none matches, the current test
        // fails.
        for (int row = 0; row < view->model()->rowCount(); ++row) {
            if (view->model()->index(row, 0).data().toString().startsWith(prefix)) {
                view->setCurrentIndex(view->model()->index(row, 0));
                return;
            }
        }
        FAIL() << "no row " << prefix.toStdString();
    }

    std::string dir_, demo_;
    QString previous_dir_;
    std::unique_ptr<test_window_c> window_;
};

}  // namespace

TEST_F(main_window, is_the_design_s_frame_with_the_home_page_on_top) {
    EXPECT_EQ(window_->objectName(), "MainForm");
    EXPECT_EQ(window_->size(), QSize(800, 600));
    EXPECT_EQ(window_->minimumSize(), QSize(800, 600));
    EXPECT_EQ(window_->windowTitle(), "Ostrevia");
    EXPECT_EQ(window_->current_page(), page_home);
    EXPECT_TRUE(window_->home_page()->isVisible());
    EXPECT_FALSE(window_->volume_page()->isVisible());
    EXPECT_FALSE(window_->drive_page()->isVisible());
    EXPECT_FALSE(window_->deep_scan_mode);
}

// Each of the five ways off the home page is refused before start-up with the same box, owned by
// the window. After start-up, start opens the volume page and no further box appears.
TEST_F(main_window, nothing_leaves_the_home_page_before_start_up_is_done) {
    box_answerer_c answerer;
    QTest::mouseClick(window_->home_page()->btn_start, Qt::LeftButton);
    QTest::mouseClick(window_->home_page()->btn_resume, Qt::LeftButton);
    window_->press_quick_scan();
    window_->press_disks();
    window_->press_deep_scan();
    // Five copies of the same key, one for each refused action.
    EXPECT_EQ(answerer.keys(), QStringList(5, "startup_warning"));
    for (const shown_box_s& box : answerer.boxes) {
        EXPECT_EQ(box.title, "Quarnel");
        EXPECT_EQ(box.parent, window_.get());
        EXPECT_EQ(box.buttons, QMessageBox::Ok);
        EXPECT_EQ(box.text, language_text("startup_warning"));
    }
    EXPECT_EQ(window_->current_page(), page_home);
    EXPECT_EQ(window_->loads, 0);
    EXPECT_FALSE(window_->deep_scan_mode);

    start_up();
    QTest::mouseClick(window_->home_page()->btn_start, Qt::LeftButton);
    EXPECT_EQ(window_->current_page(), page_volumes);
    EXPECT_TRUE(window_->volume_page()->isVisible());
    EXPECT_FALSE(window_->home_page()->isVisible());
    EXPECT_EQ(answerer.boxes.size(), 5);
}

TEST_F(main_window, start_up_hands_both_lists_to_their_pages) {
    start_up();
    QListView* volumes = window_->volume_page()->lv_volumes;
    ASSERT_NE(volumes->model(), nullptr);
    EXPECT_EQ(volumes->model()->rowCount(), volume_list.size());
    EXPECT_FALSE(volumes->currentIndex().isValid());
    QListView* drives = window_->drive_page()->lv_drives;
    ASSERT_NE(drives->model(), nullptr);
    EXPECT_EQ(drives->model()->rowCount(), drive_list.size());
    // Row 0 is the header, so the first real disk is row 1.
    EXPECT_EQ(drives->currentIndex().row(), 1);  // the first disk is chosen
}

// With load_answer at -1 the load is tried once but the page stays; with 0 the results page shows.
TEST_F(main_window, resume_shows_the_results_only_when_a_saved_scan_was_loaded) {
    start_up();
    QTest::mouseClick(window_->home_page()->btn_resume, Qt::LeftButton);
    EXPECT_EQ(window_->loads, 1);
    EXPECT_EQ(window_->current_page(), page_home);
    window_->load_answer = 0;
    QTest::mouseClick(window_->home_page()->btn_resume, Qt::LeftButton);
    EXPECT_EQ(window_->current_page(), page_results);
    EXPECT_TRUE(window_->results_page()->isVisible());
}

TEST_F(main_window, volume_scan_refuses_no_choice_the_header_and_unreadable_volumes) {
    start_up();
    window_->show_page(page_volumes);
    volume_window_c* page = window_->volume_page();
    box_answerer_c answerer;

    // The box for no choice is owned by the volume page.
    QTest::mouseClick(page->btn_scan, Qt::LeftButton);  // nothing chosen: the page says so
    ASSERT_EQ(answerer.keys(), QStringList{"scan_nosel_warning"});
    EXPECT_EQ(answerer.boxes[0].parent, page);

    page->lv_volumes->setCurrentIndex(page->lv_volumes->model()->index(0, 0));
    // Row 0 is the header. Its box has no parent and a different title from the no-choice box.
    QTest::mouseClick(page->btn_scan, Qt::LeftButton);  // the header row
    ASSERT_EQ(answerer.boxes.size(), 2);
    EXPECT_EQ(answerer.boxes[1].key, "main_warning2");
    EXPECT_EQ(answerer.boxes[1].title, "Ostrevia");
    EXPECT_EQ(answerer.boxes[1].parent, nullptr);
    EXPECT_TRUE(window_->scans.isEmpty());
    EXPECT_EQ(window_->current_page(), page_volumes);

    // An unreadable volume is added by hand to check the rights warning, which names the pkexec
    // command.
    volume_item_s locked;
    locked.device_name = locked.volume_path = locked.root_path = "/dev/sdz1";
    locked.readable = false;
    QList<volume_item_s> list = volume_list;
    list.append(locked);
    page->set_list(list);
    choose(page->lv_volumes, "/dev/sdz1");
    QTest::mouseClick(page->btn_scan, Qt::LeftButton);
    ASSERT_EQ(answerer.boxes.size(), 3);
    EXPECT_EQ(answerer.boxes[2].key, "no_rights_warning");
    EXPECT_TRUE(answerer.boxes[2].text.contains("pkexec quarnel"));
    EXPECT_TRUE(window_->scans.isEmpty());
}

TEST_F(main_window, a_scan_that_does_not_start_leaves_the_volume_page_on_screen) {
    start_up();
    window_->show_page(page_volumes);
    volume_window_c* page = window_->volume_page();
    choose(page->lv_volumes, QString::fromStdString(demo_) + "@1");
    // With -1 the scan is tried but counts as not started, so the page stays.
    window_->scan_answer = -1;
    QTest::mouseClick(page->btn_scan, Qt::LeftButton);
    ASSERT_EQ(window_->scans.size(), 1);
    EXPECT_EQ(window_->scans[0].first.toStdString(), demo_ + "@1");
    EXPECT_EQ(window_->current_page(), page_volumes);

    window_->scan_answer = 0;
    // Emitting the page's signal directly takes the same path as the button.
    emit page->start_scan();  // a double-click
    EXPECT_EQ(window_->scans.size(), 2);
    EXPECT_EQ(window_->current_page(), page_results);
}

// The deep flag is set by top button 3 and cleared by the quick-scan button. It then decides how a
// later scan from the volume page runs, even one reached through home and start.
TEST_F(main_window, deep_scan_mode_follows_the_last_top_button) {
    start_up();
    box_answerer_c answerer;
    window_->press_deep_scan();
    EXPECT_TRUE(window_->deep_scan_mode);
    EXPECT_EQ(window_->current_page(), page_volumes);
    window_->on_click_volume_back();
    QTest::mouseClick(window_->home_page()->btn_start, Qt::LeftButton);
    choose(window_->volume_page()->lv_volumes, QString::fromStdString(demo_) + "@2");
    QTest::mouseClick(window_->volume_page()->btn_scan, Qt::LeftButton);
    ASSERT_EQ(window_->scans.size(), 1);
    EXPECT_TRUE(window_->scans[0].second) << "start -> scan after top button 3 is a deep scan";
    EXPECT_EQ(window_->current_page(), page_results);
    // Cleared by hand because the stub set it; otherwise the next top button would ask about a
    // running scan.
    scan_running = 0;

    window_->press_disks();  // leaves the mode alone
    EXPECT_EQ(window_->current_page(), page_drives);
    EXPECT_TRUE(window_->deep_scan_mode);
    window_->press_quick_scan();
    EXPECT_FALSE(window_->deep_scan_mode);
    EXPECT_EQ(window_->current_page(), page_volumes);
    choose(window_->volume_page()->lv_volumes, QString::fromStdString(demo_) + "@2");
    QTest::mouseClick(window_->volume_page()->btn_scan, Qt::LeftButton);
    ASSERT_EQ(window_->scans.size(), 2);
    EXPECT_FALSE(window_->scans[1].second);
    EXPECT_TRUE(answerer.boxes.isEmpty());
}

// With a scan running, a top button asks Yes/No first. No keeps the results page and the scan, and
// Yes moves on.
TEST_F(main_window, top_buttons_ask_before_abandoning_a_running_scan) {
    start_up();
    window_->show_page(page_results);
    scan_running = 1;
    box_answerer_c answerer(QMessageBox::No);
    window_->press_disks();
    ASSERT_EQ(answerer.keys(), QStringList{"back_warning"});
    EXPECT_EQ(answerer.boxes[0].buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(window_->current_page(), page_results);
    EXPECT_EQ(scan_running, 1);

    answerer.set_answer(QMessageBox::Yes);
    window_->press_disks();
    EXPECT_EQ(answerer.boxes.size(), 2);
    EXPECT_EQ(window_->current_page(), page_drives);
}

TEST_F(main_window, back_from_the_results_asks_while_a_scan_runs) {
    start_up();
    window_->show_page(page_results);
    box_answerer_c answerer(QMessageBox::No);
    window_->on_click_recovery_back();  // no scan: no question
    EXPECT_TRUE(answerer.boxes.isEmpty());
    EXPECT_EQ(window_->current_page(), page_volumes);

    window_->show_page(page_results);
    scan_running = 1;
    window_->on_click_recovery_back();
    EXPECT_EQ(answerer.keys(), QStringList{"back_warning"});
    EXPECT_EQ(window_->current_page(), page_results);
    answerer.set_answer(QMessageBox::Yes);
    window_->on_click_recovery_back();
    EXPECT_EQ(window_->current_page(), page_volumes);
}

// Starting a partition search on a disk opens the partition page. Leaving that page by Back or by
// a top button ends any running search before the page changes.
TEST_F(main_window, disk_scan_hands_the_chosen_disk_to_the_partition_search) {
    // A large empty image keeps the search busy while the page is left.
    const std::string big = dir_ + "/big.img";
    // A sparse 16 GiB file: there is nothing in it to find, but enough to keep the search running
    // while the page is left.
    ASSERT_EQ(run_command("truncate -s 16G " + shell_quote(big)), 0);
    ASSERT_EQ(add_image(big), 0);
    start_up();
    QTest::mouseClick(window_->home_page()->btn_start, Qt::LeftButton);
    window_->press_disks();
    drive_window_c* page = window_->drive_page();
    partition_window_c* search = window_->partition_page();
    box_answerer_c answerer;

    // Drive rows begin with the path followed by a comma, so this prefix picks one exact disk.
    choose(page->lv_drives, QString::fromStdString(demo_) + ",");
    QTest::mouseClick(page->btn_scan, Qt::LeftButton);
    EXPECT_EQ(window_->current_page(), page_partitions);
    EXPECT_TRUE(search->isVisible());
    EXPECT_TRUE(search->disk_caption().contains(QString::fromStdString(demo_)))
        << search->disk_caption().toStdString();

    window_->on_click_partition_back();  // to the volume page, not the disk page
    EXPECT_EQ(window_->current_page(), page_volumes);
    EXPECT_FALSE(search->searching());

    // Every way off the page ends a running search, and waits for it: Back, a top button.
    for (int way = 0; way < 2; ++way) {
        window_->press_disks();
        choose(page->lv_drives, QString::fromStdString(big) + ",");
        QTest::mouseClick(page->btn_scan, Qt::LeftButton);
        ASSERT_EQ(window_->current_page(), page_partitions);
        EXPECT_TRUE(search->disk_caption().contains(QString::fromStdString(big)));
        if (way == 0) {
            window_->on_click_partition_back();
        } else {
            window_->press_quick_scan();
        }
        EXPECT_EQ(window_->current_page(), page_volumes);
        EXPECT_FALSE(search->searching()) << "way " << way;
    }

    window_->press_disks();
    page->lv_drives->setCurrentIndex(page->lv_drives->model()->index(0, 0));
    QTest::mouseClick(page->btn_scan, Qt::LeftButton);  // the header row
    QTest::mouseClick(page->btn_refresh, Qt::LeftButton);
    QTest::mouseClick(page->btn_scan, Qt::LeftButton);  // no disk chosen after a refresh
    // The header row and the empty choice after a refresh both give main_warning1 and stay on the
    // disks page.
    ASSERT_EQ(answerer.keys(), (QStringList{"main_warning1", "main_warning1"}));
    EXPECT_EQ(answerer.boxes[0].title, "Ostrevia");
    EXPECT_EQ(answerer.boxes[0].parent, nullptr);
    EXPECT_EQ(window_->current_page(), page_drives);

    drive_item_s locked;
    locked.name = "/dev/sdz";
    // A 1 GiB disk (1 << 30 bytes) that cannot be read.
    locked.size = 1 << 30;
    locked.geometry = disk_geometry_s{};
    locked.readable = false;
    // An empty header entry followed by the unreadable disk; the scan is refused with the rights
    // warning.
    page->set_list({drive_item_s{}, locked});
    QTest::mouseClick(page->btn_scan, Qt::LeftButton);
    EXPECT_EQ(answerer.boxes.size(), 3);
    EXPECT_EQ(answerer.boxes.back().key, "no_rights_warning");
    EXPECT_EQ(window_->current_page(), page_drives);

    QTest::mouseClick(page->btn_back, Qt::LeftButton);
    EXPECT_EQ(window_->current_page(), page_home);
}

// Closing the window also ends a running partition search before the window is gone.
TEST_F(main_window, closing_while_a_partition_search_runs_ends_it_first) {
    const std::string big = dir_ + "/big.img";
    ASSERT_EQ(run_command("truncate -s 16G " + shell_quote(big)), 0);
    ASSERT_EQ(add_image(big), 0);
    start_up();
    window_->press_disks();
    choose(window_->drive_page()->lv_drives, QString::fromStdString(big) + ",");
    QTest::mouseClick(window_->drive_page()->btn_scan, Qt::LeftButton);
    ASSERT_EQ(window_->current_page(), page_partitions);
    window_->on_click_close();
    EXPECT_FALSE(window_->isVisible());
    EXPECT_FALSE(window_->partition_page()->searching());
}

TEST_F(main_window, volume_back_and_refresh) {
    start_up();
    window_->show_page(page_volumes);
    volume_window_c* page = window_->volume_page();
    choose(page->lv_volumes, QString::fromStdString(demo_) + "@1");
    QTest::mouseClick(page->btn_refresh, Qt::LeftButton);
    // A refresh reloads the list and drops the current choice.
    EXPECT_FALSE(page->lv_volumes->currentIndex().isValid());
    EXPECT_EQ(page->lv_volumes->model()->rowCount(), volume_list.size());
    QTest::mouseClick(page->btn_back, Qt::LeftButton);
    EXPECT_EQ(window_->current_page(), page_home);
}

// While a scan runs, closing asks first. No keeps the window and the scan, and Yes stops the scan
// through stop_scan_and_wait once before the window hides.
TEST_F(main_window, closing_during_a_scan_asks_and_stops_the_scan_before_it_closes) {
    start_up();
    scan_running = 1;
    box_answerer_c answerer(QMessageBox::No);
    window_->on_click_close();
    EXPECT_EQ(answerer.keys(), QStringList{"quit_warning"});
    EXPECT_TRUE(window_->isVisible());
    EXPECT_EQ(window_->scan_stops, 0);
    EXPECT_EQ(scan_running, 1);

    // close() takes the same path as the window system's close request, so it is refused the same
    // way.
    window_->close();  // the window system's close asks the same
    EXPECT_EQ(answerer.boxes.size(), 2);
    EXPECT_TRUE(window_->isVisible());

    answerer.set_answer(QMessageBox::Yes);
    window_->on_click_close();
    EXPECT_EQ(answerer.boxes.size(), 3);
    EXPECT_FALSE(window_->isVisible());
    EXPECT_EQ(window_->scan_stops, 1);
    EXPECT_EQ(scan_running, 0);
}

// Needs a target that holds its writes, so the export stays busy for as long as the test wants.
TEST_F(main_window, leaving_or_closing_while_files_are_recovered_asks_and_waits) {
    frozen_target_c target(scratch_dir("frozen-export"));
    if (!target.frozen()) {
        GTEST_SKIP() << "needs root, mkfs.ext4 and fsfreeze for a target that holds its writes";
    }
    start_up();
    auto* page = window_->findChild<recovery_window_c*>();
    ASSERT_NE(page, nullptr);
    // A real scan of the demo image's FAT volume, through the page itself (the window's own
    // scan seam is answered by this test's window).
    volume_item_s volume;
    // rfind(x, 0) == 0 tests whether the name starts with x; this picks partition 1 of the demo
    // image.
    for (const volume_probe_s& v : list_volumes()) {
        if (v.device_name.rfind(demo_ + "@", 0) == 0 && v.partition_number == 1) {
            volume = volume_item_from_probe(v);
        }
    }
    ASSERT_FALSE(volume.volume_path.isEmpty());
    // The page's own scan is used because the window's start_scan here is the test stub.
    ASSERT_EQ(page->scan_volume(volume, false), 0);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return scan_running == 0 && !page->current_engine()->isRunning(); }, 120000));
    window_->show_page(page_results);

    // Everything found goes to the frozen target: the export waits on its first file.
    QTimer folder_answer;
    folder_answer.setInterval(5);
    QObject::connect(&folder_answer, &QTimer::timeout, [&] {
        if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
            dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))
                ->setText(QString::fromStdString(target.point()));
            static_cast<QDialog*>(dialog)->accept();
        }
    });
    folder_answer.start();
    page->recover_folder(page->tree_model()->index(0, 0));
    ASSERT_TRUE(page->exporting());
    // On any exit, including a failed assertion, the target is thawed and the test waits for the
    // export to end, so no export outlives the test.
    const auto let_go = qScopeGuard([&] {
        target.thaw();
        (void)QTest::qWaitFor([&] { return !page->exporting(); }, 120000);
    });

    // No: Back, a top button and closing all leave the export and the page as they are.
    box_answerer_c answerer(QMessageBox::No);
    window_->on_click_recovery_back();
    window_->press_disks();
    window_->on_click_close();
    window_->close();  // the window system's close asks the same
    // Four ways off the page, four questions, and each No left the export running.
    EXPECT_EQ(answerer.keys(), QStringList(4, QStringLiteral("recovery_busy_query")));
    EXPECT_EQ(window_->current_page(), page_results);
    EXPECT_TRUE(window_->isVisible());
    EXPECT_TRUE(page->exporting());

    // Yes on closing: the export is stopped and waited for, then the window closes. The
    // target is let go as the user answers (a slow disk catching up).
    answerer.set_answer(QMessageBox::Yes);
    // Runs as the Yes is given, so the stopped export can finish its blocked write instead of
    // waiting forever.
    answerer.before_answer = [&](const shown_box_s& box) {
        if (box.key == "recovery_busy_query") {
            target.thaw();
        }
    };
    QSignalSpy reported(page, &recovery_window_c::export_reported);
    window_->on_click_close();
    // Five boxes so far; the sixth is the export's own report, which comes after the window has
    // closed.
    EXPECT_EQ(answerer.keys().size(), 5);
    EXPECT_FALSE(page->exporting());
    EXPECT_FALSE(window_->isVisible());
    // The stopped export still reports what it wrote (answered here, not left open).
    EXPECT_TRUE(reported.count() == 1 || reported.wait(120000));
    EXPECT_EQ(answerer.keys().size(), 6);
}

TEST_F(main_window, closing_without_a_scan_asks_nothing) {
    box_answerer_c answerer;
    window_->on_click_close();
    EXPECT_FALSE(window_->isVisible());
    EXPECT_TRUE(answerer.boxes.isEmpty());
}

TEST_F(main_window, choosing_a_language_saves_it_for_the_next_start) {
    ASSERT_NE(window_->title_menu(), nullptr);
    QMenu* languages = nullptr;
    // The language menu is the title menu's one entry that has a submenu.
    for (QAction* action : window_->title_menu()->actions()) {
        if (action->menu()) {
            languages = action->menu();
            EXPECT_EQ(action->text(), "Language");
        }
    }
    ASSERT_NE(languages, nullptr);
    auto entry = [&](const QString& name) -> QAction* {
        for (QAction* action : languages->actions()) {
            if (action->text() == name) {
                return action;
            }
        }
        return nullptr;
    };
    ASSERT_NE(entry("English"), nullptr);
    ASSERT_NE(entry("Deutsch"), nullptr);
    box_answerer_c answerer;

    // Choosing the language already in use changes nothing and asks nothing.
    entry("English")->trigger();  // the current language: nothing
    EXPECT_TRUE(answerer.boxes.isEmpty());
    EXPECT_EQ(current_language, "English");

    entry("Deutsch")->trigger();
    EXPECT_EQ(answerer.keys(), QStringList{"language_warning"});
    EXPECT_EQ(answerer.boxes[0].text,
              "The new language will be used the next time you start Quarnel.");
    EXPECT_EQ(current_language, "Deutsch");
    EXPECT_EQ(language_list.at(language_index), "Deutsch");
    // The choice is written to the settings file in use, to be read at the next start.
    QSettings saved(settings_file_in_use(), QSettings::IniFormat);
    EXPECT_EQ(saved.value("language").toString(), "Deutsch");
    // Texts already shown keep the old language until the next start.
    EXPECT_EQ(window_->volume_page()->btn_scan->text(), "Scan") << "texts change at next start";
}

namespace {

// Collects every URL handed to it instead of opening it. open must be a slot, because
// setUrlHandler calls it by name.
class url_catcher_c : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls << url; }
};

}  // namespace

TEST_F(main_window, help_opens_the_installed_manual_or_the_readme) {
    url_catcher_c catcher;
    // File URLs go to the catcher, so no viewer is actually started.
    QDesktopServices::setUrlHandler("file", &catcher, "open");
    window_->on_click_help();
    // Removed before the first assertion, so a failure cannot leave the handler set.
    QDesktopServices::unsetUrlHandler("file");
    ASSERT_EQ(catcher.urls.size(), 1);
    const QUrl url = catcher.urls[0];
    EXPECT_TRUE(url.isLocalFile());
    EXPECT_TRUE(url.fileName() == "manual.html" || url.fileName() == "README.md")
        << url.toString().toStdString();
    // Whichever document was chosen, it exists on disk.
    EXPECT_TRUE(QFileInfo::exists(url.toLocalFile()));
}

#include "main_window_test.moc"

// The home, volume and disk pages under the offscreen platform: positions, texts, signals,
// the chosen rows, and what the delegates paint.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "discovery/drive_item.h"
#include "discovery/volume_item.h"
#include "i18n/language_table.h"
#include "pages/drive_window.h"
#include "pages/home_window.h"
#include "pages/list_layout.h"
#include "pages/volume_window.h"
#include "platform/platform_backend.h"
#include "tests/support/box_answerer.h"
#include "tests/support/fixture.h"
#include "tests/support/qt_print.h"

namespace {

void use_language(const char* name) {
    // Loads English and then the named language from the same file, in that order.
    load_language_file(QString(QUARNEL_SOURCE_DIR) + "/language.ini", "English", false);
    load_language_file(QString(QUARNEL_SOURCE_DIR) + "/language.ini", QString::fromUtf8(name),
                       true);
}

std::string demo_image() {
    std::string path = scratch_dir("pages") + "/demo.img";
    EXPECT_EQ(run_command("gzip -dc " +
                          shell_quote(std::string(QUARNEL_SOURCE_DIR) + "/demo/demo.img.gz") +
                          " > " + shell_quote(path)),
              0);
    // Returns the canonical path so it matches the path at the start of the list rows.
    return QDir(QString::fromStdString(path)).canonicalPath().toStdString();
}

// The row of `view` whose plain text starts with `prefix`, or -1.
int row_starting_with(QListView* view, const QString& prefix) {
    // Searches column 0's display text; since row 0 is the header, callers ASSERT a result above
    // 0.
    for (int row = 0; row < view->model()->rowCount(); ++row) {
        if (view->model()->index(row, 0).data().toString().startsWith(prefix)) {
            return row;
        }
    }
    return -1;
}

QImage grab_of(QWidget* widget) {
    // RGB32 gives opaque colours, so pixelColor can be compared exactly with the QColors the tests
    // expect.
    return widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Whether any pixel of `area` in `image` has exactly `colour`.
bool has_colour(const QImage& image, const QRect& area, QColor colour) {
    // QRect's right() and bottom() are inclusive, hence <=; returns at the first match.
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (image.pixelColor(x, y) == colour) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace

TEST(home_page, buttons_sit_at_55_percent_from_the_bottom) {
    EXPECT_EQ(home_button_y(492, 106), 115);  // 492 - (270.6 + 106) = 115.4
    // 492 - 60 - 188 = 244, the form checked again after the resize below.
    EXPECT_EQ(home_label_y(492, 188), 244);
    EXPECT_EQ(home_text_y(492, 1) - home_text_y(492, 0), 50);
    EXPECT_EQ(home_text_y(492, 2) - home_text_y(492, 1), 50);
    // Lines of text are 50 pixels apart.
    EXPECT_EQ(home_text_y(600, 0), 410);

    use_language("English");
    home_window_c page;
    page.resize(676, 492);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    EXPECT_EQ(page.btn_start->geometry(), QRect(40, 115, 330, 106));
    EXPECT_EQ(page.btn_resume->geometry(), QRect(425, 115, 323, 106));
    EXPECT_FALSE(page.lbl_wenzi->isVisible());
    page.resize(760, 600);
    // Lets the resize reach the page so the widgets move: 600 - (0.55 * 600 + 106) = 164.
    QApplication::processEvents();
    EXPECT_EQ(page.btn_start->pos(), QPoint(40, home_button_y(600, 106)));
    EXPECT_EQ(page.lbl_wenzi->y(), 600 - 60 - 188);
    // The label stays hidden after the move.
    EXPECT_FALSE(page.lbl_wenzi->isVisible());
}

TEST(home_page, buttons_show_the_pictures_of_the_current_language_and_signal) {
    use_language("English");
    {
        home_window_c page;
        EXPECT_TRUE(page.btn_start->styleSheet().contains(
            "url(:/images/multilang/en/btn_start_scan1.png)"));
        EXPECT_EQ(page.btn_start->accessibleName(), "Start a new scan");
        // Each click must emit its own signal exactly once.
        QSignalSpy start(&page, &home_window_c::start_clicked);
        QSignalSpy resume(&page, &home_window_c::resume_clicked);
        page.show();
        QTest::mouseClick(page.btn_start, Qt::LeftButton);
        QTest::mouseClick(page.btn_resume, Qt::LeftButton);
        EXPECT_EQ(start.count(), 1);
        EXPECT_EQ(resume.count(), 1);
    }
    use_language("Deutsch");
    // Built after the switch, this page takes the German pictures and accessible name, so a page
    // reads the language when it is built.
    home_window_c page;
    EXPECT_TRUE(page.btn_start->styleSheet().contains(
        "QPushButton:hover{ border-image: url(:/images/multilang/de/btn_start_scan2.png);}"));
    EXPECT_TRUE(page.btn_resume->styleSheet().contains(
        "url(:/images/multilang/de/btn_resume_recovery3.png)"));
    EXPECT_EQ(page.btn_resume->accessibleName(), "Gespeicherten Scan öffnen");
    // English is restored for the tests that follow.
    use_language("English");
}

TEST(list_layout, volume_row_positions_and_usage_bar) {
    const volume_row_layout_s l = volume_row_layout(700, 30);
    // 700 * 0.32 = 224 and 700 * 0.85 = 595; the y values are the row top plus 20 for text and
    // plus 5 for the icon and the bar frame.
    EXPECT_EQ(l.first_line_x, 224);
    EXPECT_EQ(l.second_line_x, 595);
    EXPECT_EQ(l.header_size, QPoint(389, 50));
    EXPECT_EQ(l.header_file_system, QPoint(610, 50));
    EXPECT_EQ(l.icon, QPoint(20, 35));
    EXPECT_EQ(l.title, QPoint(45, 50));
    EXPECT_EQ(l.bar_frame, QRect(234, 35, 201, 20));  // b = 700 * 0.53 - 170 = 201
    EXPECT_EQ(l.size_text, QPoint(445, 50));
    EXPECT_EQ(l.file_system, QPoint(615, 50));

    struct case_s {
        uint64_t free, total;
        int width;  // of the filled part
        bool red;
    };
    // Width is (1 - free / total) * 201 - 2, truncated: 50 % gives 98.5, so 98; 21 % gives 156.79,
    // so 156; 0 % gives 199. Red holds up to a fifth free: 20 is red, 21 is not.
    const case_s cases[] = {
        {10, 100, 178, true},  // (1 - 0.1) * 201 - 2 = 178.9: about 90 % of the frame
        {50, 100, 98, false},  // half
        {20, 100, 158, true},  // a fifth free is still red
        {21, 100, 156, false}, {0, 100, 199, true},  // full
        {100, 100, -2, false},                       // empty: nothing visible
    };
    for (const case_s& c : cases) {
        const QRect fill = volume_usage_fill(700, 30, c.free, c.total, 14);
        // The fill sits one pixel inside the frame at (234, 35).
        EXPECT_EQ(fill, QRect(235, 36, c.width, 15)) << c.free << "/" << c.total;
        EXPECT_EQ(volume_usage_is_low(c.free, c.total), c.red) << c.free << "/" << c.total;
    }
    // A total of 0 gives a null fill and is not low, so an unformatted volume shows no bar and no
    // red.
    EXPECT_TRUE(volume_usage_fill(700, 30, 0, 0, 14).isNull());  // unformatted: no bar
    EXPECT_FALSE(volume_usage_is_low(0, 0));
}

TEST(list_layout, drive_row_positions) {
    const drive_row_layout_s l = drive_row_layout(601, 60);
    // The separators are at 0.5 and 0.85 of the width, truncated.
    EXPECT_EQ(l.first_line_x, 300);   // 300.5
    EXPECT_EQ(l.second_line_x, 510);  // 510.85
    EXPECT_EQ(l.name, QPoint(60, 80));
    EXPECT_EQ(l.size, QPoint(370, 80));
    EXPECT_EQ(l.number, QPoint(525, 80));
}

class list_pages : public ::testing::Test {
protected:
    // As in the model tests, but with only the demo image, added before the lists are enumerated.
    void SetUp() override {
        use_language("English");
        clear_images();
        demo_ = demo_image();
        ASSERT_EQ(add_image(demo_), 0);
        enumerate_volumes();
        enumerate_drives();
    }
    // Clears the image so later tests do not see it.
    void TearDown() override { clear_images(); }
    std::string demo_;
};

TEST_F(list_pages, volume_page_places_its_widgets_from_its_size) {
    volume_window_c page;
    page.resize(600, 400);
    page.show();
    // Lets the resize place the widgets before their geometry is read.
    QApplication::processEvents();
    EXPECT_EQ(page.btn_back->geometry(), QRect(175, 346, 100, 30));
    EXPECT_EQ(page.btn_refresh->geometry(), QRect(250, 346, 100, 30));
    EXPECT_EQ(page.btn_scan->geometry(), QRect(325, 346, 100, 30));
    EXPECT_EQ(page.lv_volumes->geometry(), QRect(25, 45, 550, 260));
    EXPECT_EQ(page.btn_scan->text(), "Scan");
    EXPECT_EQ(page.btn_scan->accessibleName(), "Scan");
    EXPECT_EQ(page.btn_refresh->text(), "Refresh");
    EXPECT_EQ(page.btn_back->text(), "Back");
    EXPECT_EQ(page.lv_volumes->verticalScrollMode(), QAbstractItemView::ScrollPerPixel);
}

TEST_F(list_pages, volume_page_without_a_choice_warns_and_gives_nothing) {
    volume_window_c page;
    page.set_list(volume_list);
    page.show();
    QSignalSpy scan(&page, &volume_window_c::scan_clicked);
    // The Scan button emits scan_clicked with or without a chosen row.
    QTest::mouseClick(page.btn_scan, Qt::LeftButton);
    EXPECT_EQ(scan.count(), 1);

    // Created after the click, so only boxes from the selected_volume calls below are counted.
    box_answerer_c answerer;
    // Without a current row selected_volume warns once, with the page as parent and only an Ok
    // button, and returns nothing.
    EXPECT_FALSE(page.selected_volume().has_value());
    ASSERT_EQ(answerer.boxes.size(), 1);
    EXPECT_EQ(answerer.boxes[0].text, "Please select the drive you want to scan first.");
    EXPECT_EQ(answerer.boxes[0].title, "Quarnel");
    EXPECT_EQ(answerer.boxes[0].parent, &page);
    EXPECT_EQ(answerer.boxes[0].buttons, QMessageBox::Ok);

    // The header row is handed over as it is: the main window refuses it.
    page.lv_volumes->setCurrentIndex(page.lv_volumes->model()->index(0, 0));
    std::optional<volume_item_s> header = page.selected_volume();
    ASSERT_TRUE(header.has_value());
    EXPECT_TRUE(header->device_name.isEmpty());

    // The @2 volume is matched by prefix, since rows from the machine may come before it.
    const int row = row_starting_with(page.lv_volumes, QString::fromStdString(demo_) + "@2");
    ASSERT_GT(row, 0);
    page.lv_volumes->setCurrentIndex(page.lv_volumes->model()->index(row, 0));
    std::optional<volume_item_s> chosen = page.selected_volume();
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(chosen->volume_path.toStdString(), demo_ + "@2");
    EXPECT_EQ(chosen->file_system, "NTFS");
    // Choosing a row raises no further box.
    EXPECT_EQ(answerer.boxes.size(), 1);

    // After a refresh the choice is gone.
    page.refresh_list();
    EXPECT_FALSE(page.lv_volumes->currentIndex().isValid());
    EXPECT_FALSE(page.selected_volume().has_value());
    // The refresh clears the current index, so asking again warns a second time.
    EXPECT_EQ(answerer.boxes.size(), 2);
}

TEST_F(list_pages, double_click_on_any_row_asks_for_a_scan) {
    volume_window_c page;
    page.set_list(volume_list);
    page.resize(700, 400);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    QSignalSpy start(&page, &volume_window_c::start_scan);
    // Rows 0 and 1, header included: each double-click must emit start_scan, two in all.
    for (int row : {0, 1}) {
        const QRect rect = page.lv_volumes->visualRect(page.lv_volumes->model()->index(row, 0));
        // As a real double-click arrives: a click, then the double-click on the same row.
        QTest::mouseClick(page.lv_volumes->viewport(), Qt::LeftButton, {}, rect.center());
        QTest::mouseDClick(page.lv_volumes->viewport(), Qt::LeftButton, {}, rect.center());
    }
    EXPECT_EQ(start.count(), 2);
}

TEST_F(list_pages, disk_page_chooses_the_first_disk_until_a_refresh) {
    drive_window_c page;
    page.resize(616, 409);
    page.show();
    QApplication::processEvents();
    EXPECT_EQ(page.lv_drives->geometry(), QRect(25, 45, 566, 269));
    EXPECT_EQ(page.btn_scan->pos(), QPoint(341, 355));
    // Before any list is set no disk is chosen.
    EXPECT_FALSE(page.selected_drive().has_value());  // no list yet

    page.set_list(drive_list);
    std::optional<drive_item_s> first = page.selected_drive();
    ASSERT_TRUE(first.has_value());
    // set_list chooses row 1, the first disk after the header.
    EXPECT_EQ(first->name, drive_list[1].name);

    page.lv_drives->setCurrentIndex(page.lv_drives->model()->index(0, 0));
    ASSERT_TRUE(page.selected_drive().has_value());
    // Choosing the header returns its empty record rather than nothing.
    EXPECT_TRUE(page.selected_drive()->name.isEmpty());

    page.refresh_list();
    // A refresh drops the choice made by set_list.
    EXPECT_FALSE(page.selected_drive().has_value());

    QList<drive_item_s> header_only{drive_item_s{}};
    page.set_list(header_only);
    // A list with only a header has no disk row to choose, so nothing is returned.
    EXPECT_FALSE(page.selected_drive().has_value());
}

TEST_F(list_pages, delegates_paint_header_even_selected_and_greyed_rows) {
    // A disk marked unreadable is appended so that the last row is a greyed one.
    QList<drive_item_s> drives = drive_list;
    drive_item_s locked;
    locked.name = "/dev/sdz";
    locked.size = 8422686720ull;
    locked.geometry = disk_geometry_s{};
    locked.readable = false;
    drives.append(locked);
    drive_window_c page;
    page.resize(616, 409);
    page.set_list(drives);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    // Both the selection and the current index are cleared so no row is painted as chosen in the
    // first grab.
    page.lv_drives->clearSelection();
    page.lv_drives->setCurrentIndex(QModelIndex());
    QApplication::processEvents();

    QListView* view = page.lv_drives;
    auto row_rect = [&](int row) { return view->visualRect(view->model()->index(row, 0)); };
    // Every row is expected at the height of list_row_height.
    ASSERT_EQ(row_rect(0).height(), list_row_height);
    const QImage image = grab_of(view->viewport());
    // A point near the top-left corner of a row is sampled for its background, here the header's.
    EXPECT_EQ(image.pixelColor(row_rect(0).left() + 2, row_rect(0).top() + 2),
              QColor(232, 246, 255));
    const int locked_row = static_cast<int>(drives.size()) - 1;
    const QRect readable = row_rect(1);
    const QRect greyed = row_rect(locked_row);
    // A readable row has black text; the locked row must have none and must use grey.
    EXPECT_TRUE(has_colour(image, readable, Qt::black)) << "a readable disk in black";
    EXPECT_FALSE(has_colour(image, greyed, Qt::black)) << "the locked disk greyed";
    EXPECT_TRUE(has_colour(image, greyed, QColor(127, 127, 127)));
    // Only an even row is checked for the other background, since the locked row's number depends
    // on how many disks the machine has.
    if (locked_row % 2 == 0) {
        EXPECT_EQ(image.pixelColor(greyed.left() + 2, greyed.top() + 2), QColor(241, 250, 255));
    }

    view->setCurrentIndex(view->model()->index(1, 0));
    QApplication::processEvents();
    const QImage selected = grab_of(view->viewport());
    // With row 1 current, its background takes the selection colour.
    EXPECT_EQ(selected.pixelColor(readable.left() + 2, readable.top() + 2), QColor(81, 149, 206));
}

TEST_F(list_pages, a_row_chosen_through_assistive_technology_is_the_one_handed_over) {
    // A screen reader chooses a row by its accessible action, which selects it without a
    // click: the page hands that row over all the same.
    auto choose = [](QListView* view, int row) {
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(view);
        ASSERT_NE(list, nullptr);
        ASSERT_NE(list->tableInterface(), nullptr);
        QAccessibleInterface* cell = list->tableInterface()->cellAt(row, 0);
        ASSERT_NE(cell, nullptr);
        ASSERT_NE(cell->actionInterface(), nullptr);
        // The toggle action selects the cell without any mouse event.
        cell->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        // Without a screen reader on the bus the view never tells its accessible table that
        // its model was replaced, and the table would keep cells of the old model: start
        // afresh next time, as the table does when a reader is told of the new model.
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(list));
    };
    drive_window_c drives;
    // The drive page is filled before the row is looked up.
    drives.set_list(drive_list);
    drives.show();
    const int disk_row = row_starting_with(drives.lv_drives, QString::fromStdString(demo_));
    ASSERT_GT(disk_row, 0);
    choose(drives.lv_drives, disk_row);
    ASSERT_TRUE(drives.selected_drive().has_value());
    EXPECT_EQ(drives.selected_drive()->name.toStdString(), demo_);
    drives.refresh_list();  // the new list's rows can be chosen the same way
    // (Loop devices of tests running beside this one may have come or gone meanwhile.)
    const int refreshed_row = row_starting_with(drives.lv_drives, QString::fromStdString(demo_));
    ASSERT_GT(refreshed_row, 0);
    choose(drives.lv_drives, refreshed_row);
    ASSERT_TRUE(drives.selected_drive().has_value());
    EXPECT_EQ(drives.selected_drive()->name.toStdString(), demo_);

    volume_window_c volumes;
    volumes.set_list(volume_list);
    volumes.show();
    const int volume_row =
        row_starting_with(volumes.lv_volumes, QString::fromStdString(demo_) + "@2");
    ASSERT_GT(volume_row, 0);
    choose(volumes.lv_volumes, volume_row);
    // Created before asking, so a warning box would be caught; a row chosen this way must raise
    // none.
    box_answerer_c answerer;
    const std::optional<volume_item_s> chosen = volumes.selected_volume();
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(chosen->volume_path.toStdString(), demo_ + "@2");
    EXPECT_TRUE(answerer.boxes.empty());
}

TEST_F(list_pages, usage_bar_only_for_a_volume_whose_free_space_is_known) {
    // The demo's volumes are not mounted; a mounted volume with a fifth free sits beside them.
    QList<volume_item_s> volumes = volume_list;
    volume_item_s mounted;
    // 20 of 100 MiB free.
    mounted.device_name = mounted.volume_path = "/dev/sdz1";
    mounted.root_path = "/media/card";
    mounted.file_system = "FAT32";
    mounted.total_bytes = 100 << 20;
    mounted.free_bytes = 20 << 20;
    mounted.free_known = true;
    volumes.append(mounted);
    volume_window_c page;
    page.resize(700, 400);
    page.set_list(volumes);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    // Clearing the selection and current index keeps the selection colour out of the bar's frame.
    page.lv_volumes->clearSelection();
    page.lv_volumes->setCurrentIndex(QModelIndex());
    QApplication::processEvents();

    QListView* view = page.lv_volumes;
    const QImage image = grab_of(view->viewport());
    // Inside the bar's frame: one colour (the row's own) when nothing is drawn there.
    auto bar_is_empty = [&](int row) {
        const QRect rect = view->visualRect(view->model()->index(row, 0));
        const QRect inside =
            volume_row_layout(rect.width(), rect.top()).bar_frame.adjusted(1, 1, -1, -1);
        const QColor background = image.pixelColor(inside.topLeft());
        for (int y = inside.top(); y <= inside.bottom(); ++y) {
            for (int x = inside.left(); x <= inside.right(); ++x) {
                if (image.pixelColor(x, y) != background) {
                    return false;
                }
            }
        }
        return true;
    };
    const int demo_row = row_starting_with(view, QString::fromStdString(demo_) + "@1");
    ASSERT_GT(demo_row, 0);
    // The demo's volume @1 has unknown free space, so no bar; the mounted volume, appended last,
    // must have one.
    EXPECT_TRUE(bar_is_empty(demo_row)) << "free space unknown: no bar";
    EXPECT_FALSE(bar_is_empty(static_cast<int>(volumes.size()) - 1)) << "mounted: a bar";
}

/*
 * Tests the skinned window frame through test_frame_c, a QSkinWidget subclass whose overridden
 * hooks only record what the frame asks for (pages shown, scans left, menu clicks), while its
 * may_leave and close_for_real fields steer two of the frame's choices. init gives each test a
 * fresh 800 x 600 frame, so the fixed coordinates below assume that size unless a test resizes.
 * Mouse input goes straight to the widget through QApplication::sendEvent. Painted output is
 * checked either against the frame's own picture with the state image drawn over it, or against
 * the resource images that picture is built from.
 */
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <vector>

#include "i18n/language_table.h"
#include "skin/qskin_widget.h"

namespace {

// Button indexes in the frame's list.
enum : size_t { top1, top2, top3, close_b, max_b, min_b, menu_b };

// A main window stand-in that records what the frame asks of it.
class test_frame_c : public QSkinWidget {
public:
    // Every index passed to show_page, in call order; the top-bar tests compare it whole, e.g. {1,
    // 2, 1} after clicking top3, top2, top1.
    std::vector<int> pages;
    // Counts leave_scan calls: each top-bar action that goes ahead adds one, and a refused one
    // adds none.
    int scans_left = 0;
    int language_clicks = 0;
    int help_clicks = 0;
    int close_clicks = 0;
    // Returned by top_bar_may_leave; false makes the frame skip a top-bar click entirely.
    bool may_leave = true;
    // When false, Quit is only counted and the base close is not run, so the frame stays open.
    bool close_for_real = true;

    void show_page(int index) override { pages.push_back(index); }
    void leave_scan() override { ++scans_left; }
    void on_click_language() override { ++language_clicks; }
    void on_click_help() override { ++help_clicks; }
    void on_click_close() override {
        ++close_clicks;
        if (close_for_real) {
            QSkinWidget::on_click_close();
        }
    }

protected:
    bool top_bar_may_leave() override { return may_leave; }
};

// Resets the shared language globals before loading, because the Arabic and German tests change
// them and init must give each test English again; English is loaded first, then the named
// language.
void load_language(const char* name) {
    language_table.clear();
    language_list.clear();
    language_index = 0;
    // QUARNEL_SOURCE_DIR is joined to the literal at compile time, so the file is read from the
    // source tree.
    const QString file = QStringLiteral(QUARNEL_SOURCE_DIR "/language.ini");
    QCOMPARE(load_language_file(file, "English", false), 0);
    QCOMPARE(load_language_file(file, QString::fromUtf8(name), true), 0);
}

// Builds a mouse event at a local position and derives the global one from mapToGlobal. A move
// carries no triggering button, only the held buttons, which is how Qt reports moves.
void send_mouse(QWidget* w, QEvent::Type type, QPoint pos, Qt::MouseButtons buttons,
                Qt::MouseButton button = Qt::LeftButton) {
    QMouseEvent event(type, QPointF(pos), QPointF(w->mapToGlobal(pos)),
                      type == QEvent::MouseMove ? Qt::NoButton : button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

// press holds the left button, release reports it released with none held, hover moves with no
// button and drag moves with the left button held.
void press(QWidget* w, QPoint pos) {
    send_mouse(w, QEvent::MouseButtonPress, pos, Qt::LeftButton);
}
void release(QWidget* w, QPoint pos) {
    send_mouse(w, QEvent::MouseButtonRelease, pos, Qt::NoButton);
}
void hover(QWidget* w, QPoint pos) {
    send_mouse(w, QEvent::MouseMove, pos, Qt::NoButton);
}
void drag(QWidget* w, QPoint pos) {
    send_mouse(w, QEvent::MouseMove, pos, Qt::LeftButton);
}

// A move with the global position given: the window moves under the mouse while dragging,
// so the local position alone would not describe the drag.
void drag_global(QWidget* w, QPoint local, QPoint global) {
    QMouseEvent event(QEvent::MouseMove, QPointF(local), QPointF(global), Qt::NoButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

// Both sides of an image comparison are brought to one format, since QImage equality also requires
// equal formats.
QImage premultiplied(const QImage& image) {
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// What a button region must look like: the frame picture with the state's image over it.
QImage expected_button(const test_frame_c& frame, size_t index) {
    const QRect r = frame.button_rect(index);
    // Starts from the frame's own picture under the button rect, so only the state image painted
    // on top can differ.
    QImage expected = premultiplied(frame.frame_picture().toImage().copy(r));
    QPainter p(&expected);
    const auto& button = *frame.frame_buttons()[index];
    // images is indexed by state: 0 normal, 1 hovered, 2 pressed, as the mouse tests show.
    p.drawPixmap(0, 0, button.images[static_cast<size_t>(button.state)]);
    p.end();
    return expected;
}

// grab renders the widget anew, so the result reflects the current button states.
QImage grabbed(QWidget& w, const QRect& r) {
    return premultiplied(w.grab(r).toImage());
}

}  // namespace

class frame_test : public QObject {
    Q_OBJECT

private slots:
    // A new frame per test at 800 x 600, the size the hard-coded coordinates in the rows assume;
    // the English reload undoes any language a previous test set.
    void init() {
        load_language("English");
        frame = std::make_unique<test_frame_c>();
        frame->setGeometry(40, 30, 800, 600);
    }
    void cleanup() { frame.reset(); }

    // At width 800 the close button covers columns 769..798 and rows 1..21, i.e. QRect(769, 1, 30,
    // 21), leaving the frame's last column 799 and rows 0 and 22 outside. The system buttons sit
    // 30 columns apart, so maximise starts at 739, minimise at 709 and settings at 679. top2 is
    // QRect(113, 25, 95, 70), with its last pixel at (207, 94).
    void hit_tests_at_the_pixel_edges_data() {
        QTest::addColumn<int>("button");
        QTest::addColumn<QPoint>("pos");
        QTest::addColumn<bool>("hit");
        struct row_s {
            const char* name;
            size_t button;
            QPoint pos;
            bool hit;
        };
        const row_s rows[] = {
            {"close first column", close_b, {769, 1}, true},
            {"close last column and row", close_b, {798, 21}, true},
            {"close: the frame's last column", close_b, {799, 10}, false},
            {"close: one left of it", close_b, {768, 10}, false},
            {"close: row 0", close_b, {780, 0}, false},
            {"close: row 22", close_b, {780, 22}, false},
            {"maximise first column", max_b, {739, 5}, true},
            {"maximise last column", max_b, {768, 5}, true},
            {"maximise: one left", max_b, {738, 5}, false},
            {"minimise span", min_b, {709, 5}, true},
            {"settings first column", menu_b, {679, 5}, true},
            {"settings last column", menu_b, {708, 5}, true},
            {"settings: one left", menu_b, {678, 5}, false},
            {"top 2 first column", top2, {113, 25}, true},
            {"top 2 last pixel", top2, {207, 94}, true},
            {"top 2: one left", top2, {112, 50}, false},
            {"top 2: one right", top2, {208, 50}, false},
            {"top 2: one above", top2, {150, 24}, false},
            {"top 2: one below", top2, {150, 95}, false},
            {"top 1", top1, {10, 25}, true},
            {"top 3 last column", top3, {310, 60}, true},
        };
        for (const row_s& row : rows) {
            QTest::newRow(row.name) << static_cast<int>(row.button) << row.pos << row.hit;
        }
    }

    void hit_tests_at_the_pixel_edges() {
        QFETCH(int, button);
        QFETCH(QPoint, pos);
        QFETCH(bool, hit);
        const auto& b = *frame->frame_buttons()[static_cast<size_t>(button)];
        // The frame rect is passed in because the system buttons' positions depend on its width,
        // as the next test shows.
        QCOMPARE(b.hit_test(pos, QRect(0, 0, 800, 600)), hit);
        // The same through the mouse: hovering lights exactly the button hit.
        hover(frame.get(), pos);
        // State 1 is the hover state; a point outside leaves the button at 0.
        QCOMPARE(b.state, hit ? 1 : 0);
    }

    // Positions follow the width: close starts at width - 31 (1000 - 31 = 969), and each further
    // system button sits 30 columns left of the previous one, while top3 keeps its place.
    void system_buttons_keep_their_distance_from_the_right_edge() {
        frame->resize(1000, 700);
        QCOMPARE(frame->button_rect(close_b), QRect(969, 1, 30, 21));
        QCOMPARE(frame->button_rect(max_b), QRect(939, 1, 30, 21));
        QCOMPARE(frame->button_rect(min_b), QRect(909, 1, 30, 21));
        QCOMPARE(frame->button_rect(menu_b), QRect(879, 1, 30, 21));
        QCOMPARE(frame->button_rect(top3), QRect(216, 25, 95, 70));
    }

    // Each state image must exist and match its button rect's size, since expected_button draws it
    // at (0, 0) over exactly that rect.
    void every_button_has_its_three_pictures() {
        for (const auto& b : frame->frame_buttons()) {
            for (const QPixmap& image : b->images) {
                QVERIFY(!image.isNull());
                QCOMPARE(image.size(), b->rect.size());
            }
        }
    }

    // Walks the maximise button through normal, hovered, pressed and back, checking each time that
    // the screen shows the frame picture with that state's image over it.
    void state_pictures_follow_the_mouse() {
        frame->show();
        QVERIFY(QTest::qWaitForWindowExposed(frame.get()));
        const QRect r = frame->button_rect(max_b);
        const QPoint on = r.center();
        auto& b = *frame->frame_buttons()[max_b];

        QCOMPARE(grabbed(*frame, r), expected_button(*frame, max_b));
        const QImage normal = grabbed(*frame, r);
        hover(frame.get(), on);
        QCOMPARE(b.state, 1);
        QCOMPARE(grabbed(*frame, r), expected_button(*frame, max_b));
        // Guards against a hover image identical to the normal one, which would let the previous
        // comparison pass without any visible change.
        QVERIFY(grabbed(*frame, r) != normal);
        press(frame.get(), on);
        QCOMPARE(b.state, 2);
        QCOMPARE(grabbed(*frame, r), expected_button(*frame, max_b));
        drag(frame.get(), QPoint(400, 60));  // off the button: back to normal
        QCOMPARE(b.state, 0);
        QCOMPARE(grabbed(*frame, r), normal);
        // Releasing away from the button must not maximise: the action runs only on a release over
        // the pressed button.
        release(frame.get(), QPoint(400, 60));
        QVERIFY(!frame->is_maximised());
    }

    void a_click_runs_the_action_once_and_only_on_the_same_button() {
        const QPoint on = frame->button_rect(top2).center();
        press(frame.get(), on);
        // A second delivery of the same press changes nothing.
        press(frame.get(), on);
        release(frame.get(), on);
        // One click on top2 shows page 2 and leaves the scan once; afterwards the button is
        // hovered (state 1), not normal, because the mouse is still on it.
        QCOMPARE(frame->pages, std::vector<int>{2});
        QCOMPARE(frame->scans_left, 1);
        QCOMPARE(frame->frame_buttons()[top2]->state, 1);
        // Released again without a press: nothing.
        release(frame.get(), on);
        QCOMPARE(frame->pages.size(), size_t{1});

        // Pressed, moved off (normal again), released elsewhere: nothing.
        press(frame.get(), frame->button_rect(top1).center());
        drag(frame.get(), QPoint(500, 60));
        // Dragging off a pressed button drops it to normal, which also cancels the click.
        QCOMPARE(frame->frame_buttons()[top1]->state, 0);
        release(frame.get(), QPoint(500, 60));
        QCOMPARE(frame->pages.size(), size_t{1});
    }

    // top3 shows page 1 and turns deep scan on, top2 shows page 2 and keeps the mode, and top1
    // shows page 1 and turns it off; each of them calls leave_scan.
    void top_bar_actions() {
        frame->click_button(top3);
        QVERIFY(frame->deep_scan_mode);
        frame->click_button(top2);
        QVERIFY(frame->deep_scan_mode);  // the disks button leaves it as it is
        frame->click_button(top1);
        QVERIFY(!frame->deep_scan_mode);
        QCOMPARE(frame->pages, (std::vector<int>{1, 2, 1}));
        QCOMPARE(frame->scans_left, 3);

        // With top_bar_may_leave false a top-bar click does nothing: no page, no leave_scan, and
        // deep_scan_mode stays off.
        frame->may_leave = false;
        frame->click_button(top3);
        QVERIFY(!frame->deep_scan_mode);
        QCOMPARE(frame->pages.size(), size_t{3});
        QCOMPARE(frame->scans_left, 3);
    }

    void maximise_and_restore_keep_the_geometry() {
        frame->setGeometry(30, 40, 500, 400);
        frame->show();
        QVERIFY(QTest::qWaitForWindowExposed(frame.get()));
        const QRect before = frame->geometry();
        const QRect work_area = frame->screen()->availableGeometry();
        // If the window already had the work area's size, the maximised geometry check below would
        // prove nothing.
        QVERIFY(work_area.size() != before.size());

        // Maximising fills the screen's available geometry and swaps the button to the restore
        // image and name; a second click restores the exact earlier geometry and the maximise
        // image and name.
        frame->click_button(max_b);
        QVERIFY(frame->is_maximised());
        QCOMPARE(frame->geometry(), work_area);
        auto& b = *frame->frame_buttons()[max_b];
        // The resource image is converted to the pixmap's own format so that equality compares
        // pixels only.
        QCOMPARE(b.images[0].toImage(), QImage(":/images/system/resumeButton1.png")
                                            .convertToFormat(b.images[0].toImage().format()));
        QCOMPARE(b.name, QStringLiteral("Restore"));

        frame->click_button(max_b);
        QVERIFY(!frame->is_maximised());
        QCOMPARE(frame->geometry(), before);
        QCOMPARE(b.images[0].toImage(), QImage(":/images/system/maxButton1.png")
                                            .convertToFormat(b.images[0].toImage().format()));
        QCOMPARE(b.name, QStringLiteral("Maximize"));
    }

    void double_click_on_the_title_area_maximises_and_restores() {
        frame->setGeometry(30, 40, 500, 400);
        frame->show();
        QVERIFY(QTest::qWaitForWindowExposed(frame.get()));
        const QRect before = frame->geometry();
        // The title area ends at row 100: a double click at row 101 or on a top-bar button does
        // nothing, one at row 100 off the buttons maximises, and one at row 60 restores.
        QTest::mouseDClick(frame.get(), Qt::LeftButton, {}, QPoint(400, 101));
        QVERIFY(!frame->is_maximised());
        QTest::mouseDClick(frame.get(), Qt::LeftButton, {}, frame->button_rect(top1).center());
        QVERIFY(!frame->is_maximised());
        QTest::mouseDClick(frame.get(), Qt::LeftButton, {}, QPoint(400, 100));
        QVERIFY(frame->is_maximised());
        QCOMPARE(frame->geometry(), frame->screen()->availableGeometry());
        QTest::mouseDClick(frame.get(), Qt::LeftButton, {}, QPoint(400, 60));
        QVERIFY(!frame->is_maximised());
        QCOMPARE(frame->geometry(), before);
    }

    void moving_is_on_by_the_title_area_rule() {
        frame->show();
        QVERIFY(QTest::qWaitForWindowExposed(frame.get()));
        const QPoint start = frame->pos();

        // y = 101: below the title area, the window stays.
        press(frame.get(), QPoint(400, 101));
        // Moving is switched on or off at the press; at row 101 it stays off, so the following
        // drag leaves pos unchanged.
        QVERIFY(!frame->move_resize().isMovingEnabled());
        drag_global(frame.get(), QPoint(430, 121), frame->mapToGlobal(QPoint(430, 121)));
        release(frame.get(), QPoint(430, 121));
        QCOMPARE(frame->pos(), start);

        // On a button: moving is off, the window stays.
        const QPoint on = frame->button_rect(top1).center();
        press(frame.get(), on);
        QVERIFY(!frame->move_resize().isMovingEnabled());
        drag_global(frame.get(), on + QPoint(0, 3), frame->mapToGlobal(on + QPoint(0, 3)));
        release(frame.get(), on + QPoint(0, 3));
        QCOMPARE(frame->pos(), start);

        // y = 100, off the buttons: the window follows the mouse.
        const QPoint grip(400, 100);
        const QPoint global = frame->mapToGlobal(grip);
        press(frame.get(), grip);
        QVERIFY(frame->move_resize().isMovingEnabled());
        // The drag passes its global position because the window moves under the mouse. The
        // window's offset equals the mouse's global offset from the press, and each move is
        // measured from the press, not the previous move: (30, 20), then (-5, 7).
        drag_global(frame.get(), grip, global + QPoint(30, 20));
        QCOMPARE(frame->pos(), start + QPoint(30, 20));
        drag_global(frame.get(), grip, global + QPoint(-5, 7));
        QCOMPARE(frame->pos(), start + QPoint(-5, 7));
        release(frame.get(), grip);
    }

    void the_border_resizes() {
        frame->show();
        QVERIFY(QTest::qWaitForWindowExposed(frame.get()));
        // edges_at maps a local point to the border edges it touches: the last column gives the
        // right edge, the bottom-left pixel gives both left and bottom, and the middle gives none.
        QCOMPARE(frame->move_resize().edges_at(QPoint(799, 300)), Qt::Edges(Qt::RightEdge));
        QCOMPARE(frame->move_resize().edges_at(QPoint(0, 599)),
                 Qt::Edges(Qt::LeftEdge | Qt::BottomEdge));
        QCOMPARE(frame->move_resize().edges_at(QPoint(400, 300)), Qt::Edges());
        hover(frame.get(), QPoint(799, 300));
        // The cursor is set on the window handle: horizontal resize on the right edge, the
        // diagonal at bottom-left, and the arrow over a button or the middle.
        QCOMPARE(frame->windowHandle()->cursor().shape(), Qt::SizeHorCursor);
        hover(frame.get(), QPoint(0, 599));
        QCOMPARE(frame->windowHandle()->cursor().shape(), Qt::SizeBDiagCursor);
        hover(frame.get(), frame->button_rect(close_b).topRight());  // a button wins
        QCOMPARE(frame->windowHandle()->cursor().shape(), Qt::ArrowCursor);
        hover(frame.get(), QPoint(400, 300));
        QCOMPARE(frame->windowHandle()->cursor().shape(), Qt::ArrowCursor);

        const QRect before = frame->geometry();
        const QPoint corner(799, 599);
        const QPoint global = frame->mapToGlobal(corner);
        press(frame.get(), corner);
        drag_global(frame.get(), corner, global + QPoint(60, 40));
        release(frame.get(), corner);
        // Dragging the bottom-right corner by (60, 40) grows the size by that much and keeps the
        // top-left, so 800 x 600 becomes 860 x 640.
        QCOMPARE(frame->geometry(), QRect(before.topLeft(), before.size() + QSize(60, 40)));
    }

    // The title menu holds Language (a submenu), Help and Quit, with a separator between each
    // pair.
    void the_title_menu_entries_in_order() {
        const QList<QAction*> actions = frame->title_menu()->actions();
        QCOMPARE(actions.size(), 5);
        QVERIFY(actions[0]->menu() != nullptr);
        QCOMPARE(actions[0]->text(), QStringLiteral("Language"));
        QVERIFY(actions[1]->isSeparator());
        QCOMPARE(actions[2]->text(), QStringLiteral("Help"));
        QVERIFY(actions[3]->isSeparator());
        QCOMPARE(actions[4]->text(), QStringLiteral("Quit"));

        // Languages are listed last first, and each action's data holds its index in
        // language_list. With n languages, entry i has index n - 1 - i, so the last entry has
        // index 0 (English) and is checked.
        const QList<QAction*> languages = actions[0]->menu()->actions();
        QCOMPARE(languages.size(), language_list.size());
        for (int i = 0; i < languages.size(); ++i) {
            const int index = static_cast<int>(language_list.size()) - 1 - i;  // last first
            QCOMPARE(languages[i]->text(), language_list[index]);
            QCOMPARE(languages[i]->data().toInt(), index);
        }
        QVERIFY(languages.last()->isChecked());  // English, the current language

        // Entry 1 therefore stands for index n - 2; triggering it calls on_click_language and
        // records that choice.
        languages[1]->trigger();
        QCOMPARE(frame->language_clicks, 1);
        QCOMPARE(frame->chosen_language(), static_cast<int>(language_list.size()) - 2);
        actions[2]->trigger();
        QCOMPARE(frame->help_clicks, 1);
        frame->close_for_real = false;
        actions[4]->trigger();
        QCOMPARE(frame->close_clicks, 1);
    }

    void the_settings_button_opens_the_menu() {
        frame->show();
        QVERIFY(QTest::qWaitForWindowExposed(frame.get()));
        bool shown = false;
        // shown can only become true if click_button runs an event loop while the menu is up: the
        // zero timer fires inside that loop, notes the menu as visible and closes it so
        // click_button can return.
        QTimer::singleShot(0, frame.get(), [&] {
            shown = frame->title_menu()->isVisible();
            frame->title_menu()->close();
        });
        frame->click_button(menu_b);
        QVERIFY(shown);
    }

    void the_frame_layout_at_two_sizes_data() {
        QTest::addColumn<QSize>("size");
        QTest::newRow("800 x 600") << QSize(800, 600);
        QTest::newRow("1000 x 700") << QSize(1000, 700);
    }

    void the_frame_layout_at_two_sizes() {
        QFETCH(QSize, size);
        frame->resize(size);
        // updateStyle rebuilds frame_picture at the new size before its pixels are read.
        frame->updateStyle();
        const int w = size.width();
        const int h = size.height();
        // The margins match the border images: 3 columns on each side, the 100-row top band and 4
        // bottom rows.
        QCOMPARE(frame->contentsMargins(), QMargins(3, 100, 3, 4));
        // Compared as the painter stores them: premultiplied.
        const QImage picture = premultiplied(frame->frame_picture().toImage());
        QCOMPARE(picture.size(), size);
        const QImage top = premultiplied(QImage(":/images/system/so.png"));
        const QImage left = premultiplied(QImage(":/images/system/sl.png"));
        const QImage right = premultiplied(QImage(":/images/system/sr.png"));
        const QImage bottom = premultiplied(QImage(":/images/system/su.png"));
        const QImage logo = premultiplied(QImage(":/images/top/logo.png"));
        // Outer 64 columns of the top band as they are; the middle stretched.
        for (int y : {0, 1, 12, 50, 99}) {
            for (int x : {0, 1, 2, 3, 30, 63}) {
                QCOMPARE(picture.pixel(x, y), top.pixel(x, y));
            }
            for (int x : {0, 1, 2, 3, 9}) {  // right of the logo
                QCOMPARE(picture.pixel(w - 1 - x, y), top.pixel(top.width() - 1 - x, y));
            }
            // The middle column at w / 2 equals the image's middle column at both widths, as a
            // horizontal stretch of the centre part gives.
            QCOMPARE(picture.pixel(w / 2, y), top.pixel(top.width() / 2, y));
        }
        // Sides between the bands, the bottom band with its corners.
        for (int y : {100, h / 2, h - 5}) {
            for (int x = 0; x < 3; ++x) {
                // Side pixels repeat every image height (y % height), so the side images are tiled
                // down the window, not stretched.
                QCOMPARE(picture.pixel(x, y), left.pixel(x, y % left.height()));
                QCOMPARE(picture.pixel(w - 3 + x, y), right.pixel(x, y % right.height()));
            }
        }
        for (int y = 0; y < 4; ++y) {
            // The bottom band takes su.png's column 0 at the left, column 9 at the right and its
            // column 5 across the middle.
            QCOMPARE(picture.pixel(0, h - 4 + y), bottom.pixel(0, y));
            QCOMPARE(picture.pixel(w / 2, h - 4 + y), bottom.pixel(5, y));
            QCOMPARE(picture.pixel(w - 1, h - 4 + y), bottom.pixel(9, y));
        }
        // The page area is white, the logo sits at (W - 120, 24).
        QCOMPARE(picture.pixel(w / 2, h / 2), qRgb(255, 255, 255));
        QCOMPARE(picture.pixel(3, 100), qRgb(255, 255, 255));
        QCOMPARE(picture.pixel(w - 4, h - 5), qRgb(255, 255, 255));
        QVERIFY(picture.pixel(w - 4, h - 4) != qRgb(255, 255, 255));  // the bottom outline
        int opaque_logo_pixels = 0;
        for (int y = 0; y < logo.height(); ++y) {
            for (int x = 0; x < logo.width(); ++x) {
                // Only fully opaque logo pixels are compared, since partly transparent ones blend
                // with the band beneath; at width 800 the logo starts at column 680.
                if (qAlpha(logo.pixel(x, y)) == 255) {
                    QCOMPARE(picture.pixel(w - 120 + x, 24 + y), logo.pixel(x, y));
                    ++opaque_logo_pixels;
                }
            }
        }
        // Makes sure enough pixels were compared for the check to mean something.
        QVERIFY(opaque_logo_pixels > 500);
    }

    // Rebuilds the picture with and without the window title: the title may change only the
    // top-left 120 x 30 pixels, and everything from row 30 down must be identical.
    void the_title_is_written_on_the_band() {
        frame->updateStyle();
        const QImage with_title = frame->frame_picture().toImage();
        frame->setWindowTitle(QString());
        frame->updateStyle();
        const QImage without = frame->frame_picture().toImage();
        int changed = 0;
        for (int y = 0; y < 30; ++y) {
            for (int x = 0; x < 120; ++x) {
                changed += with_title.pixel(x, y) != without.pixel(x, y);
            }
        }
        QVERIFY(changed > 30);  // "Ostrevia" in white near (10, 20)
        QCOMPARE(with_title.copy(0, 30, 800, 570), without.copy(0, 30, 800, 570));
    }

    void the_grabbed_window_shows_shadow_band_and_buttons() {
        frame->show();
        QVERIFY(QTest::qWaitForWindowExposed(frame.get()));
        // Converted to plain ARGB32 so colour channels are read without premultiplication.
        const QImage shot = frame->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(shot.size(), QSize(800, 600));
        // Shadow: partly transparent at the outer columns and rows, clear at the corner.
        QVERIFY(qAlpha(shot.pixel(0, 300)) > 0);
        QVERIFY(qAlpha(shot.pixel(0, 300)) < 80);
        // The shadow's alpha rises from the outer column inward.
        QVERIFY(qAlpha(shot.pixel(1, 300)) > qAlpha(shot.pixel(0, 300)));
        QVERIFY(qAlpha(shot.pixel(400, 599)) < 40);
        QVERIFY(qAlpha(shot.pixel(0, 0)) < 40);
        QVERIFY(qAlpha(shot.pixel(799, 599)) < 40);
        // Title band: opaque blue.
        const QRgb band = shot.pixel(450, 12);
        QCOMPARE(qAlpha(band), 255);
        QVERIFY(qBlue(band) > qRed(band) + 60);
        // Page area: opaque white.
        QCOMPARE(shot.pixel(400, 300), qRgba(255, 255, 255, 255));
        // A top-bar button: its white glyph and caption are there.
        int white = 0;
        for (int y = 25; y < 95; ++y) {
            for (int x = 10; x < 105; ++x) {
                const QRgb p = shot.pixel(x, y);
                white += qRed(p) > 240 && qGreen(p) > 240 && qBlue(p) > 240;
            }
        }
        QVERIFY(white > 100);
        // The close button's glyph is there, at the right edge.
        const QRect close = frame->button_rect(close_b);
        QCOMPARE(premultiplied(shot.copy(close)), expected_button(*frame, close_b));
    }

    void without_transparency_the_shadow_falls_on_the_light_backdrop() {
        // The variable is set only around this updateStyle and unset straight after, so no later
        // test sees it.
        qputenv("QUARNEL_FRAME_ALPHA", "0");
        frame->updateStyle();
        const QImage opaque = frame->frame_picture().toImage();
        qunsetenv("QUARNEL_FRAME_ALPHA");
        for (QPoint p : {QPoint(0, 0), QPoint(0, 300), QPoint(799, 599), QPoint(400, 599)}) {
            QCOMPARE(qAlpha(opaque.pixel(p)), 255);
        }
        const QRgb corner = opaque.pixel(0, 0);
        QVERIFY(qBlue(corner) > 200 && qGreen(corner) > 200);  // light, not black
        QVERIFY(qRed(opaque.pixel(0, 300)) < qRed(corner));    // the shadow still shows
    }

    // The resize comes after showing, and the very next grab must already have the new size, along
    // with a rebuilt 900 x 650 picture, the close button at its new place and the right band and
    // page colours.
    void every_paint_after_a_resize_shows_the_new_frame() {
        frame->show();
        QVERIFY(QTest::qWaitForWindowExposed(frame.get()));
        frame->resize(900, 650);
        const QImage shot = frame->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(shot.size(), QSize(900, 650));
        QCOMPARE(frame->frame_picture().size(), QSize(900, 650));
        QCOMPARE(premultiplied(shot.copy(frame->button_rect(close_b))),
                 expected_button(*frame, close_b));
        QCOMPARE(shot.pixel(450, 12), frame->frame_picture().toImage().pixel(450, 12));
        QCOMPARE(shot.pixel(450, 400), qRgba(255, 255, 255, 255));
    }

    void closing_emits_about_to_close_once() {
        frame->show();
        // aboutToClose fires once per close: once for the close button, which also hides the
        // window, and once more for an explicit close() after showing it again.
        QSignalSpy spy(frame.get(), &QSkinWidget::aboutToClose);
        press(frame.get(), frame->button_rect(close_b).center());
        release(frame.get(), frame->button_rect(close_b).center());
        QCOMPARE(spy.count(), 1);
        QVERIFY(!frame->isVisible());
        frame->show();
        frame->close();
        QCOMPARE(spy.count(), 2);
    }

    // A button left hovered (top1 at state 1) must be back to normal after minimising and
    // restoring.
    void minimising_rests_every_button() {
        frame->show();
        QVERIFY(QTest::qWaitForWindowExposed(frame.get()));
        hover(frame.get(), frame->button_rect(top1).center());
        QCOMPARE(frame->frame_buttons()[top1]->state, 1);
        press(frame.get(), frame->button_rect(min_b).center());
        release(frame.get(), frame->button_rect(min_b).center());
        frame->showNormal();
        for (const auto& b : frame->frame_buttons()) {
            QCOMPARE(b->state, 0);
        }
    }

    void missing_language_pictures_draw_nothing_but_work() {
        // The globals are set before the frame is built, and init restores English for the next
        // test. top1's images come out null for this language, yet a press and release at (20,
        // 30), inside top1, still shows page 1.
        language_list = {QStringLiteral("English"), QString::fromUtf8("العربية")};
        language_index = 1;
        test_frame_c arabic;
        const auto& b = *arabic.frame_buttons()[top1];
        QVERIFY(b.images[0].isNull());
        arabic.resize(800, 600);
        press(&arabic, QPoint(20, 30));
        release(&arabic, QPoint(20, 30));
        QCOMPARE(arabic.pages, std::vector<int>{1});
    }

    // Frame buttons appear as accessible children with the Button role and no QObject behind them,
    // in the order of the button enum. childAt takes global coordinates and rect returns them,
    // e.g. close at local (769, 1), size 30 x 21.
    void buttons_are_accessible_by_their_action() {
        frame->show();
        QVERIFY(QTest::qWaitForWindowExposed(frame.get()));
        QAccessibleInterface* window = QAccessible::queryAccessibleInterface(frame.get());
        QVERIFY(window != nullptr);
        QStringList names;
        QAccessibleInterface* quick = nullptr;
        for (int i = 0; i < window->childCount(); ++i) {
            QAccessibleInterface* child = window->child(i);
            if (child->role() == QAccessible::Button && child->object() == nullptr) {
                names << child->text(QAccessible::Name);
                QCOMPARE(window->indexOfChild(child), i);
                QCOMPARE(child->parent(), window);
                if (child->text(QAccessible::Name) == QStringLiteral("Quick scan")) {
                    quick = child;
                }
            }
        }
        QCOMPARE(names, (QStringList{"Quick scan", "Partitions", "Deep scan", "Close", "Maximize",
                                     "Minimize", "Menu"}));
        QVERIFY(quick != nullptr);
        const QRect global_close(frame->mapToGlobal(QPoint(769, 1)), QSize(30, 21));
        QAccessibleInterface* at =
            window->childAt(global_close.center().x(), global_close.center().y());
        QVERIFY(at != nullptr);
        QCOMPARE(at->text(QAccessible::Name), QStringLiteral("Close"));
        QCOMPARE(at->rect(), global_close);
        // The accessible press action runs the same action as a mouse click on Quick scan, so page
        // 1 is shown.
        quick->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(frame->pages, std::vector<int>{1});
    }

    void button_names_follow_the_language() {
        // Loading German before the frame is built gives translated button names and menu entries.
        load_language("Deutsch");
        test_frame_c german;
        QCOMPARE(german.frame_buttons()[close_b]->name, QString::fromUtf8("Schließen"));
        QCOMPARE(german.frame_buttons()[top3]->name, QStringLiteral("Tiefenscan"));
        QCOMPARE(german.title_menu()->actions()[0]->text(), QStringLiteral("Sprache"));
    }

private:
    // Made in init and destroyed in cleanup, so no state carries from one test to the next.
    std::unique_ptr<test_frame_c> frame;
};

QTEST_MAIN(frame_test)
#include "frame_test.moc"

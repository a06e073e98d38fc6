// The file table's header, view and delegate under the offscreen platform: the header hits
// the section under the pointer also when the table is scrolled sideways, keyboard moves
// never change a tick, the space bar does, and cells are painted from Qt::UserRole.
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>

#include "results/models/recovery_model.h"
#include "results/my_header_view.h"
#include "results/my_qtable_view.h"
#include "results/recovery_delegate.h"

namespace {

QList<recovery_item_s> rows(int count) {
    QList<recovery_item_s> out;
    for (int i = 0; i < count; ++i) {
        recovery_item_s item;
        item.name = QString("file %1.txt").arg(i);
        item.size = uint64_t(i) * 1000;
        item.date1 = 1700000000 + i;
        out.append(item);
    }
    return out;
}

QList<bool> ticks(const recovery_model_c& model) {
    QList<bool> out;
    for (const recovery_item_s& item : model.item_list()) {
        out.append(item.check);
    }
    return out;
}

// A table as the results page lays it out: 33 and 235 pixels for the first two sections.
struct table_s {
    table_s() : model(rows(6)) {
        view.setModel(&model);
        header = new MyHeaderView(Qt::Horizontal, &view);
        view.setHorizontalHeader(header);
        view.setItemDelegate(&delegate);
        view.setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
        view.setSelectionBehavior(QAbstractItemView::SelectRows);
        view.verticalHeader()->hide();
        for (int section = 0; section < 5; ++section) {
            header->resizeSection(section, section == 0 ? 33 : section == 1 ? 235 : 100);
        }
        view.resize(400, 240);  // narrower than its 568 pixels of columns
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
    }
    recovery_model_c model;
    recovery_delegate_c delegate;
    MyQTableView view;
    MyHeaderView* header = nullptr;
};

}  // namespace

class result_widgets_test : public QObject {
    Q_OBJECT

private slots:
    void header_press_data() {
        QTest::addColumn<int>("scroll");
        QTest::addColumn<int>("x");        // in the header's viewport
        QTest::addColumn<int>("checked");  // -1: no check_all, else its value
        QTest::addColumn<int>("sorted");   // -1: no sort_column
        QTest::newRow("the box") << 0 << 5 << 1 << -1;
        QTest::newRow("the box's last pixel") << 0 << 32 << 1 << -1;
        QTest::newRow("the name") << 0 << 100 << -1 << 1;
        QTest::newRow("the size") << 0 << 33 + 235 + 50 << -1 << 2;
        QTest::newRow("the grip between name and size") << 0 << 33 + 235 << -1 << -1;
        QTest::newRow("beyond the last section") << 0 << 33 + 235 + 300 + 10 << -1 << -1;
        // Scrolled sideways by 150 pixels: x 5 lies over the name column, not the box.
        QTest::newRow("scrolled: over the name") << 150 << 5 << -1 << 1;
        QTest::newRow("scrolled: the box is out of sight") << 150 << 0 << -1 << 1;
        QTest::newRow("scrolled: over the size") << 150 << 150 << -1 << 2;
        QTest::newRow("scrolled: over the second date") << 150 << 390 << -1 << 4;
    }
    void header_press() {
        QFETCH(int, scroll);
        QFETCH(int, x);
        QFETCH(int, checked);
        QFETCH(int, sorted);
        table_s table;
        table.view.horizontalScrollBar()->setValue(scroll);
        QCOMPARE(table.header->offset(), scroll);
        QSignalSpy check_spy(table.header, &MyHeaderView::check_all);
        QSignalSpy sort_spy(table.header, &MyHeaderView::sort_column);
        QTest::mousePress(table.header->viewport(), Qt::LeftButton, {}, QPoint(x, 10));
        QTest::mouseRelease(table.header->viewport(), Qt::LeftButton, {}, QPoint(x, 10));
        QCOMPARE(check_spy.size(), checked < 0 ? 0 : 1);
        if (checked >= 0) {
            QCOMPARE(check_spy[0][0].toBool(), bool(checked));
        }
        QCOMPARE(sort_spy.size(), sorted < 0 ? 0 : 1);
        if (sorted >= 0) {
            QCOMPARE(sort_spy[0][0].toInt(), sorted);
        }
    }

    void the_box_toggles_and_is_painted_as_it_stands() {
        table_s table;
        QSignalSpy spy(table.header, &MyHeaderView::check_all);
        const QImage unticked = table.header->grab(QRect(0, 0, 33, 24)).toImage();
        QTest::mousePress(table.header->viewport(), Qt::LeftButton, {}, QPoint(10, 10));
        QVERIFY(table.header->all_ticked());
        const QImage ticked = table.header->grab(QRect(0, 0, 33, 24)).toImage();
        QTest::mousePress(table.header->viewport(), Qt::RightButton, {}, QPoint(10, 10));
        QTest::mousePress(table.header->viewport(), Qt::LeftButton, {}, QPoint(10, 10));
        QCOMPARE(spy.size(), 2);
        QCOMPARE(spy[0][0].toBool(), true);
        QCOMPARE(spy[1][0].toBool(), false);
        QVERIFY(ticked != unticked);
        QCOMPARE(table.header->grab(QRect(0, 0, 33, 24)).toImage(), unticked);
        // The page resets the box after a refill without a signal.
        QTest::mousePress(table.header->viewport(), Qt::LeftButton, {}, QPoint(10, 10));
        table.header->set_all_ticked(false);
        QVERIFY(!table.header->all_ticked());
        QCOMPARE(spy.size(), 3);
        QCOMPARE(table.header->sizeHint().height(), 24);
        // The caption band's own colour, away from the text.
        const QImage band = table.header->grab().toImage();
        QCOMPARE(band.pixelColor(33 + 235 - 5, 2), QColor(232, 246, 255));
    }

    void keyboard_moves_never_change_ticks_and_space_toggles_the_current_row() {
        table_s table;
        table.view.setFocus();
        table.view.setCurrentIndex(table.model.index(0, 0));
        QSignalSpy moved(&table.view, &MyQTableView::row_moved);
        QSignalSpy clicked(&table.view, &QAbstractItemView::clicked);
        const QList<bool> none = ticks(table.model);
        for (int i = 0; i < 3; ++i) {
            QTest::keyClick(&table.view, Qt::Key_Down);
        }
        QCOMPARE(ticks(table.model), none);
        QCOMPARE(moved.size(), 3);
        QCOMPARE(moved[2][0].toModelIndex(), table.model.index(3, 0));
        QCOMPARE(clicked.size(), 0);
        QTest::keyClick(&table.view, Qt::Key_Right);
        QTest::keyClick(&table.view, Qt::Key_Left);
        QCOMPARE(moved.size(), 3);  // moves within a row are no row moves

        QTest::keyClick(&table.view, Qt::Key_Space);
        QList<bool> want = none;
        want[3] = true;
        QCOMPARE(ticks(table.model), want);
        QCOMPARE(table.view.currentIndex().row(), 3);
        // From another column the space bar ticks the same row's box.
        table.view.setCurrentIndex(table.model.index(3, 2));
        QTest::keyClick(&table.view, Qt::Key_Space);
        QCOMPARE(ticks(table.model), none);
        QTest::keyClick(&table.view, Qt::Key_Up);
        QTest::keyClick(&table.view, Qt::Key_Space);
        want = none;
        want[2] = true;
        QCOMPARE(ticks(table.model), want);
        QCOMPARE(moved.size(), 4);
        // Going to the end and back changes no tick either.
        QTest::keyClick(&table.view, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClick(&table.view, Qt::Key_PageUp);
        QCOMPARE(ticks(table.model), want);
    }

    void a_click_on_the_box_is_left_to_the_page() {
        // The delegate never ticks by itself: the page's click handling is the one road.
        table_s table;
        QSignalSpy clicked(&table.view, &QAbstractItemView::clicked);
        const QRect box = table.view.visualRect(table.model.index(1, 0));
        QTest::mouseClick(table.view.viewport(), Qt::LeftButton, {},
                          box.topLeft() + QPoint(15, 15));
        QCOMPARE(clicked.size(), 1);
        QCOMPARE(ticks(table.model), QList<bool>(6, false));
    }

    void cells_are_painted_from_the_record_under_user_role() {
        recovery_model_c model(rows(2));
        model.set_check(1, true);
        recovery_delegate_c delegate;
        const QColor blank(255, 0, 255);
        auto paint = [&](const QAbstractItemModel& m, int row, int column, bool selected) {
            QImage image(120, 30, QImage::Format_RGB32);
            image.fill(blank);
            QPainter painter(&image);
            QStyleOptionViewItem option;
            option.rect = QRect(0, 0, 120, 30);
            option.state = QStyle::State_Enabled;
            if (selected) {
                option.state |= QStyle::State_Selected;
            }
            delegate.paint(&painter, option, m.index(row, column));
            return image;
        };
        // Even rows get the light fill, odd ones none, a selected one blue over that; the
        // tick column (whose DisplayRole is empty) is painted from its record too.
        QCOMPARE(paint(model, 0, 1, false).pixelColor(115, 2), QColor(241, 250, 255));
        QCOMPARE(paint(model, 0, 0, false).pixelColor(115, 2), QColor(241, 250, 255));
        QCOMPARE(paint(model, 1, 1, false).pixelColor(115, 2), blank);
        QCOMPARE(paint(model, 1, 1, true).pixelColor(115, 2), QColor(81, 149, 206));
        const QImage ticked = paint(model, 1, 0, false).copy(10, 10, 13, 13);
        model.set_check(1, false);
        const QImage unticked = paint(model, 1, 0, false).copy(10, 10, 13, 13);
        QVERIFY(ticked != unticked);
        QVERIFY(paint(model, 1, 0, false).pixelColor(10, 10) != blank);  // the box is there
        // A model that holds no recovery_item_s is painted by the base delegate.
        QStandardItemModel other(1, 1);
        other.setData(other.index(0, 0), "plain");
        QCOMPARE(paint(other, 0, 0, false).pixelColor(115, 2), blank);
    }
};

QTEST_MAIN(result_widgets_test)
#include "test_result_widgets.moc"

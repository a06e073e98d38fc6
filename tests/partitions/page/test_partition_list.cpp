/*
 * Tests partition_model_c and partition_delegate_c on fixed lists, with no disk involved. Row 0 of
 * the model holds the column titles joined by tabs, and rows 1 onward hold the finds. Each find is
 * returned as a partition_item_s under Qt::UserRole and as a tab-joined line under the display and
 * accessible roles. The delegate tests paint single rows onto a white 500×30 image. They check
 * background colours at fixed pixels and look for dark text pixels inside each fifth-of-width
 * column.
 */
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QImage>
#include <QPainter>
#include <QStandardItemModel>
#include <QStyleOptionViewItem>

#include "i18n/format_size.h"
#include "i18n/language_table.h"
#include "partitions/page/partition_delegate.h"
#include "partitions/page/partition_model.h"

namespace {

partition_item_s item(const char* fs, int type, uint64_t start, uint64_t end) {
    return partition_item_s{QString::fromLatin1(fs), type, start, end};
}

// Sizes are easy to check by hand. Sectors 63..32830 are 32768 sectors, which is 16 MiB at 512
// bytes. Sectors 40000..121919 are 81920 sectors, which is 40 MiB.
const QList<partition_item_s> two_finds = {item("NTFS", 7, 63, 32830),
                                           item("FAT32", 12, 40000, 121919)};

TEST(partition_model, title_row_then_the_finds) {
    partition_model_c model(two_finds);
    // Fatal mode aborts the test as soon as the model breaks any of the item-model rules while it
    // is being queried.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.found_count(), 2);
    // The list is flat: a data row has no children.
    EXPECT_EQ(model.rowCount(model.index(1, 0)), 0);

    // The title row still answers Qt::UserRole, with an empty name and zero sectors.
    auto title = model.index(0, 0).data(Qt::UserRole).value<partition_item_s>();
    EXPECT_TRUE(title.fs_name.isEmpty());
    EXPECT_EQ(title.start_sector, 0u);
    EXPECT_EQ(title.end_sector, 0u);
    const QString titles = QStringList{language_text("partition_number"),
                                       language_text("partition_fs"), language_text("partition_ss"),
                                       language_text("partition_es"), language_text("drive_size")}
                               .join('\t');
    EXPECT_EQ(model.index(0, 0).data(Qt::DisplayRole).toString(), titles);
    EXPECT_EQ(model.index(0, 0).data(Qt::AccessibleTextRole).toString(), titles);

    for (int row = 1; row <= 2; ++row) {
        QVariant record = model.index(row, 0).data(Qt::UserRole);
        ASSERT_EQ(record.metaType(), QMetaType::fromType<partition_item_s>());
        auto found = record.value<partition_item_s>();
        EXPECT_EQ(found.fs_name, two_finds[row - 1].fs_name);
        EXPECT_EQ(found.start_sector, two_finds[row - 1].start_sector);
        EXPECT_EQ(found.end_sector, two_finds[row - 1].end_sector);
        EXPECT_EQ(found.partition_type, two_finds[row - 1].partition_type);
    }
    // Numbering of finds starts at 1, and the size field comes from partition_bytes: (32830 - 63 +
    // 1) * 512 = 16 MiB, shown as 16.00M.
    EXPECT_EQ(model.index(1, 0).data(Qt::DisplayRole).toString(), "1\tNTFS\t63\t32830\t16.00M");
    EXPECT_EQ(model.index(2, 0).data(Qt::AccessibleTextRole).toString(),
              "2\tFAT32\t40000\t121919\t40.00M");
    // Rows carry no icon, and asking for a row past the last find gives an invalid index.
    EXPECT_FALSE(model.index(1, 0).data(Qt::DecorationRole).isValid());
    EXPECT_FALSE(model.index(3, 0).isValid());
}

TEST(partition_model, nothing_found_is_the_title_row_alone) {
    partition_model_c model({});
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.found_count(), 0);
}

TEST(partition_model, sizes_of_odd_items) {
    // Both sector ends are inclusive, so one sector (63..63) is 512 bytes. An end before the start
    // gives 0 rather than a wrapped count.
    EXPECT_EQ(partition_model_c::partition_bytes(item("NTFS", 7, 63, 63)), 512u);
    EXPECT_EQ(partition_model_c::partition_bytes(item("NTFS", 7, 100, 99)), 0u);
    EXPECT_EQ(partition_model_c::partition_bytes(item("NTFS", 7, 0, ~uint64_t{0})),
              ~uint64_t{0});  // more than 64 bits of bytes: the largest count
}

// Paints one row of `model` through the delegate on a white canvas as wide as a list.
QImage paint_row(const QAbstractItemModel& model, int row, bool selected = false) {
    partition_delegate_c delegate;
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, 500, 30);
    // Unless selection is asked for, the row's background depends only on whether it is the title
    // row or on its parity.
    option.state = QStyle::State_Enabled;
    if (selected) {
        option.state |= QStyle::State_Selected;
    }
    QImage canvas(500, 30, QImage::Format_RGB32);
    canvas.fill(Qt::white);
    QPainter painter(&canvas);
    delegate.paint(&painter, option, model.index(row, 0));
    return canvas;
}

// Whether some pixel of the column (x from..to) is dark: text was drawn there.
bool has_text(const QImage& canvas, int from, int to) {
    for (int y = 0; y < canvas.height(); ++y) {
        for (int x = from; x < to; ++x) {
            // Gray below 110 counts as ink. Every background used here is lighter: the selection
            // blue (81,149,206) has a gray of about 134, and the title divider's gray is about
            // 227.
            if (qGray(canvas.pixel(x, y)) < 110) {
                return true;
            }
        }
    }
    return false;
}

TEST(partition_delegate, rows_are_as_wide_as_the_view_and_30_high) {
    partition_delegate_c delegate;
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, 533, 10);
    partition_model_c model(two_finds);
    EXPECT_EQ(delegate.sizeHint(option, model.index(1, 0)), QSize(533, 30));
    // The cases shown fit left + width * column / 5 + 15 with integer division. For example, 500 *
    // 2 / 5 + 15 = 215.
    EXPECT_EQ(partition_delegate_c::column_x(0, 500, 0), 15);
    EXPECT_EQ(partition_delegate_c::column_x(0, 500, 2), 215);
    EXPECT_EQ(partition_delegate_c::column_x(0, 533, 1), 121);  // 20 % of 533, cut, plus 15
}

TEST(partition_delegate, title_row_is_drawn_as_column_titles) {
    partition_model_c model(two_finds);
    QImage canvas = paint_row(model, 0);
    // The title background fills the left edge. Each column boundary at x = 100, 200, 300, 400
    // carries a darker divider, and 2 pixels to its right the background shows again.
    EXPECT_EQ(QColor(canvas.pixel(3, 2)), QColor(232, 246, 255));
    for (int column = 1; column < 5; ++column) {
        EXPECT_EQ(QColor(canvas.pixel(500 * column / 5, 2)), QColor(211, 231, 255)) << column;
        EXPECT_EQ(QColor(canvas.pixel(500 * column / 5 + 2, 2)), QColor(232, 246, 255)) << column;
    }
    for (int column = 0; column < 5; ++column) {
        // Text is searched for from 15 past each column's left edge, where column_x places it, to
        // 5 short of the next column.
        EXPECT_TRUE(has_text(canvas, 100 * column + 15, 100 * column + 95)) << column;
    }
}

TEST(partition_delegate, data_rows_alternate_and_show_selection) {
    partition_model_c model(two_finds);
    QImage odd = paint_row(model, 1);
    // Row 1 counts as odd and stays white with no dividers. Row 2 gets a pale blue, and selection
    // replaces either colour with a stronger blue.
    EXPECT_EQ(QColor(odd.pixel(3, 2)), QColor(Qt::white));
    for (int column = 0; column < 5; ++column) {
        EXPECT_TRUE(has_text(odd, 100 * column + 15, 100 * column + 95)) << column;
        EXPECT_EQ(QColor(odd.pixel(500 * column / 5 + 2, 2)), QColor(Qt::white)) << column;
    }
    QImage even = paint_row(model, 2);
    EXPECT_EQ(QColor(even.pixel(3, 2)), QColor(241, 250, 255));
    QImage selected = paint_row(model, 1, true);
    EXPECT_EQ(QColor(selected.pixel(3, 2)), QColor(81, 149, 206));
}

TEST(partition_delegate, other_records_are_drawn_by_the_base_delegate) {
    QStandardItemModel model(2, 1);
    // A record with no partition_item_s is left to the base delegate, so none of this page's row
    // colours appear at the corner.
    model.setData(model.index(0, 0), QString());  // no partition_item_s: nothing of ours
    QImage canvas = paint_row(model, 0);
    EXPECT_EQ(QColor(canvas.pixel(3, 2)), QColor(Qt::white));
}

}  // namespace

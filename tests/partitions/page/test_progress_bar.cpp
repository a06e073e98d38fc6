/*
 * Tests the progress bar's arithmetic and its painting. A parameterised suite checks the last
 * filled column and the percentage text for each value, including values out of range and NaN. A
 * fixture writes a solid red PNG into a scratch folder, styles a bar with it, paints the bar onto
 * a white canvas at `page_bar`, and removes the folder afterwards. The tests then read single
 * pixels to find where the fill ends and where the text lies. A bar whose image cannot be loaded
 * is checked on its own.
 */
#include <gtest/gtest.h>
#include <ostream>

#include <QImage>
#include <QPainter>
#include <cmath>
#include <filesystem>
#include <limits>

#include "partitions/page/progress_bar.h"
#include "tests/support/fixture.h"

namespace {

// QRect counts right and bottom as left + width - 1 and top + height - 1, so the bar covers
// columns 120 to 569 and rows 50 to 61.
const QRect page_bar(120, 50, 450, 12);
const QColor fill_colour(200, 30, 30);
const QColor empty_colour(226, 240, 253);

struct fill_case_s {
    double value;
    int last_column;  // 119: nothing filled
    const char* text;
};

// ctest names a case by what this prints: words, not the bytes of the struct.
void PrintTo(const fill_case_s& c, std::ostream* os) {
    *os << "value " << c.value;
}

class progress_bar_arithmetic : public testing::TestWithParam<fill_case_s> {};

TEST_P(progress_bar_arithmetic, fill_end_and_text) {
    const fill_case_s& c = GetParam();
    EXPECT_EQ(progress_bar_c::fill_end(page_bar, c.value), c.last_column);
    EXPECT_EQ(progress_bar_c::percent_text(c.value).toStdString(), c.text);
}

// The percentage is cut, not rounded: 0.999 gives 120 + 449 x 0.999 = 568.55, so column 568 and
// "99%"; 0.001 gives 120.449, so column 120 while the text still reads "0%". Values below 0, above
// 1 and NaN are held at the edges: -0.25 and NaN give 119, and 1.75 gives 569.
INSTANTIATE_TEST_SUITE_P(
    cases, progress_bar_arithmetic,
    testing::Values(fill_case_s{0.5, 344, "50%"},  // 120 + 449 x 0.5 = 344.5, cut to 344
                    fill_case_s{0.0, 119, "0%"}, fill_case_s{1.0, 569, "100%"},
                    fill_case_s{0.999, 568, "99%"}, fill_case_s{0.001, 120, "0%"},
                    fill_case_s{-0.25, 119, "0%"}, fill_case_s{1.75, 569, "100%"},
                    fill_case_s{std::numeric_limits<double>::quiet_NaN(), 119, "0%"}));

// A bar styled with a plain red image, painted on white at the page's rectangle.
class progress_bar_paint : public testing::Test {
protected:
    // The fill image is 8 x 12, the bar's height, and all of it is `fill_colour`. If the PNG
    // cannot be saved, the ASSERT ends the test before a missing file is styled.
    void SetUp() override {
        image_path_ = QString::fromStdString(scratch_dir("bar") + "/fill.png");
        QImage fill(8, 12, QImage::Format_RGB32);
        fill.fill(fill_colour);
        ASSERT_TRUE(fill.save(image_path_));
        bar_.set_style(image_path_, empty_colour);
    }
    // The error_code overload reports a failed removal in `error` instead of throwing during
    // teardown.
    void TearDown() override {
        std::error_code error;
        std::filesystem::remove_all(std::filesystem::path(image_path_.toStdString()).parent_path(),
                                    error);
    }

    // Paints with a font too small to cover the columns looked at.
    QImage paint(double value, int pixel_size = 1) {
        bar_.value = value;
        QImage canvas(600, 80, QImage::Format_RGB32);
        canvas.fill(Qt::white);
        QPainter painter(&canvas);
        QFont font = painter.font();
        font.setPixelSize(pixel_size);
        painter.setFont(font);
        bar_.paint_bar(painter, page_bar);
        return canvas;
    }

    QString image_path_;
    progress_bar_c bar_;
};

// The value is set to 0.7 first to show that set_style resets it to 0. The brush becomes a texture
// pattern built from the loaded pixmap.
TEST_F(progress_bar_paint, style_loads_the_image_and_starts_empty) {
    bar_.value = 0.7;
    bar_.set_style(image_path_, empty_colour);
    EXPECT_FALSE(bar_.pixmap.isNull());
    EXPECT_EQ(bar_.brush.style(), Qt::TexturePattern);
    EXPECT_EQ(bar_.color, empty_colour);
    EXPECT_EQ(bar_.value, 0.0);
}

// Row 58 lies inside rows 50 to 61. With value 0.5, fill_end gives 344, so columns 120 to 344
// carry the image and 345 to 569 the empty colour. Column 119, column 570, row 49 and row 62 lie
// just outside the bar and must stay white.
TEST_F(progress_bar_paint, half_fills_the_columns_120_to_344) {
    QImage canvas = paint(0.5);
    const int y = 58;
    EXPECT_EQ(QColor(canvas.pixel(120, y)), fill_colour);
    EXPECT_EQ(QColor(canvas.pixel(344, y)), fill_colour);
    EXPECT_EQ(QColor(canvas.pixel(345, y)), empty_colour);
    EXPECT_EQ(QColor(canvas.pixel(569, y)), empty_colour);
    EXPECT_EQ(QColor(canvas.pixel(119, y)), QColor(Qt::white));  // nothing outside the bar
    EXPECT_EQ(QColor(canvas.pixel(570, y)), QColor(Qt::white));
    EXPECT_EQ(QColor(canvas.pixel(200, 49)), QColor(Qt::white));
    EXPECT_EQ(QColor(canvas.pixel(200, 62)), QColor(Qt::white));
}

// Both paints reuse the same `bar_` and only change its value between them.
TEST_F(progress_bar_paint, empty_and_full_bars) {
    QImage empty = paint(0.0);
    EXPECT_EQ(QColor(empty.pixel(120, 58)), empty_colour);
    QImage full = paint(1.0);
    EXPECT_EQ(QColor(full.pixel(120, 58)), fill_colour);
    EXPECT_EQ(QColor(full.pixel(569, 58)), fill_colour);
    EXPECT_EQ(QColor(full.pixel(570, 58)), QColor(Qt::white));
}

// The fill red has qGray (200*11 + 30*16 + 30*5) / 32 = 88, which is below the threshold of 100,
// so a filled bar would count as text. Value 0 keeps every pixel of the bar light apart from the
// text.
TEST_F(progress_bar_paint, percentage_is_written_in_black_at_the_centre_top) {
    QImage canvas = paint(0.0, 10);  // over the empty colour only: any dark pixel is text
    int dark_left = 600, dark_right = -1;
    for (int y = page_bar.top(); y <= page_bar.bottom(); ++y) {
        for (int x = page_bar.left(); x <= page_bar.right(); ++x) {
            if (qGray(canvas.pixel(x, y)) < 100) {
                dark_left = std::min(dark_left, x);
                dark_right = std::max(dark_right, x);
            }
        }
    }
    ASSERT_GE(dark_right, dark_left) << "no text drawn";
    // The centre is 120 + 450 / 2 = 345. The midpoint of the dark columns must lie within 4 pixels
    // of it.
    const int centre = page_bar.left() + page_bar.width() / 2;
    EXPECT_LT(std::abs((dark_left + dark_right) / 2 - centre), 4);
    EXPECT_LT(dark_right - dark_left, 60);  // "0%", not a long text
}

// With no loadable image, the pixmap stays null, yet a full bar must still paint column 130 in
// some colour that is neither white nor the empty colour.
TEST(progress_bar, missing_image_still_fills) {
    progress_bar_c bar;
    bar.set_style(QStringLiteral(":/no/such/image.png"), empty_colour);
    EXPECT_TRUE(bar.pixmap.isNull());
    bar.value = 1.0;
    QImage canvas(600, 80, QImage::Format_RGB32);
    canvas.fill(Qt::white);
    {
        // The painter lives in its own block so that painting has ended before the pixels are
        // read.
        QPainter painter(&canvas);
        QFont font = painter.font();
        font.setPixelSize(1);
        painter.setFont(font);
        bar.paint_bar(&painter, page_bar);
    }
    QColor filled(canvas.pixel(130, 58));
    EXPECT_NE(filled, empty_colour);
    EXPECT_NE(filled, QColor(Qt::white));
}

}  // namespace

/*
 * Builds the home page from two picture buttons and a hidden label, and on each resize moves them
 * vertically using the page-height helpers. It paints the background band, the label's picture and
 * three translated introduction lines directly. Button clicks are forwarded as the start_clicked
 * and resume_clicked signals. Horizontal positions come from the fixed geometries, and only
 * vertical ones are derived.
 */
#include "pages/home_window.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>

#include "i18n/language_code.h"
#include "i18n/language_table.h"
#include "pages/page_style.h"

namespace {

constexpr QSize form_size(676, 492);
constexpr QRect start_geometry(40, 105, 330, 106);
constexpr QRect resume_geometry(425, 105, 323, 106);
constexpr QRect label_geometry(55, 262, 692, 188);
constexpr QPoint picture_offset(55, 240);  // x, and distance above the bottom
constexpr int text_x = 70;
const QColor text_colour(91, 135, 201);

}  // namespace

int home_button_y(int page_height, int button_height) {
    // Example: a 492-pixel page and a 106-pixel button give 492 - (270.6 + 106) = 115.4, so 115.
    return static_cast<int>(page_height - (page_height * 0.55 + button_height));
}

int home_label_y(int page_height, int label_height) {
    return page_height - 60 - label_height;
}

int home_text_y(int page_height, int line) {
    return page_height - 190 + 50 * line;
}

home_window_c::home_window_c(QWidget* parent) : QWidget(parent) {
    setObjectName("HomeForm");
    resize(form_size);
    setPalette(light_page_palette());

    btn_start = new QPushButton(this);
    btn_start->setObjectName("btn_start");
    btn_start->setGeometry(start_geometry);
    btn_start->setStyleSheet(
        image_button_style(start_scan_image("1"), start_scan_image("2"), start_scan_image("3")));
    btn_start->setAccessibleName(language_text("home_start_scan"));

    btn_resume = new QPushButton(this);
    btn_resume->setObjectName("btn_resume");
    btn_resume->setGeometry(resume_geometry);
    btn_resume->setStyleSheet(image_button_style(
        resume_recovery_image("1"), resume_recovery_image("2"), resume_recovery_image("3")));
    btn_resume->setAccessibleName(language_text("home_resume_recovery"));

    lbl_wenzi = new QLabel(this);
    lbl_wenzi->setObjectName("lbl_wenzi");
    lbl_wenzi->setStyleSheet("#lbl_wenzi {border-image: url(:/images/home/wenzi.png); }");
    lbl_wenzi->setGeometry(label_geometry);
    // It is hidden at once because paintEvent draws the same picture, while resizeEvent still
    // keeps the label's place current.
    lbl_wenzi->hide();

    connect(btn_start, &QPushButton::clicked, this, &home_window_c::start_clicked);
    connect(btn_resume, &QPushButton::clicked, this, &home_window_c::resume_clicked);
}

void home_window_c::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int h = height();
    // Only y changes, and x stays where the constructor's geometry put it.
    btn_start->move(btn_start->x(), home_button_y(h, btn_start->height()));
    btn_resume->move(btn_resume->x(), home_button_y(h, btn_resume->height()));
    lbl_wenzi->move(lbl_wenzi->x(), home_label_y(h, lbl_wenzi->height()));
}

void home_window_c::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const int h = height();
    paint_page_background(painter, width());
    // The picture's top sits 240 pixels above the bottom, above the first text line at 190.
    painter.drawPixmap(picture_offset.x(), h - picture_offset.y(),
                       QPixmap(":/images/home/wenzi.png"));
    painter.setFont(arial_font(8));
    painter.setPen(text_colour);
    const QString lines[] = {language_text("home_text1"), language_text("home_text2"),
                             language_text("home_text3")};
    for (int line = 0; line < 3; ++line) {
        painter.drawText(text_x, home_text_y(h, line), lines[line]);
    }
}

/*
 * Holds the look the pages share: one palette built the same way for every colour group, the wide
 * three-state page buttons, the list frame, the two named fonts and the tiled background band.
 * Button and list styling come from fixed style sheets that point at pictures in the Qt resource
 * file.
 */
#include "pages/page_style.h"

#include <QListView>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>

#include "skin/fonts.h"

namespace {

const char* const wide_button_sheet =
    "QPushButton{ border-image: url(:/images/partition_search/btn_wai_1.png); }\n"
    "QPushButton:hover{ border-image: url(:/images/partition_search/btn_wai_2.png);}\n"
    "QPushButton:pressed{  border-image: url(:/images/partition_search/btn_wai_3.png);}";

const char* const list_sheet =
    "QListView  {\n    border-style: none;\n    border: 1px solid #8bb8fe;\n }\n";

constexpr int page_button_width = 100;
constexpr int page_button_height = 30;

}  // namespace

QPalette light_page_palette() {
    QPalette palette;
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Window, Qt::white);
        palette.setColor(group, QPalette::Base, Qt::white);
        palette.setColor(group, QPalette::Button, Qt::white);
        palette.setColor(group, QPalette::Dark, QColor(127, 127, 127));
        palette.setColor(group, QPalette::Mid, QColor(170, 170, 170));
        palette.setColor(group, QPalette::ToolTipBase, QColor(255, 255, 220));
        // Only disabled text is grey, and the active and inactive groups are identical, so focus
        // changes do not recolour the page.
        const QColor text = group == QPalette::Disabled ? QColor(127, 127, 127) : Qt::black;
        palette.setColor(group, QPalette::WindowText, text);
        palette.setColor(group, QPalette::Text, text);
        palette.setColor(group, QPalette::ButtonText, text);
    }
    return palette;
}

void style_page_button(QPushButton* button, const QColor& text_colour) {
    button->setFont(arial_font(11, QFont::Bold));
    QPalette palette = button->palette();
    palette.setColor(QPalette::Active, QPalette::ButtonText, text_colour);
    palette.setColor(QPalette::Inactive, QPalette::ButtonText, text_colour);
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(127, 127, 127));
    button->setPalette(palette);
    button->setStyleSheet(wide_button_sheet);
    // At this 100-pixel width, list_page_c's w / 2 - 50 centres the refresh button.
    button->resize(page_button_width, page_button_height);
}

void style_page_list(QListView* list) {
    list->setStyleSheet(list_sheet);
}

QFont arial_font(int points, int weight) {
    return ui_font(ui_font_arial(), points, weight);
}

QFont verdana_font(int points) {
    return ui_font(ui_font_verdana(), points);
}

void paint_page_background(QPainter& painter, int width) {
    const QPixmap band(":/images/background/bai.png");
    // A brush from a pixmap tiles it, and the band is as tall as the picture, so a picture that
    // fails to load fills nothing.
    painter.fillRect(QRect(0, 0, width, band.height()), QBrush(band));
}

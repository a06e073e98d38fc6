#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>

class QPushButton;
class QListView;

// What the home, volume and disk pages share in their look.

// The pages' light palette: white window, base and buttons, black text, greyed disabled text.
QPalette light_page_palette();

// The wide page buttons (back, refresh, scan): bold 11-point text in `text_colour`, grey
// when disabled, the three-state frame picture, 100 x 30 pixels.
void style_page_button(QPushButton* button, const QColor& text_colour);

// The list's thin blue frame.
void style_page_list(QListView* list);

// The fonts the pages draw with, by the names the design gives them.
QFont arial_font(int points, int weight = QFont::Normal);
QFont verdana_font(int points);

// Text colour of a row this user may not read.
inline QColor greyed_text_colour() {
    return QColor(127, 127, 127);
}

// The page background band: ":/images/background/bai.png" tiled across the top.
class QPainter;
void paint_page_background(QPainter& painter, int width);

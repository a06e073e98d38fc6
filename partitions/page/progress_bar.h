#pragma once

#include <QBrush>
#include <QColor>
#include <QObject>
#include <QPixmap>
#include <QRect>
#include <QString>

class QPainter;

// A progress bar its owner paints into a rectangle of its own: the part done is filled with
// an image, the rest with a plain colour, and the percentage is written on top.
class progress_bar_c : public QObject {
    Q_OBJECT
public:
    QPixmap pixmap;      // the fill image
    QBrush brush;        // textured with pixmap (a plain blue when the image is missing)
    QColor color;        // the part not done yet
    double value = 0.0;  // fraction done, 0..1; values outside are drawn as the nearest end

    // Loads the fill image from `path`, takes `colour` for the rest, and sets value to 0.
    void set_style(const QString& path, const QColor& colour);

    // Paints the bar into `rect` with the painter's font.
    void paint_bar(QPainter* painter, const QRect& rect) const;
    void paint_bar(QPainter& painter, const QRect& rect) const { paint_bar(&painter, rect); }

    // The last column filled for `value` in `rect`: left + (right - left) x value, cut to an
    // integer; left - 1 when nothing is filled (value 0 or less).
    static int fill_end(const QRect& rect, double value);
    // The percentage written on the bar: "%d%%" of the integer part of value x 100.
    static QString percent_text(double value);
};

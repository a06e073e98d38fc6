/*
 * Supplies the tick-box pixmaps from the compiled-in images, or draws a 13-pixel white box with a
 * blue tick when an image does not load.
 */
#include "results/tick_images.h"

#include <QPainter>
#include <QPen>

namespace {

constexpr int drawn_side = 13;

QPixmap drawn_box(bool ticked) {
    QPixmap box(drawn_side, drawn_side);
    box.fill(Qt::white);
    QPainter painter(&box);
    painter.setPen(QColor(139, 184, 241));
    // The rectangle is one pixel short of the side, so its right and bottom edges stay inside the
    // pixmap.
    painter.drawRect(0, 0, drawn_side - 1, drawn_side - 1);
    if (ticked) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor(33, 90, 160), 2));
        const QPointF tick[] = {{3, 6.5}, {5.5, 9.5}, {10, 3.5}};
        painter.drawPolyline(tick, 3);
    }
    return box;
}

}  // namespace

QPixmap tick_image(bool ticked) {
    QPixmap image(ticked ? QStringLiteral(":/images/partition_search/check2.png")
                         : QStringLiteral(":/images/partition_search/check1.png"));
    return image.isNull() ? drawn_box(ticked) : image;
}

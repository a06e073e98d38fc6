#include "partitions/page/progress_bar.h"

#include <QPainter>
#include <cmath>

namespace {

// Stands in for the fill image when it cannot be loaded, so the bar still moves.
const QColor missing_image_fill(81, 149, 206);

double clamped(double value) {
    if (!(value > 0.0)) {  // also NaN
        return 0.0;
    }
    return value < 1.0 ? value : 1.0;
}

}  // namespace

void progress_bar_c::set_style(const QString& path, const QColor& colour) {
    pixmap = QPixmap(path);
    brush = pixmap.isNull() ? QBrush(missing_image_fill) : QBrush(pixmap);
    color = colour;
    value = 0.0;
}

int progress_bar_c::fill_end(const QRect& rect, double value) {
    double done = clamped(value);
    if (done <= 0.0) {
        return rect.left() - 1;
    }
    return rect.left() + static_cast<int>(std::floor((rect.right() - rect.left()) * done));
}

QString progress_bar_c::percent_text(double value) {
    return QString::asprintf("%d%%", static_cast<int>(clamped(value) * 100.0));
}

void progress_bar_c::paint_bar(QPainter* painter, const QRect& rect) const {
    painter->save();
    painter->fillRect(rect, color);
    int end = fill_end(rect, value);
    if (end >= rect.left()) {
        // The image starts at the bar's corner, whatever the owner's coordinates.
        painter->setBrushOrigin(rect.topLeft());
        painter->fillRect(QRect(rect.topLeft(), QPoint(end, rect.bottom())), brush);
    }
    painter->setPen(Qt::black);
    painter->drawText(rect, Qt::AlignHCenter | Qt::AlignTop | Qt::TextDontClip,
                      percent_text(value));
    painter->restore();
}

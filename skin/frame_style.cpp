/*
 * Composes the frame picture from the four skin pictures and copies it onto a window.
 * compose_frame fills the backdrop and page area, then draws each band piece by piece through
 * draw_part; frame_picture_stale tells the frames when to compose again, and paint_frame_picture
 * copies the part lying under a paint area.
 */
#include "skin/frame_style.h"

#include <QPainter>
#include <algorithm>

namespace {

constexpr int band_corner = 64;  // columns of the top band that are never stretched
constexpr QPoint logo_from_right{120, 24};
constexpr QPoint title_baseline{10, 20};

// Skips any piece whose target or source has no area, as when the frame is smaller than the
// pictures' fixed parts.
void draw_part(QPainter& p, const QRect& target, const QPixmap& source, const QRect& from) {
    if (target.width() > 0 && target.height() > 0 && from.width() > 0 && from.height() > 0) {
        p.drawPixmap(target, source, from);
    }
}

}  // namespace

frame_images_s load_frame_images(const QString& folder) {
    return {QPixmap(folder + "/so.png"), QPixmap(folder + "/sl.png"), QPixmap(folder + "/sr.png"),
            QPixmap(folder + "/su.png")};
}

QMargins frame_margins(const frame_images_s& images) {
    return {images.left.width(), images.top.height(), images.right.width(), images.bottom.height()};
}

QPixmap compose_frame(const frame_images_s& img, const frame_picture_s& picture) {
    const int w = picture.size.width();
    const int h = picture.size.height();
    // The pixmap holds device pixels while painting uses device-independent ones: a 400x300 frame
    // at ratio 2 gives an 800x600 pixmap.
    QPixmap pixmap(picture.size * picture.device_pixel_ratio);
    pixmap.setDevicePixelRatio(picture.device_pixel_ratio);
    pixmap.fill(picture.opaque ? frame_backdrop_colour : QColor(Qt::transparent));

    QPainter p(&pixmap);
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    const QMargins m = frame_margins(img);
    p.fillRect(QRect(m.left(), m.top(), w - m.left() - m.right(), h - m.top() - m.bottom()),
               frame_page_colour);

    const QPixmap& top = img.top;
    // At most half the band's width, so the two kept corners never overlap: a 100-wide band keeps
    // 50 columns on each side and its middle piece has an empty source.
    const int corner = std::min(band_corner, top.width() / 2);
    draw_part(p, QRect(0, 0, corner, top.height()), top, QRect(0, 0, corner, top.height()));
    draw_part(p, QRect(w - corner, 0, corner, top.height()), top,
              QRect(top.width() - corner, 0, corner, top.height()));
    // With a 300-wide band on an 800-wide frame, source columns 64..235 are stretched over the 672
    // target columns between the corners.
    draw_part(p, QRect(corner, 0, w - 2 * corner, top.height()), top,
              QRect(corner, 0, top.width() - 2 * corner, top.height()));

    const QPixmap& bottom = img.bottom;
    const int lw = img.left.width();
    const int rw = img.right.width();
    const int bh = bottom.height();
    // The bottom corners keep the side pictures' widths, and only the middle stretches.
    draw_part(p, QRect(lw, h - bh, w - lw - rw, bh), bottom,
              QRect(lw, 0, bottom.width() - lw - rw, bh));
    draw_part(p, QRect(0, h - bh, lw, bh), bottom, QRect(0, 0, lw, bh));
    draw_part(p, QRect(w - rw, h - bh, rw, bh), bottom, QRect(bottom.width() - rw, 0, rw, bh));

    draw_part(p, QRect(w - rw, top.height(), rw, h - top.height() - bh), img.right,
              img.right.rect());
    draw_part(p, QRect(0, top.height(), lw, h - bh - top.height()), img.left, img.left.rect());

    if (picture.logo != nullptr) {
        p.drawPixmap(QPoint(w - logo_from_right.x(), logo_from_right.y()), *picture.logo);
    }
    if (!picture.title.isEmpty()) {
        p.setRenderHint(QPainter::TextAntialiasing);
        p.setFont(picture.title_font);
        p.setPen(Qt::white);
        p.drawText(title_baseline, picture.title);
    }
    return pixmap;
}

bool frame_picture_stale(const QPixmap& picture, QSize size, qreal device_pixel_ratio) {
    return picture.isNull() || picture.devicePixelRatio() != device_pixel_ratio ||
           picture.deviceIndependentSize().toSize() != size;
}

void paint_frame_picture(QPainter& painter, const QPixmap& picture, const QRect& area) {
    const qreal dpr = picture.devicePixelRatio();
    const QPainter::CompositionMode mode = painter.compositionMode();
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    // The source rectangle is in the pixmap's device pixels: area (10, 10, 20, 20) at ratio 2
    // reads (20, 20, 40, 40).
    painter.drawPixmap(area, picture, QRectF(area.topLeft() * dpr, area.size() * dpr).toRect());
    painter.setCompositionMode(mode);
}

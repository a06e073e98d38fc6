#pragma once

#include <QColor>
#include <QFont>
#include <QMargins>
#include <QPixmap>
#include <QSize>
#include <QString>

class QPainter;
class QRect;

// The four pictures a frame is built from: the top band (title, logo and buttons sit on it),
// the two sides and the bottom band, each with its part of the shadow.
struct frame_images_s {
    QPixmap top;
    QPixmap left;
    QPixmap right;
    QPixmap bottom;
};

// Loads so.png, sl.png, sr.png and su.png from a resource folder such as ":/images/system".
frame_images_s load_frame_images(const QString& folder);

// The contents margins the pictures give: (left width, top height, right width, bottom height).
QMargins frame_margins(const frame_images_s& images);

// Colour of the pages' area inside the frame, and of the backdrop behind the shadow where the
// window system cannot show transparency.
inline constexpr QColor frame_page_colour{255, 255, 255};
inline constexpr QColor frame_backdrop_colour{232, 246, 255};

// What a frame picture shows besides the four pictures.
struct frame_picture_s {
    QSize size;  // the frame's size in device-independent pixels
    qreal device_pixel_ratio = 1;
    const QPixmap* logo = nullptr;  // drawn at (width - 120, 24) when given
    QString title;                  // drawn in white with its baseline at (10, 20)
    QFont title_font;
    bool opaque = false;  // lay the picture on frame_backdrop_colour
};

// Composes the whole frame: the top band in three pieces (its outer 64 columns kept, the
// middle stretched), the bottom band likewise with the sides' widths kept, the sides stretched
// between the bands, the page area filled, then logo and title. Sizes below the pictures'
// fixed parts give a clipped picture, never a negative rectangle.
QPixmap compose_frame(const frame_images_s& images, const frame_picture_s& picture);

// True when picture was not composed for a frame of this size and pixel ratio.
bool frame_picture_stale(const QPixmap& picture, QSize size, qreal device_pixel_ratio);

// Copies the part of picture under area onto painter's device, alpha included (the window's
// pixels become exactly the picture's, not a blend over what was there).
void paint_frame_picture(QPainter& painter, const QPixmap& picture, const QRect& area);

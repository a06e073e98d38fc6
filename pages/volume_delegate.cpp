/*
 * Paints each row of the volume list from the volume_item_s stored under Qt::UserRole, and hands
 * any other data to the default painting. A row with an empty root_path is painted as the
 * column-title row. Every other row gets a drive picture, a shortened title, a usage bar inside a
 * frame, the size text and the file system. All positions come from one volume_row_layout computed
 * from the row's width and top, so the column lines and the text stay aligned. The title and size
 * strings come from the volume_model helpers, so the painted row and the row's plain text agree.
 */
#include "pages/volume_delegate.h"

#include <QPainter>

#include "discovery/volume_item.h"
#include "i18n/language_table.h"
#include "pages/list_layout.h"
#include "pages/page_style.h"
#include "pages/volume_model.h"

namespace {

const QColor even_row_colour(241, 250, 255);
const QColor selected_colour(81, 149, 206);
const QColor header_colour(232, 246, 255);
const QColor column_line_colour(211, 231, 255);
const QColor bar_frame_colour(139, 184, 241);
constexpr qreal greyed_opacity = 0.45;
constexpr int title_gap = 6;  // between the title and the next column

}  // namespace

void volume_delegate_c::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
    // The record is read from Qt::UserRole, not DisplayRole; DisplayRole carries only the plain
    // row text.
    const QVariant data = index.data(Qt::UserRole);
    if (!data.canConvert<volume_item_s>()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    const volume_item_s item = data.value<volume_item_s>();
    const QRect& rect = option.rect;
    const int w = rect.width();
    const int y = rect.top();
    const volume_row_layout_s l = volume_row_layout(w, y);
    // Every exit below restores the painter, including the header's early return, so opacity, pen,
    // font and brush origin never reach the next row.
    painter->save();
    // The fills stack in this order: the stripe on even rows, then the selection colour, then, for
    // the header, its own fill over both. A header row therefore never shows the stripe or the
    // selection.
    if (index.row() % 2 == 0) {
        painter->fillRect(rect, even_row_colour);
    }
    if (option.state & QStyle::State_Selected) {
        painter->fillRect(rect, selected_colour);
    }
    if (item.root_path.isEmpty()) {
        painter->fillRect(rect, header_colour);
        painter->setPen(QPen(column_line_colour, 1, Qt::SolidLine));
        painter->drawLine(l.first_line_x, 0, l.first_line_x, y + rect.height());
        painter->drawLine(l.second_line_x, 0, l.second_line_x, y + rect.height());
        painter->setFont(arial_font(10));
        painter->setPen(Qt::black);
        painter->drawText(l.header_title, language_text("volume_logical_drives"));
        painter->drawText(l.header_size, language_text("drive_size"));
        painter->drawText(l.header_file_system, language_text("partition_fs"));
        painter->restore();
        return;
    }
    painter->setPen(QPen(column_line_colour, 1, Qt::SolidLine));
    painter->drawLine(l.first_line_x, y, l.first_line_x, y + rect.height());
    painter->drawLine(l.second_line_x, y, l.second_line_x, y + rect.height());
    // The opacity applies to the picture and to everything drawn after it in this row, until the
    // restore at the end.
    if (!item.readable) {
        painter->setOpacity(greyed_opacity);
    }
    painter->drawPixmap(l.icon, QPixmap(":/images/partition_search/drives.png"));
    const QColor text = item.readable ? QColor(Qt::black) : greyed_text_colour();
    painter->setFont(arial_font(8));
    painter->setPen(text);
    // Mount points and image paths can be long: the title keeps to its column, shortened in
    // the middle so both the name and the end of the path stay readable.
    const int title_width = l.first_line_x - l.title.x() - title_gap;
    painter->drawText(l.title, painter->fontMetrics().elidedText(volume_title(item),
                                                                 Qt::ElideMiddle, title_width));
    painter->setPen(bar_frame_colour);
    painter->drawRect(l.bar_frame);
    painter->setPen(text);
    painter->drawText(l.size_text, volume_size_text(item));
    painter->drawText(l.file_system, item.file_system);
    // Without the free space (a volume that is not mounted) there is no usage to show: an
    // empty frame, not a full red bar.
    if (item.free_known && item.total_bytes != 0) {
        // The red image is loaded even when green is used, because its height sets the height of
        // the filled area for either texture.
        const QPixmap red(":/images/partition_search/red.png");
        const QPixmap texture = volume_usage_is_low(item.free_bytes, item.total_bytes)
                                    ? red
                                    : QPixmap(":/images/partition_search/green.png");
        // This anchors the texture to this row rather than to the view's origin, so every row's
        // bar shows the same part of the image.
        painter->setBrushOrigin(0, y + 6);
        painter->fillRect(volume_usage_fill(w, y, item.free_bytes, item.total_bytes, red.height()),
                          QBrush(texture));
    }
    painter->restore();
}

// The index is ignored: every row, the header included, is as wide as the view and list_row_height
// high.
QSize volume_delegate_c::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    return QSize(option.rect.width(), list_row_height);
}

/*
 * Paints each row of the disk list from the drive_item_s the model gives under Qt::UserRole,
 * placing texts and column lines where drive_row_layout puts them for the row's width and top. A
 * record with an empty name is the header row and gets the translated column titles, while other
 * rows get path, size and row number. A row without such a record falls back to the default
 * painting.
 */
#include "pages/drive_delegate.h"

#include <QPainter>

#include "discovery/drive_item.h"
#include "i18n/format_size.h"
#include "i18n/language_table.h"
#include "pages/list_layout.h"
#include "pages/page_style.h"

namespace {

const QColor even_row_colour(241, 250, 255);
const QColor selected_colour(81, 149, 206);
const QColor header_colour(232, 246, 255);
const QColor column_line_colour(211, 231, 255);

}  // namespace

void drive_delegate_c::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    const QVariant data = index.data(Qt::UserRole);
    if (!data.canConvert<drive_item_s>()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    const drive_item_s item = data.value<drive_item_s>();
    const QRect& rect = option.rect;
    const int y = rect.top();
    const drive_row_layout_s l = drive_row_layout(rect.width(), y);
    // Both return paths below call restore first, so the painter leaves in the state it arrived
    // in.
    painter->save();
    if (index.row() % 2 == 0) {
        painter->fillRect(rect, even_row_colour);
    }
    // Drawn after the stripe so that a selected even row shows the selection colour.
    if (option.state & QStyle::State_Selected) {
        painter->fillRect(rect, selected_colour);
    }
    if (item.name.isEmpty()) {
        // This covers both stripe and selection, so the header row never looks selected.
        painter->fillRect(rect, header_colour);
        painter->setPen(QPen(column_line_colour, 1, Qt::SolidLine));
        painter->drawLine(l.first_line_x, 0, l.first_line_x, y + rect.height());
        painter->drawLine(l.second_line_x, 0, l.second_line_x, y + rect.height());
        painter->setFont(verdana_font(10));
        painter->setPen(Qt::black);
        painter->drawText(l.name, language_text("drive_physical_drives"));
        painter->drawText(l.size, language_text("drive_size"));
        painter->drawText(l.number, language_text("drive_number"));
        painter->restore();
        return;
    }
    painter->setFont(verdana_font(8));
    painter->setPen(item.readable ? QColor(Qt::black) : greyed_text_colour());
    QString name = item.name;
    if (!item.readable) {
        name += "  (" + language_text("no_access") + ")";
    }
    painter->drawText(l.name, name);
    painter->drawText(l.size, format_size(item.size));
    // The header holds row 0, so the first disk shows 1.
    painter->drawText(l.number, QString::asprintf("%d", index.row()));
    painter->restore();
}

QSize drive_delegate_c::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    return QSize(option.rect.width(), list_row_height);
}

/*
 * Paints each file-table cell from the recovery_item_s under Qt::UserRole, and cells without one
 * the standard way. Rows alternate a light fill, and selection paints over it. The tick column
 * shows one of two pixmaps made once in the constructor. Other columns show the model's cell text,
 * in red for damaged files.
 */
#include "results/recovery_delegate.h"

#include <QPainter>

#include "results/models/recovery_model.h"
#include "results/tick_images.h"
#include "skin/fonts.h"

namespace {

const QColor even_row_fill(241, 250, 255);
const QColor selected_fill(81, 149, 206);
constexpr int text_indent = 10;
constexpr int box_offset = 10;
// Files whose clusters now hold other files' data: a red dot before the name, red text.
const QColor damaged_text(176, 0, 0);
constexpr int marker_side = 6;

}  // namespace

recovery_delegate_c::recovery_delegate_c(QObject* parent)
    : QStyledItemDelegate(parent), unticked_(tick_image(false)), ticked_(tick_image(true)) {}

recovery_delegate_c::~recovery_delegate_c() = default;

void recovery_delegate_c::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
    const QVariant record = index.data(Qt::UserRole);
    if (!record.canConvert<recovery_item_s>()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    const recovery_item_s item = record.value<recovery_item_s>();
    const QRect& cell = option.rect;
    // Pen, brush, font and render hint change below and are restored at the end, so the next cell
    // starts clean.
    painter->save();
    // Rows 0, 2, 4 and so on get the light fill; the selection fill covers it.
    if (index.row() % 2 == 0) {
        painter->fillRect(cell, even_row_fill);
    }
    if (option.state & QStyle::State_Selected) {
        painter->fillRect(cell, selected_fill);
    }
    painter->setFont(ui_font(ui_font_symbol(), 8));
    if (index.column() == recovery_model_c::column_check) {
        // The box is square, as wide as the unticked pixmap, 10 pixels in from the cell's top-left
        // corner.
        const int side = unticked_.width();
        painter->drawPixmap(QRect(cell.x() + box_offset, cell.y() + box_offset, side, side),
                            item.check ? ticked_ : unticked_);
    } else {
        if (file_condition_damaged(item.condition.state)) {
            painter->setPen(damaged_text);
            if (index.column() == recovery_model_c::column_name) {
                painter->setRenderHint(QPainter::Antialiasing);
                painter->setBrush(damaged_text);
                // The dot sits centred in the text indent: (10 - 6) / 2 puts it 2 pixels in, half
                // its side above the cell's middle.
                painter->drawEllipse(cell.x() + (text_indent - marker_side) / 2,
                                     cell.center().y() - marker_side / 2, marker_side, marker_side);
            }
        }
        painter->drawText(cell.adjusted(text_indent, 0, 0, 0),
                          Qt::AlignVCenter | Qt::AlignJustify | Qt::TextSingleLine,
                          recovery_model_c::cell_text(item, index.column()));
    }
    painter->restore();
}

// Returning false leaves every event unhandled, so no click on a cell changes a tick here.
bool recovery_delegate_c::editorEvent(QEvent*, QAbstractItemModel*, const QStyleOptionViewItem&,
                                      const QModelIndex&) {
    return false;
}

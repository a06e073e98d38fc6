/*
 * Paints the partition list rows from the partition_item_s under Qt::UserRole, in five equal
 * columns. A row with an empty fs_name is painted as the title row, with column lines, a larger
 * font and the column titles. Other rows show the row number, file system, start and end sectors,
 * and a size from partition_model_c::partition_bytes. Each cell is shortened with a trailing
 * ellipsis to fit its column.
 */
#include "partitions/page/partition_delegate.h"

#include <QPainter>
#include <array>

#include "i18n/format_size.h"
#include "i18n/language_table.h"
#include "partitions/page/partition_model.h"
#include "partitions/partition_item.h"
#include "skin/fonts.h"

namespace {

constexpr int column_count = 5;
constexpr int column_padding = 15;
constexpr int baseline_offset = 20;
constexpr int row_height = 30;

const QColor even_row_fill(241, 250, 255);
const QColor selected_fill(81, 149, 206);
const QColor title_fill(232, 246, 255);
const QColor title_line(211, 231, 255);

}  // namespace

// Multiplying before dividing rounds only once. For example, left 0, width 500 and column 2 give 0
// + 1000 / 5 + 15 = 215.
int partition_delegate_c::column_x(int left, int width, int column) {
    return left + width * column / column_count + column_padding;
}

QSize partition_delegate_c::sizeHint(const QStyleOptionViewItem& option,
                                     const QModelIndex& /*index*/) const {
    return QSize(option.rect.width(), row_height);
}

void partition_delegate_c::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
    const QVariant record = index.data(Qt::UserRole);
    // The type must match exactly; any other data gets the default painting.
    if (record.metaType() != QMetaType::fromType<partition_item_s>()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    const auto item = record.value<partition_item_s>();
    const QRect& rect = option.rect;
    painter->save();
    if (index.row() % 2 == 0) {
        painter->fillRect(rect, even_row_fill);
    }
    if (option.state & QStyle::State_Selected) {
        painter->fillRect(rect, selected_fill);
    }

    std::array<QString, column_count> cells;
    if (item.fs_name.isEmpty()) {
        painter->fillRect(rect, title_fill);
        painter->setPen(QPen(title_line, 1));
        for (int column = 1; column < column_count; ++column) {
            // The lines sit on the column boundaries themselves, without the text padding.
            int x = rect.left() + rect.width() * column / column_count;
            painter->drawLine(x, rect.top(), x, rect.bottom());
        }
        painter->setFont(ui_font(ui_font_verdana(), 10));
        cells = {language_text("partition_number"), language_text("partition_fs"),
                 language_text("partition_ss"), language_text("partition_es"),
                 language_text("drive_size")};
    } else {
        painter->setFont(ui_font(ui_font_verdana(), 8));
        // The number is the model row. The title row is row 0, so the first find is numbered 1.
        cells = {QString::asprintf("%d", index.row()), item.fs_name,
                 QString::asprintf("%llu", static_cast<unsigned long long>(item.start_sector)),
                 QString::asprintf("%llu", static_cast<unsigned long long>(item.end_sector)),
                 format_size(partition_model_c::partition_bytes(item))};
    }
    painter->setPen(Qt::black);
    const QFontMetrics metrics = painter->fontMetrics();
    const int baseline = rect.top() + baseline_offset;
    for (int column = 0; column < column_count; ++column) {
        int x = column_x(rect.left(), rect.width(), column);
        // The room ends a third of the padding before the next column's text. With width 500,
        // column 0 starts at 15 and gets 115 - 15 - 5 = 95 pixels.
        int room = column_x(rect.left(), rect.width(), column + 1) - x - column_padding / 3;
        painter->drawText(x, baseline, metrics.elidedText(cells[column], Qt::ElideRight, room));
    }
    painter->restore();
}

/*
 * Draws the file table's header with a fixed height, flat colours and its own captions, and turns
 * left presses into signals. A press on column 0 flips all_ticked_ and emits check_all. A press
 * inside a caption of columns 1 to 4 emits sort_column. all_ticked_ is the state shared by the
 * press handler, set_all_ticked and paintSection, which draws the box from it.
 */
#include "results/my_header_view.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyle>

#include "i18n/language_table.h"
#include "results/models/recovery_model.h"
#include "results/tick_images.h"
#include "skin/fonts.h"

namespace {

// The header height and the box offset are fixed pixels, as are the caption offsets in
// paintSection.
constexpr int header_height = 24;
constexpr int box_x = 10;  // the box's place in its section
constexpr int box_y = 5;
const QColor header_fill(232, 246, 255);
const QColor header_line(211, 231, 255);

}  // namespace

MyHeaderView::MyHeaderView(Qt::Orientation orientation, QWidget* parent)
    : QHeaderView(orientation, parent), unticked_(tick_image(false)), ticked_(tick_image(true)) {
    // The captions are painted here, not by the style: the box column may be as narrow as
    // the box and its margin.
    setMinimumSectionSize(box_x + unticked_.width());
}

MyHeaderView::~MyHeaderView() = default;

QSize MyHeaderView::sizeHint() const {
    QSize hint = QHeaderView::sizeHint();
    hint.setHeight(header_height);
    return hint;
}

void MyHeaderView::set_all_ticked(bool value) {
    all_ticked_ = value;
    viewport()->update();
}

void MyHeaderView::mousePressEvent(QMouseEvent* event) {
    // Takes the coordinate along the header: x for a horizontal header, y otherwise.
    const int x = orientation() == Qt::Horizontal ? event->position().toPoint().x()
                                                  : event->position().toPoint().y();
    const int section = logicalIndexAt(x);
    if (event->button() == Qt::LeftButton && section == recovery_model_c::column_check) {
        // The box flips on every press, whatever the rows' ticks are; set_all_ticked brings it
        // back in line after a refill.
        all_ticked_ = !all_ticked_;
        emit check_all(all_ticked_);
    } else if (event->button() == Qt::LeftButton && section > recovery_model_c::column_check &&
               section < recovery_model_c::column_total) {
        // A press on the grip between two captions starts a resize, not a sort.
        const int margin = style()->pixelMetric(QStyle::PM_HeaderGripMargin, nullptr, this);
        const int start = sectionViewportPosition(section);
        const int end = start + sectionSize(section);
        // Presses within the grip margin of either edge do not sort. For example, with a margin of
        // 4 on a section from 100 to 200, x from 104 to 195 sorts.
        if (x - start >= margin && end - x > margin) {
            emit sort_column(section);
        }
    }
    // Repaints for the box state, then hands the press to the base class so resizing and selection
    // still work.
    viewport()->update();
    QHeaderView::mousePressEvent(event);
}

void MyHeaderView::paintSection(QPainter* painter, const QRect& rect, int logical_index) const {
    painter->save();
    painter->fillRect(rect, header_fill);
    painter->setPen(QPen(header_line, 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    // Draws a line one pixel left of the section to separate it from its neighbour, and another
    // along the bottom edge.
    painter->drawLine(rect.x() - 1, rect.y(), rect.x() - 1, rect.y() + rect.height());
    painter->drawLine(rect.x(), rect.y() + rect.height() - 1, rect.x() + rect.width(),
                      rect.y() + rect.height() - 1);
    painter->setFont(ui_font(ui_font_arial(), 8));
    painter->setPen(Qt::black);
    switch (logical_index) {
        case recovery_model_c::column_check: {
            // The box is drawn square, sized by the unticked image's width.
            const int side = unticked_.width();
            painter->drawPixmap(QRect(rect.x() + box_x, rect.y() + box_y, side, side),
                                all_ticked_ ? ticked_ : unticked_);
            break;
        }
        case recovery_model_c::column_name:
            // Caption positions are fixed pixel offsets; neither style nor font metrics are used.
            painter->drawText(rect.x() + 15, rect.y() + 14, language_text("recovery_name"));
            break;
        case recovery_model_c::column_size:
            painter->drawText(rect.x() + 15, rect.y() + 14, language_text("drive_size"));
            break;
        case recovery_model_c::column_date1:
            painter->drawText(rect.x() + 10, rect.y() + 14, language_text("recovery_date1"));
            break;
        case recovery_model_c::column_date2:
            painter->drawText(rect.x() + 10, rect.y() + 14, language_text("recovery_date2"));
            break;
        default:
            break;
    }
    // Restores the painter's state saved at the start, so the fill, pen and font set here do not
    // carry over to the next section.
    painter->restore();
}

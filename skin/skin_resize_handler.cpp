/*
 * Turns mouse events on a frameless frame into moves and resizes of that frame. press records the
 * global press point and the frame's geometry, finds the border edges under the mouse, and either
 * hands a border press to the window system's resize or keeps the edges for its own. A press in
 * the interior only arms a move, and only while moving is enabled. move then either updates the
 * cursor while the left button is up, or drags from the recorded geometry by the mouse's travel;
 * release drops whatever was in progress. The mode field ties the calls together, so a drag acts
 * only after press has set it.
 */
#include "skin/skin_resize_handler.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>
#include <algorithm>

QSkinWidgetResizeHandler::QSkinWidgetResizeHandler(QWidget* frame_widget) : frame(frame_widget) {}

Qt::Edges QSkinWidgetResizeHandler::edges_at(QPoint pos) const {
    Qt::Edges edges;
    const QRect r = frame->rect();
    // A point outside the frame gives no edges, so set_cursor_for falls back to the arrow there.
    if (!r.contains(pos)) {
        return edges;
    }
    // Worked example for an 800-wide frame: r.right() is 799, so x 0..3 is the left edge and x
    // 796..799 (x > 795) is the right edge. A corner gets one horizontal and one vertical edge.
    if (pos.x() < border_width) {
        edges |= Qt::LeftEdge;
    } else if (pos.x() > r.right() - border_width) {
        edges |= Qt::RightEdge;
    }
    if (pos.y() < border_width) {
        edges |= Qt::TopEdge;
    } else if (pos.y() > r.bottom() - border_width) {
        edges |= Qt::BottomEdge;
    }
    return edges;
}

void QSkinWidgetResizeHandler::press(const QMouseEvent& event) {
    // Reset first, so any press, including a right or middle one, cancels what an earlier press
    // had armed.
    mode = mode_e::none;
    if (event.button() != Qt::LeftButton) {
        return;
    }
    press_global = event.globalPosition().toPoint();
    press_geometry = frame->geometry();
    const Qt::Edges edges = edges_at(event.position().toPoint());
    if (edges) {
        QWindow* window = frame->windowHandle();
        // When the window system takes the resize, mode stays none and later move calls leave the
        // frame alone.
        if (window != nullptr && window->startSystemResize(edges)) {
            return;  // the window system has the mouse now
        }
        mode = mode_e::resizing;
        resize_edges = edges;
        return;
    }
    if (moving_enabled) {
        mode = mode_e::move_armed;
    }
}

bool QSkinWidgetResizeHandler::move(const QMouseEvent& event, bool over_button) {
    if (!(event.buttons() & Qt::LeftButton)) {
        mode = mode_e::none;
        set_cursor_for(over_button ? Qt::Edges() : edges_at(event.position().toPoint()));
        return false;
    }
    // The delta always runs from the press point and is applied to the geometry saved at press, so
    // repeated move events do not add up.
    const QPoint delta = event.globalPosition().toPoint() - press_global;
    switch (mode) {
        case mode_e::none:
            return false;
        case mode_e::move_armed: {
            if (delta.manhattanLength() < QApplication::startDragDistance()) {
                return false;
            }
            QWindow* window = frame->windowHandle();
            if (window != nullptr && window->startSystemMove()) {
                mode = mode_e::none;  // the window system moves it from here on
                return true;
            }
            mode = mode_e::moving;
            [[fallthrough]];
        }
        case mode_e::moving:
            frame->move(press_geometry.topLeft() + delta);
            return true;
        case mode_e::resizing: {
            QRect g = press_geometry;
            // Each edge is clamped so the size never drops below the minimum, which is at least
            // 1x1. With left 100, right 899 and a minimum width of 800, the left edge becomes
            // min(100 + dx, 100), so dragging it right stops at 100.
            const QSize min = frame->minimumSize().expandedTo(QSize(1, 1));
            if (resize_edges & Qt::LeftEdge) {
                g.setLeft(std::min(g.left() + delta.x(), g.right() + 1 - min.width()));
            }
            if (resize_edges & Qt::RightEdge) {
                g.setRight(std::max(g.right() + delta.x(), g.left() + min.width() - 1));
            }
            if (resize_edges & Qt::TopEdge) {
                g.setTop(std::min(g.top() + delta.y(), g.bottom() + 1 - min.height()));
            }
            if (resize_edges & Qt::BottomEdge) {
                g.setBottom(std::max(g.bottom() + delta.y(), g.top() + min.height() - 1));
            }
            frame->setGeometry(g);
            return true;
        }
    }
    return false;
}

void QSkinWidgetResizeHandler::release() {
    mode = mode_e::none;
}

void QSkinWidgetResizeHandler::set_cursor_for(Qt::Edges edges) {
    // On the window, not the frame widget: a page the mouse enters next then shows its own
    // cursor instead of inheriting the frame's resize arrows.
    QWindow* window = frame->windowHandle();
    if (window == nullptr) {
        return;
    }
    Qt::CursorShape shape = Qt::ArrowCursor;
    const bool horizontal = edges & (Qt::LeftEdge | Qt::RightEdge);
    const bool vertical = edges & (Qt::TopEdge | Qt::BottomEdge);
    if (horizontal && vertical) {
        const bool falling =
            edges == (Qt::LeftEdge | Qt::TopEdge) || edges == (Qt::RightEdge | Qt::BottomEdge);
        shape = falling ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor;
    } else if (horizontal) {
        shape = Qt::SizeHorCursor;
    } else if (vertical) {
        shape = Qt::SizeVerCursor;
    }
    // The cursor is only set when its shape changes, so hovering the mouse does not reset it on
    // every event.
    if (window->cursor().shape() != shape) {
        window->setCursor(shape);
    }
}

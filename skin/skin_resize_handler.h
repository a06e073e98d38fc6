#pragma once

#include <QPoint>
#include <QRect>
#include <Qt>

class QMouseEvent;
class QWidget;

// Moves a frameless frame by its interior and resizes it by its border, through the window
// system's own move and resize (QWindow::startSystemMove / startSystemResize, on X11 and
// Wayland alike). Where the platform offers neither, it moves and resizes the window itself.
// The frame feeds it its mouse events after its buttons had their turn, and switches moving
// on and off by its own rule (the title area, off the buttons).
class QSkinWidgetResizeHandler {
public:
    // Width of the band along the frame's edges that resizes.
    static constexpr int border_width = 4;

    explicit QSkinWidgetResizeHandler(QWidget* frame);

    void setMovingEnabled(bool on) { moving_enabled = on; }
    bool isMovingEnabled() const { return moving_enabled; }

    // The edges a press at pos (frame coordinates) would resize; none inside the border.
    Qt::Edges edges_at(QPoint pos) const;

    // A press not taken by a button: starts a resize on the border at once; arms a move when
    // moving is on (the move starts once the mouse has travelled the drag distance, so clicks
    // and double-clicks on the title area still arrive).
    void press(const QMouseEvent& event);
    // Drags an armed move or resize, or shows the resize cursor over the border while no
    // button is down and the mouse is not over a frame button. True when it moved or resized.
    bool move(const QMouseEvent& event, bool over_button);
    void release();

    // True while a move or resize is in progress or armed.
    bool busy() const { return mode != mode_e::none; }

private:
    enum class mode_e { none, move_armed, moving, resizing };

    void set_cursor_for(Qt::Edges edges);

    QWidget* frame;
    bool moving_enabled = true;
    mode_e mode = mode_e::none;
    Qt::Edges resize_edges;
    QPoint press_global;
    QRect press_geometry;
};

// The dialog frame moves and resizes the same way.
using QSkinDialogResizeHandler = QSkinWidgetResizeHandler;

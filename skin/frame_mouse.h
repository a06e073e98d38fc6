#pragma once

#include <QMouseEvent>
#include <QRect>

#include "skin/frame_buttons.h"
#include "skin/skin_resize_handler.h"

// The mouse rules both frames share: buttons first, then moving and resizing. Each returns the
// index of the button whose state changed (the frame repaints it), or -1.

// Presses at y <= title_area_bottom may move the window, unless they hit a button; presses
// below never do (the border still resizes).
inline constexpr int title_area_bottom = 100;

template <class T>
int frame_mouse_press(button_list<T>& buttons, QSkinWidgetResizeHandler& handler,
                      const QMouseEvent& event, const QRect& frame_rect) {
    const QPoint pos = event.position().toPoint();
    if (pos.y() > title_area_bottom) {
        handler.setMovingEnabled(false);
        handler.press(event);
        return -1;
    }
    const frame_press_s pressed = press_buttons(buttons, pos, frame_rect);
    handler.setMovingEnabled(!pressed.hit);
    if (!pressed.hit) {
        handler.press(event);
    }
    return pressed.changed;
}

// The frame runs the click action of the returned button.
template <class T>
int frame_mouse_release(button_list<T>& buttons, QSkinWidgetResizeHandler& handler,
                        const QMouseEvent& event, const QRect& frame_rect) {
    handler.release();
    return release_buttons(buttons, event.position().toPoint(), frame_rect);
}

template <class T>
int frame_mouse_move(button_list<T>& buttons, QSkinWidgetResizeHandler& handler,
                     const QMouseEvent& event, const QRect& frame_rect) {
    const QPoint pos = event.position().toPoint();
    const int changed = hover_buttons(buttons, pos, frame_rect);
    handler.move(event, on_any_button(buttons, pos, frame_rect));
    return changed;
}

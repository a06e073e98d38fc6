#pragma once

#include <QPoint>
#include <QRect>
#include <memory>
#include <vector>

#include "skin/button.h"

// The frame's buttons in creation order, which is the order of hit testing and drawing.
template <class T>
using button_list = std::vector<std::unique_ptr<button_c<T>>>;

// Outcome of a press inside the title area.
struct frame_press_s {
    bool hit = false;  // the press lay on a button: the window must not move
    int changed = -1;  // index of the button that became pressed, or -1
};

// Presses the first hit button that is not pressed yet; a button already pressed (a second
// delivery of the same press) changes nothing.
template <class T>
frame_press_s press_buttons(button_list<T>& buttons, QPoint pos, const QRect& frame_rect) {
    frame_press_s result;
    for (size_t i = 0; i < buttons.size(); ++i) {
        button_c<T>& b = *buttons[i];
        if (!b.hit_test(pos, frame_rect)) {
            continue;
        }
        result.hit = true;
        if (b.state != 2) {
            b.state = 2;
            result.changed = static_cast<int>(i);
            return result;
        }
    }
    return result;
}

// A release over the first hit button that is not in hover state: it goes to hover and its
// index is returned (the frame then runs its click action); -1 when none.
template <class T>
int release_buttons(button_list<T>& buttons, QPoint pos, const QRect& frame_rect) {
    for (size_t i = 0; i < buttons.size(); ++i) {
        button_c<T>& b = *buttons[i];
        if (b.hit_test(pos, frame_rect) && b.state != 1) {
            b.state = 1;
            return static_cast<int>(i);
        }
    }
    return -1;
}

// Hover: a resting button under the mouse lights up, a lit or pressed button the mouse left
// goes back to normal; at most one button changes per move. Returns its index or -1.
template <class T>
int hover_buttons(button_list<T>& buttons, QPoint pos, const QRect& frame_rect) {
    for (size_t i = 0; i < buttons.size(); ++i) {
        button_c<T>& b = *buttons[i];
        if (b.hit_test(pos, frame_rect)) {
            if (b.state == 0) {
                b.state = 1;
                return static_cast<int>(i);
            }
        } else if (b.state != 0) {
            b.state = 0;
            return static_cast<int>(i);
        }
    }
    return -1;
}

// True when pos lies on any button.
template <class T>
bool on_any_button(const button_list<T>& buttons, QPoint pos, const QRect& frame_rect) {
    for (const auto& b : buttons) {
        if (b->hit_test(pos, frame_rect)) {
            return true;
        }
    }
    return false;
}

// Lit buttons back to normal (the mouse left the window); true when one changed.
template <class T>
bool unlight_buttons(button_list<T>& buttons) {
    bool changed = false;
    for (auto& b : buttons) {
        if (b->state == 1) {
            b->state = 0;
            changed = true;
        }
    }
    return changed;
}

// Every button back to its normal picture; true when one changed.
template <class T>
bool rest_buttons(button_list<T>& buttons) {
    bool changed = false;
    for (auto& b : buttons) {
        changed = changed || b->state != 0;
        b->state = 0;
    }
    return changed;
}

#pragma once

#include <QPainter>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QString>
#include <array>

// A button of a skinned frame: not a widget, but three pictures, a rectangle and a state that
// the frame hit-tests in its mouse handlers and draws over its frame picture. T is the frame
// class (QSkinWidget or QSkinDialog); the click action is one of its member functions.
template <class T>
class button_c {
public:
    using action_t = void (T::*)();

    button_c() = default;
    button_c(const button_c&) = delete;
    button_c& operator=(const button_c&) = delete;
    virtual ~button_c() = default;

    // Loads the normal, hover and pressed pictures and places the button.
    virtual void setup(const QString& normal, const QString& hover, const QString& pressed,
                       const QRect& r) {
        set_images(normal, hover, pressed);
        rect = r;
    }

    // True when pos (frame coordinates) lies on the button in a frame of frame_rect.
    virtual bool hit_test(const QPoint& pos, const QRect& frame_rect) const = 0;

    // Draws the picture of the current state.
    virtual void draw(QPainter& painter, const QRect& frame_rect) const = 0;

    // Where the button lies in a frame of frame_rect (for repaints and accessibility).
    virtual QRect placed(const QRect& frame_rect) const = 0;

    // Swaps the three pictures (the maximise button becomes the restore button and back).
    // A picture that does not exist stays null: the button then draws nothing but still works.
    virtual void set_images(const QString& normal, const QString& hover, const QString& pressed) {
        images = {QPixmap(normal), QPixmap(hover), QPixmap(pressed)};
    }

    std::array<QPixmap, 3> images;  // 0 normal, 1 hover, 2 pressed
    int state = 0;                  // index into images
    QRect rect;
    action_t click_action = nullptr;
    QString name;  // what the button does, in the current language: its accessible name

protected:
    const QPixmap& current() const { return images[static_cast<size_t>(state)]; }
};

// Placed from the frame's left edge: rect is in frame coordinates.
template <class T>
class top_button_c : public button_c<T> {
public:
    bool hit_test(const QPoint& pos, const QRect&) const override {
        // Inclusive of the last column and row inside the rectangle.
        return pos.x() >= this->rect.left() && pos.x() <= this->rect.right() &&
               pos.y() >= this->rect.top() && pos.y() <= this->rect.bottom();
    }
    void draw(QPainter& painter, const QRect&) const override {
        painter.drawPixmap(this->rect.topLeft(), this->current());
    }
    QRect placed(const QRect&) const override { return this->rect; }
};

// Placed from the frame's right edge: rect's x counts leftwards from the last column, so the
// button keeps its distance from the right edge when the frame is resized.
template <class T>
class system_button_c : public button_c<T> {
public:
    bool hit_test(const QPoint& pos, const QRect& frame_rect) const override {
        const int mirrored = (frame_rect.width() - 1) - pos.x();
        return mirrored >= this->rect.left() && mirrored <= this->rect.right() &&
               pos.y() >= this->rect.top() && pos.y() <= this->rect.bottom();
    }
    void draw(QPainter& painter, const QRect& frame_rect) const override {
        painter.drawPixmap(placed(frame_rect).topLeft(), this->current());
    }
    QRect placed(const QRect& frame_rect) const override {
        return QRect((frame_rect.width() - 1) - this->rect.right(), this->rect.top(),
                     this->rect.width(), this->rect.height());
    }
};

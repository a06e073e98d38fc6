/*
 * Shows the painted buttons of QSkinWidget and QSkinDialog frames to the accessibility framework.
 * The factory wraps each frame in a window interface that lists the frame's child widgets first
 * and its buttons after them. Button interfaces are created on demand by index, registered with
 * the accessibility cache, and removed when the window interface is destroyed. On every call each
 * button interface reads its name, state and rectangle from the frame, and its press action calls
 * the frame's click_button.
 */
#include "skin/frame_accessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPointer>
#include <vector>

#include "skin/qskin_dialog.h"
#include "skin/qskin_widget.h"

namespace {

// One frame button. Has no QObject of its own: it lives as long as the frame's interface.
template <class T>
class frame_button_accessible_c : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    frame_button_accessible_c(T* frame_widget, size_t button_index)
        : frame(frame_widget), index(button_index) {}

    // The frame is held through a QPointer, so once the frame is destroyed or its button list
    // shrinks, every query answers empty or invisible.
    bool isValid() const override {
        return !frame.isNull() && index < frame->frame_buttons().size();
    }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return frame ? frame->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override {
        return QAccessible::queryAccessibleInterface(frame.data());
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text t) const override {
        if (!isValid() || (t != QAccessible::Name && t != QAccessible::Description)) {
            return {};
        }
        return frame->frame_buttons()[index]->name;
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!isValid()) {
            return {};
        }
        const QRect local = frame->button_rect(index);
        // button_rect is in frame coordinates; only its top-left corner is mapped to the screen,
        // and the size is kept as it is.
        return QRect(frame->mapToGlobal(local.topLeft()), local.size());
    }
    QAccessible::Role role() const override { return QAccessible::Button; }
    // State 2 is the pressed picture and state 1 the hover picture, matching the images index of
    // button_c.
    QAccessible::State state() const override {
        QAccessible::State s;
        if (!isValid() || !frame->isVisible()) {
            s.invisible = true;
        } else if (frame->frame_buttons()[index]->state == 2) {
            s.pressed = true;
        } else if (frame->frame_buttons()[index]->state == 1) {
            s.hotTracked = true;
        }
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                    : nullptr;
    }

    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& action) override {
        if (action == pressAction() && isValid()) {
            frame->click_button(index);
        }
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QPointer<T> frame;
    size_t index;
};

// The frame window: its child widgets first, then its buttons.
template <class T>
class frame_accessible_c : public QAccessibleWidget {
public:
    explicit frame_accessible_c(T* frame) : QAccessibleWidget(frame, QAccessible::Window) {}

    // The cache owns the button interfaces, so they are removed by their ids and not deleted
    // directly.
    ~frame_accessible_c() override {
        for (QAccessible::Id id : ids) {
            QAccessible::deleteAccessibleInterface(id);
        }
    }

    int childCount() const override {
        return QAccessibleWidget::childCount() + static_cast<int>(button_count());
    }

    QAccessibleInterface* child(int i) const override {
        const int widgets = QAccessibleWidget::childCount();
        if (i < widgets) {
            return QAccessibleWidget::child(i);
        }
        // A child index past the widgets gives the button index: with 3 widgets, child 4 is button
        // 1.
        const size_t b = static_cast<size_t>(i - widgets);
        if (b >= button_count()) {
            return nullptr;
        }
        return button(b);
    }

    // Only buttons already created are searched; an interface that is not found goes to the widget
    // lookup.
    int indexOfChild(const QAccessibleInterface* c) const override {
        for (size_t b = 0; b < interfaces.size(); ++b) {
            if (interfaces[b] == c) {
                return QAccessibleWidget::childCount() + static_cast<int>(b);
            }
        }
        return QAccessibleWidget::indexOfChild(c);
    }

    QAccessibleInterface* childAt(int x, int y) const override {
        // Buttons hit-test in frame coordinates, so the screen point is mapped first; a button
        // wins over any widget under it.
        const QPoint local = frame()->mapFromGlobal(QPoint(x, y));
        const QRect frame_rect = frame()->rect();
        for (size_t b = 0; b < button_count(); ++b) {
            if (frame()->frame_buttons()[b]->hit_test(local, frame_rect)) {
                return button(b);
            }
        }
        return QAccessibleWidget::childAt(x, y);
    }

private:
    T* frame() const { return static_cast<T*>(widget()); }
    size_t button_count() const { return frame()->frame_buttons().size(); }

    QAccessibleInterface* button(size_t b) const {
        // Creates every missing interface up to b in order, so interfaces[i] always holds button i
        // and its id sits at the same position in ids.
        while (interfaces.size() <= b) {
            auto* iface = new frame_button_accessible_c<T>(frame(), interfaces.size());
            ids.push_back(QAccessible::registerAccessibleInterface(iface));
            interfaces.push_back(iface);
        }
        return interfaces[b];
    }

    mutable std::vector<QAccessibleInterface*> interfaces;  // owned by the accessibility cache
    mutable std::vector<QAccessible::Id> ids;
};

// The class name comes from the object's meta-object, so the static cast matches the object's
// class; other classes return null and are left to other factories.
QAccessibleInterface* frame_factory(const QString& class_name, QObject* object) {
    if (class_name == QLatin1String("QSkinWidget")) {
        return new frame_accessible_c<QSkinWidget>(static_cast<QSkinWidget*>(object));
    }
    if (class_name == QLatin1String("QSkinDialog")) {
        return new frame_accessible_c<QSkinDialog>(static_cast<QSkinDialog*>(object));
    }
    return nullptr;
}

}  // namespace

void install_frame_accessibility() {
    // The function-local static runs the lambda once, so repeated calls install the factory only
    // one time.
    static const bool installed = [] {
        QAccessible::installFactory(frame_factory);
        return true;
    }();
    (void)installed;
}

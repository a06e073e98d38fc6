/*
 * Runs the main-window frame: it builds seven buttons in a fixed order, first the three top-bar
 * buttons and then close, maximise, minimise and settings, plus the title menu, and paints a
 * composed frame picture with those buttons over it. Mouse events go through the shared
 * frame_mouse rules. Their returned index selects the rectangle to repaint and, on release, the
 * member action stored in that button, so the top-bar actions reach the subclass's show_page and
 * leave_scan. max_button points into buttons and has its pictures, name and action swapped by
 * maximise and restore, while is_normal, saved_geometry and used_window_maximised carry the
 * maximised state between calls of toggle_maximised.
 */
#include "skin/qskin_widget.h"

#include <QAction>
#include <QActionGroup>
#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>

#include "i18n/language_code.h"
#include "i18n/language_table.h"
#include "skin/fonts.h"
#include "skin/frame_accessible.h"
#include "skin/frame_alpha.h"
#include "skin/frame_mouse.h"

namespace {

constexpr int repaint_period_ms = 400;

// Joins name and state into a resource path: ("maxButton", 2) gives
// ":/images/system/maxButton2.png".
const QString system_image(const char* name, int state) {
    return QStringLiteral(":/images/system/%1%2.png").arg(QLatin1String(name)).arg(state);
}

bool window_system_places_windows() {
    // A Wayland client cannot position its own top-level window.
    return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

}  // namespace

QSkinWidget::QSkinWidget(QWidget* parent) : QWidget(parent), resize_handler(this) {
    install_frame_accessibility();
    logo = QPixmap(QStringLiteral(":/images/top/logo.png"));

    // One row per top-bar button, holding its picture number, x position, action and name; all
    // three share y 25 and size 95x70.
    struct top_s {
        const char* number;
        int x;
        button_c<QSkinWidget>::action_t action;
        QString name;
    };
    const top_s tops[] = {
        {"1", 10, &QSkinWidget::on_click_quick_scan, language_text("top_quick_scan")},
        {"2", 113, &QSkinWidget::on_click_disks, language_text("top_partitions")},
        {"3", 216, &QSkinWidget::on_click_deep_scan, language_text("top_deep_scan")}};
    // Each top-bar button gets its three state pictures by button number and state number.
    for (const top_s& top : tops) {
        const QString n = QLatin1String(top.number);
        add_button(std::make_unique<top_button_c<QSkinWidget>>(), top_button_image(n, "1"),
                   top_button_image(n, "2"), top_button_image(n, "3"), QRect(top.x, 25, 95, 70),
                   top.action, top.name);
    }
    // Indices 3..6 follow from this order, so inserting a button here shifts every index after it.
    add_button(std::make_unique<system_button_c<QSkinWidget>>(), system_image("quiButton", 1),
               system_image("quiButton", 2), system_image("quiButton", 3), QRect(1, 1, 30, 21),
               &QSkinWidget::on_click_close, language_text("frame_close"));
    add_button(std::make_unique<system_button_c<QSkinWidget>>(), system_image("maxButton", 1),
               system_image("maxButton", 2), system_image("maxButton", 3), QRect(31, 1, 30, 21),
               &QSkinWidget::maximise, language_text("frame_maximize"));
    // Taken right after adding, so it is the maximise button; it stays valid when later push_backs
    // grow the vector, since only the unique_ptr moves.
    max_button = buttons.back().get();
    add_button(std::make_unique<system_button_c<QSkinWidget>>(), system_image("minButton", 1),
               system_image("minButton", 2), system_image("minButton", 3), QRect(61, 1, 30, 21),
               &QSkinWidget::minimise, language_text("frame_minimize"));
    add_button(std::make_unique<system_button_c<QSkinWidget>>(), system_image("settingButton", 1),
               system_image("settingButton", 2), system_image("settingButton", 3),
               QRect(91, 1, 30, 21), &QSkinWidget::show_title_menu, language_text("frame_menu"));
    build_title_menu();

    // A top-level window even when given a parent, drawn without the window system's frame.
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    // The title is drawn into the frame picture, so a later setWindowTitle call triggers a rebuild
    // through changeEvent.
    setWindowTitle(QStringLiteral("Ostrevia"));

    connect(&repaint_timer, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    repaint_timer.start(repaint_period_ms);
    setMouseTracking(true);

    images = load_frame_images(QStringLiteral(":/images/system"));
    setContentsMargins(frame_margins(images));
    style_dirty = true;
}

QSkinWidget::~QSkinWidget() = default;

void QSkinWidget::add_button(std::unique_ptr<button_c<QSkinWidget>> button, const QString& normal,
                             const QString& hover, const QString& pressed, const QRect& rect,
                             button_c<QSkinWidget>::action_t action, const QString& name) {
    button->setup(normal, hover, pressed, rect);
    button->click_action = action;
    button->name = name;
    buttons.push_back(std::move(button));
}

void QSkinWidget::build_title_menu() {
    menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("title_menu"));
    QMenu* languages = menu->addMenu(language_text("menu_language"));
    languages->setObjectName(QStringLiteral("language_menu"));
    auto* group = new QActionGroup(languages);
    // Runs from the last language to the first, so the menu lists them in reverse, while each
    // entry's data and captured i stay its index into language_list.
    for (int i = static_cast<int>(language_list.size()) - 1; i >= 0; --i) {
        QAction* action = languages->addAction(language_list.at(i));
        action->setData(i);
        action->setCheckable(true);
        // The entry of language_index starts checked, and the exclusive QActionGroup keeps at most
        // one entry checked.
        action->setChecked(i == language_index);
        group->addAction(action);
        // The choice is recorded before the virtual handler runs, so the handler can read it
        // through chosen_language().
        connect(action, &QAction::triggered, this, [this, i] {
            language_choice = i;
            on_click_language();
        });
    }
    menu->addSeparator();
    connect(menu->addAction(language_text("menu_help")), &QAction::triggered, this,
            &QSkinWidget::on_click_help);
    menu->addSeparator();
    connect(menu->addAction(language_text("menu_exit")), &QAction::triggered, this,
            &QSkinWidget::on_click_close);
}

QRect QSkinWidget::button_rect(size_t index) const {
    return buttons.at(index)->placed(rect());
}

void QSkinWidget::click_button(size_t index) {
    button_c<QSkinWidget>& button = *buttons.at(index);
    if (button.click_action != nullptr) {
        (this->*button.click_action)();
    }
}

void QSkinWidget::repaint_button(int index) {
    if (index >= 0) {
        update(button_rect(static_cast<size_t>(index)));
    }
}

// ---- Actions --------------------------------------------------------------------------------

bool QSkinWidget::top_bar_may_leave() {
    return true;
}

void QSkinWidget::on_click_quick_scan() {
    if (!top_bar_may_leave()) {
        return;
    }
    // Set before leave_scan() and show_page(1) run, so both can read the new mode.
    deep_scan_mode = false;
    leave_scan();
    show_page(1);
}

void QSkinWidget::on_click_disks() {
    if (!top_bar_may_leave()) {
        return;
    }
    leave_scan();
    show_page(2);
}

void QSkinWidget::on_click_deep_scan() {
    if (!top_bar_may_leave()) {
        return;
    }
    deep_scan_mode = true;
    leave_scan();
    show_page(1);
}

void QSkinWidget::on_click_close() {
    close();
}

void QSkinWidget::on_click_help() {}

void QSkinWidget::on_click_language() {}

void QSkinWidget::maximise() {
    // From now on the button shows the restore pictures and name and calls restore() on the next
    // click; toggle_maximised does the window change.
    max_button->set_images(system_image("resumeButton", 1), system_image("resumeButton", 2),
                           system_image("resumeButton", 3));
    max_button->click_action = &QSkinWidget::restore;
    max_button->name = language_text("frame_restore");
    toggle_maximised();
}

void QSkinWidget::restore() {
    max_button->set_images(system_image("maxButton", 1), system_image("maxButton", 2),
                           system_image("maxButton", 3));
    max_button->click_action = &QSkinWidget::maximise;
    max_button->name = language_text("frame_maximize");
    toggle_maximised();
}

void QSkinWidget::minimise() {
    // Resets every button look before the window is hidden, so none keeps its pressed or lit
    // picture.
    rest_buttons(buttons);
    showMinimized();
}

void QSkinWidget::show_title_menu() {
    // exec blocks until the menu closes; the menu opens at the global mouse position.
    menu->exec(QCursor::pos());
}

void QSkinWidget::toggle_maximised() {
    // is_normal flips at the end of every call, so successive calls alternate between maximising
    // and restoring.
    if (is_normal) {
        // Stores the normal geometry so that the next call can put the window back.
        saved_geometry = saveGeometry();
        // The path is chosen when maximising and kept, so restoring undoes it the same way.
        used_window_maximised = !window_system_places_windows();
        if (used_window_maximised) {
            showMaximized();
        } else {
            // Falls back to the primary screen when the window has none yet; the available
            // geometry leaves out the task bars, and the frame keeps drawing its own shadow.
            const QScreen* on = screen() != nullptr ? screen() : QGuiApplication::primaryScreen();
            setGeometry(on->availableGeometry());
        }
    } else if (used_window_maximised) {
        showNormal();
    } else {
        restoreGeometry(saved_geometry);
    }
    is_normal = !is_normal;
    update();
}

// ---- Painting -------------------------------------------------------------------------------

void QSkinWidget::updateStyle() {
    // Asked anew on every rebuild.
    alpha = frame_alpha_available();
    frame_picture_s picture;
    picture.size = size();
    picture.device_pixel_ratio = devicePixelRatioF();
    picture.logo = &logo;
    picture.title = windowTitle();
    picture.title_font = ui_font(ui_font_title());
    picture.opaque = !alpha;
    frame_pixmap = compose_frame(images, picture);
    style_dirty = false;
}

void QSkinWidget::paintEvent(QPaintEvent* event) {
    if (style_dirty || frame_picture_stale(frame_pixmap, size(), devicePixelRatioF())) {
        updateStyle();
    }
    QPainter painter(this);
    const QRect area = event->rect();
    paint_frame_picture(painter, frame_pixmap, area);
    const QRect frame_rect = rect();
    for (const auto& button : buttons) {
        // Buttons that do not touch the paint area are skipped.
        if (button->placed(frame_rect).intersects(area)) {
            button->draw(painter, frame_rect);
        }
    }
}

void QSkinWidget::resizeEvent(QResizeEvent* event) {
    style_dirty = true;
    QWidget::resizeEvent(event);
}

void QSkinWidget::closeEvent(QCloseEvent* event) {
    emit aboutToClose();
    QWidget::closeEvent(event);
}

void QSkinWidget::changeEvent(QEvent* event) {
    switch (event->type()) {
        case QEvent::WindowTitleChange:
            // A title change needs a new picture, whereas activation only needs a repaint.
            style_dirty = true;
            update();
            break;
        case QEvent::ActivationChange:
            update();
            break;
        case QEvent::WindowStateChange:
            // Back from the task bar: no button keeps the look it had when minimised.
            if (!isMinimized() && rest_buttons(buttons)) {
                update();
            }
            break;
        default:
            break;
    }
    QWidget::changeEvent(event);
}

// ---- Mouse ----------------------------------------------------------------------------------

void QSkinWidget::mousePressEvent(QMouseEvent* event) {
    repaint_button(frame_mouse_press(buttons, resize_handler, *event, rect()));
    event->accept();
}

void QSkinWidget::mouseReleaseEvent(QMouseEvent* event) {
    const int released = frame_mouse_release(buttons, resize_handler, *event, rect());
    if (released >= 0) {
        repaint_button(released);
        // The click action runs last, after the repaint is queued, because it may close, minimise
        // or resize the window.
        click_button(static_cast<size_t>(released));
    }
    event->accept();
}

void QSkinWidget::mouseMoveEvent(QMouseEvent* event) {
    repaint_button(frame_mouse_move(buttons, resize_handler, *event, rect()));
    event->accept();
}

void QSkinWidget::mouseDoubleClickEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    // Double-clicking the title area acts like the maximise button, but not for other mouse
    // buttons, below y = 100, on a button, or where resize_handler.edges_at reports edges.
    if (event->button() != Qt::LeftButton || pos.y() > title_area_bottom ||
        on_any_button(buttons, pos, rect()) || resize_handler.edges_at(pos)) {
        return;
    }
    (this->*max_button->click_action)();
    event->accept();
}

void QSkinWidget::leaveEvent(QEvent* event) {
    // The mouse left the window between two moves: no button stays lit.
    if (unlight_buttons(buttons)) {
        update();
    }
    QWidget::leaveEvent(event);
}

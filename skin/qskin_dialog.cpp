/*
 * Runs the dialog frame, a frameless translucent window whose paint copies a composed frame
 * picture and then draws its single close button over it. The picture is rebuilt whenever
 * style_dirty is set or the size or pixel ratio changed. Mouse events go to the shared frame_mouse
 * rules, which update button states and drive resize_handler. The returned index decides which
 * button rectangle is repainted and, on release, which click action runs, while a timer repaints
 * the whole window every 400 ms.
 */
#include "skin/qskin_dialog.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include "i18n/language_table.h"
#include "skin/fonts.h"
#include "skin/frame_accessible.h"
#include "skin/frame_alpha.h"
#include "skin/frame_mouse.h"

namespace {

constexpr int repaint_period_ms = 400;

}  // namespace

QSkinDialog::QSkinDialog(QWidget* parent) : QWidget(parent), resize_handler(this) {
    install_frame_accessibility();
    auto close = std::make_unique<system_button_c<QSkinDialog>>();
    close->setup(QStringLiteral(":/images/system/quiButton1.png"),
                 QStringLiteral(":/images/system/quiButton2.png"),
                 QStringLiteral(":/images/system/quiButton3.png"), QRect(1, 1, 30, 21));
    close->click_action = &QSkinDialog::close_dialog;
    close->name = language_text("frame_close");
    buttons.push_back(std::move(close));

    // Frameless, so the window system draws no frame; the translucent background lets the composed
    // shadow's alpha reach the screen.
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowTitle(QStringLiteral("Ostrevia"));
    connect(&repaint_timer, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    repaint_timer.start(repaint_period_ms);
    setMouseTracking(true);

    images = load_frame_images(QStringLiteral(":/images/dialogs"));
    // The margins come from the dialog pictures' widths and heights, so children are laid out
    // inside the band and border.
    setContentsMargins(frame_margins(images));
}

QSkinDialog::~QSkinDialog() = default;

QRect QSkinDialog::button_rect(size_t index) const {
    return buttons.at(index)->placed(rect());
}

void QSkinDialog::click_button(size_t index) {
    button_c<QSkinDialog>& button = *buttons.at(index);
    if (button.click_action != nullptr) {
        (this->*button.click_action)();
    }
}

void QSkinDialog::close_dialog() {
    close();
}

void QSkinDialog::repaint_button(int index) {
    if (index >= 0) {
        // Only the button's own rectangle is repainted; -1 from the mouse rules means no button
        // changed, and then nothing is repainted.
        update(button_rect(static_cast<size_t>(index)));
    }
}

void QSkinDialog::updateStyle() {
    frame_picture_s picture;
    picture.size = size();
    picture.device_pixel_ratio = devicePixelRatioF();
    picture.title = windowTitle();
    picture.title_font = ui_font(ui_font_title());
    // Without transparency the picture is laid on the opaque backdrop colour.
    picture.opaque = !frame_alpha_available();
    frame_pixmap = compose_frame(images, picture);
    style_dirty = false;
}

void QSkinDialog::paintEvent(QPaintEvent* event) {
    // style_dirty covers title changes, which leave size and ratio unchanged; the stale check
    // covers a move to a screen with another pixel ratio.
    if (style_dirty || frame_picture_stale(frame_pixmap, size(), devicePixelRatioF())) {
        updateStyle();
    }
    QPainter painter(this);
    const QRect area = event->rect();
    paint_frame_picture(painter, frame_pixmap, area);
    for (const auto& button : buttons) {
        button->draw(painter, rect());
    }
}

void QSkinDialog::resizeEvent(QResizeEvent* event) {
    // Only marks the picture; it is rebuilt on the next paint.
    style_dirty = true;
    QWidget::resizeEvent(event);
}

void QSkinDialog::closeEvent(QCloseEvent* event) {
    emit aboutToClose();
    QWidget::closeEvent(event);
}

void QSkinDialog::changeEvent(QEvent* event) {
    if (event->type() == QEvent::WindowTitleChange) {
        style_dirty = true;
        update();
    } else if (event->type() == QEvent::ActivationChange) {
        update();
    }
    QWidget::changeEvent(event);
}

void QSkinDialog::mousePressEvent(QMouseEvent* event) {
    repaint_button(frame_mouse_press(buttons, resize_handler, *event, rect()));
    event->accept();
}

void QSkinDialog::mouseReleaseEvent(QMouseEvent* event) {
    const int released = frame_mouse_release(buttons, resize_handler, *event, rect());
    // Repainted before the action runs, since the close action closes the dialog.
    if (released >= 0) {
        repaint_button(released);
        click_button(static_cast<size_t>(released));
    }
    event->accept();
}

void QSkinDialog::mouseMoveEvent(QMouseEvent* event) {
    repaint_button(frame_mouse_move(buttons, resize_handler, *event, rect()));
    event->accept();
}

void QSkinDialog::leaveEvent(QEvent* event) {
    // The mouse left the window between two moves: no button stays lit.
    if (unlight_buttons(buttons)) {
        update();
    }
    QWidget::leaveEvent(event);
}

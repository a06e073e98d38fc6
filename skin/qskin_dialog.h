#pragma once

#include <QPixmap>
#include <QTimer>
#include <QWidget>

#include "skin/frame_buttons.h"
#include "skin/frame_style.h"
#include "skin/skin_resize_handler.h"

// The skinned frame for dialogs: the same frameless translucent window as QSkinWidget with
// the dialog pictures (":/images/dialogs/", contents margins (3, 34, 3, 3)), a title and one
// button, close (W-31, 1), which closes the dialog. No logo, no top-bar buttons, no menu, no
// maximising. It moves when dragged anywhere above y = 100 off the button (also below its
// 34-pixel band where no child covers it) and resizes by its 4-pixel border.
class QSkinDialog : public QWidget {
    Q_OBJECT

public:
    explicit QSkinDialog(QWidget* parent = nullptr);
    ~QSkinDialog() override;

    const button_list<QSkinDialog>& frame_buttons() const { return buttons; }
    QRect button_rect(size_t index) const;
    void click_button(size_t index);
    const QPixmap& frame_picture() const { return frame_pixmap; }
    const QSkinDialogResizeHandler& move_resize() const { return resize_handler; }

signals:
    void aboutToClose();

public slots:
    void updateStyle();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void close_dialog();
    void repaint_button(int index);

    bool style_dirty = true;
    QPixmap frame_pixmap;
    QSkinDialogResizeHandler resize_handler;
    button_list<QSkinDialog> buttons;
    frame_images_s images;
    QTimer repaint_timer;
};

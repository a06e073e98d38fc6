#pragma once

#include <QByteArray>
#include <QPixmap>
#include <QTimer>
#include <QWidget>
#include <memory>

#include "skin/frame_buttons.h"
#include "skin/frame_style.h"
#include "skin/skin_resize_handler.h"

class QMenu;

// The skinned main-window frame: a frameless top-level window with a translucent background
// that shows exactly its composed picture (shadow, title band, title, logo) with the frame
// buttons drawn over it. The pages are ordinary child widgets inside the contents margins
// (3, 100, 3, 4), painted by Qt on the frame's white page area. The frame repaints itself
// every 400 ms, which the pages rely on to show progress.
//
// The window moves when dragged by the title area (y <= 100) off the buttons and resizes by
// its 4-pixel border, both through the window system (QWindow::startSystemMove/Resize).
//
// Buttons, in hit-test and drawing order:
//   0..2  top-bar buttons 1..3 at (10|113|216, 25, 95, 70), per-language pictures;
//         click: on_click_quick_scan(), on_click_disks(), on_click_deep_scan()
//   3     close     (W-31, 1), click: on_click_close()
//   4     maximise  (W-61, 1), click: toggles maximised (restore pictures while maximised)
//   5     minimise  (W-91, 1)
//   6     settings  (W-121, 1), click: pops up title_menu() at the mouse
//
// What a main window implements:
//   show_page(index) and leave_scan()   (pure virtual)
//   top_bar_may_leave()                 guard asked before a top-bar action leaves the page
//   on_click_close() / on_click_help() / on_click_language()   (title menu, close button)
// and may override the three top-bar slots themselves.
class QSkinWidget : public QWidget {
    Q_OBJECT

public:
    explicit QSkinWidget(QWidget* parent = nullptr);
    ~QSkinWidget() override;

    // Set by the top-bar actions: true when the next volume scan is a deep scan.
    bool deep_scan_mode = false;

    // Page index 0..4: home, volumes, disks, partition search, scan results.
    virtual void show_page(int index) = 0;
    // Abandons a running scan and clears the scan page.
    virtual void leave_scan() = 0;

    // Maximises to the work area of the window's screen keeping the frame and its shadow, or
    // restores the geometry saved before. Where the window system does not let a window place
    // itself (Wayland), uses the window system's own maximised state instead.
    void toggle_maximised();
    bool is_maximised() const { return !is_normal; }

    // The frame's buttons in hit-test order (accessibility and tests read them).
    const button_list<QSkinWidget>& frame_buttons() const { return buttons; }
    // Where a button lies in the frame now.
    QRect button_rect(size_t index) const;
    // Runs a button's click action as a click would (accessibility "press").
    void click_button(size_t index);

    // The menu the settings button opens: the "Language" submenu (one entry per language,
    // last language first, data = index in language_list), help, exit.
    QMenu* title_menu() const { return menu; }
    // Index (into language_list) of the language entry chosen last; -1 before any choice.
    int chosen_language() const { return language_choice; }

    // The composed frame picture (without the buttons), as painted.
    const QPixmap& frame_picture() const { return frame_pixmap; }

    // Moving by the title area and resizing by the border (tests read its state).
    const QSkinWidgetResizeHandler& move_resize() const { return resize_handler; }

signals:
    void aboutToClose();

public slots:
    // Rebuilds the frame picture for the current size; paintEvent calls it whenever the
    // picture is stale, so every paint shows the current frame.
    void updateStyle();

    // Close button and the menu's exit entry. Default: close the window.
    virtual void on_click_close();
    // The menu's help entry. Default: nothing (the main window opens its help page).
    virtual void on_click_help();
    // A language entry of the menu; chosen_language() tells which. Default: nothing.
    virtual void on_click_language();

protected slots:
    // Top-bar buttons. Each asks top_bar_may_leave() first, then:
    //   quick scan: deep_scan_mode = false, leave_scan(), show_page(1)
    //   disks:      leave_scan(), show_page(2)   (deep_scan_mode unchanged)
    //   deep scan:  deep_scan_mode = true,  leave_scan(), show_page(1)
    virtual void on_click_quick_scan();
    virtual void on_click_disks();
    virtual void on_click_deep_scan();

protected:
    // Whether a top-bar action may leave the current page (the main window warns before
    // start-up is done and asks before abandoning a scan). Default: true.
    virtual bool top_bar_may_leave();

    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void add_button(std::unique_ptr<button_c<QSkinWidget>> button, const QString& normal,
                    const QString& hover, const QString& pressed, const QRect& rect,
                    button_c<QSkinWidget>::action_t action, const QString& name);
    void build_title_menu();
    void repaint_button(int index);
    void maximise();
    void restore();
    void minimise();
    void show_title_menu();

    bool style_dirty = true;
    QPixmap frame_pixmap;
    QSkinWidgetResizeHandler resize_handler;
    button_list<QSkinWidget> buttons;
    QPixmap logo;
    button_c<QSkinWidget>* max_button = nullptr;
    QMenu* menu = nullptr;  // child of the frame
    QByteArray saved_geometry;
    bool is_normal = true;
    bool used_window_maximised = false;  // maximised through the window system's state
    frame_images_s images;
    bool alpha = true;  // the window system shows transparency
    int language_choice = -1;
    QTimer repaint_timer;
};

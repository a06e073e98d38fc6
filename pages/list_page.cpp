/*
 * Builds the shared list page from a list view using the page's delegate, three translated buttons
 * forwarded as signals, and a title painted on the background band. The page owns its delegate and
 * current model. show_model swaps in a new model and selection model and reattaches the
 * current-row handler. The destructor detaches both from the view before the members that own them
 * are destroyed.
 */
#include "pages/list_page.h"

#include <QAbstractItemDelegate>
#include <QAbstractItemModel>
#include <QItemSelectionModel>
#include <QListView>
#include <QPainter>
#include <QPushButton>

#include "i18n/language_table.h"
#include "pages/list_choice.h"
#include "pages/page_style.h"

namespace {

const QColor white_text(255, 255, 255);
const QColor refresh_text(253, 253, 253);

QPushButton* page_button(QWidget* page, const char* key, const QColor& colour) {
    // The key selects the translated text and also becomes the object name, and the accessible
    // name repeats the text.
    auto* button = new QPushButton(language_text(key), page);
    button->setObjectName(key);
    style_page_button(button, colour);
    button->setAccessibleName(button->text());
    return button;
}

}  // namespace

list_page_c::list_page_c(const look_s& look, std::unique_ptr<QAbstractItemDelegate> delegate,
                         QWidget* parent)
    : QWidget(parent), delegate_(std::move(delegate)) {
    setObjectName(look.object_name);
    resize(look.size);
    setPalette(light_page_palette());

    list_ = new QListView(this);
    list_->setObjectName(look.list_name);
    style_page_list(list_);
    list_->setItemDelegate(delegate_.get());
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setAccessibleName(look.list_accessible_name);

    btn_back = page_button(this, "btn_back", white_text);
    btn_refresh = page_button(this, "btn_refresh", refresh_text);
    btn_scan = page_button(this, "btn_scan", white_text);
    connect(btn_back, &QPushButton::clicked, this, &list_page_c::back_clicked);
    connect(btn_refresh, &QPushButton::clicked, this, &list_page_c::refresh_clicked);
    connect(btn_scan, &QPushButton::clicked, this, &list_page_c::scan_clicked);
}

// The view lets go of the model and the delegate before they are destroyed.
list_page_c::~list_page_c() {
    list_->setModel(nullptr);
    list_->setItemDelegate(nullptr);
}

void list_page_c::show_model(std::unique_ptr<QAbstractItemModel> model) {
    // A new model gets a new selection model; the old one would live as long as the view.
    QItemSelectionModel* old_selection = list_->selectionModel();
    list_->setModel(model.get());
    delete old_selection;
    // Must follow setModel, which gives the view its new selection model.
    make_selected_row_current(list_);
    // Assigned last, so the old model is destroyed only after the view has moved to the new one.
    model_ = std::move(model);
}

void list_page_c::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int w = width();
    const int h = height();
    btn_back->move(175, h - 54);
    btn_refresh->move(w / 2 - 50, h - 54);
    btn_scan->move(w - 275, h - 54);
    // For a 616 x 409 page the list is 566 x 269 and the buttons' tops sit at 355.
    list_->setGeometry(25, 45, w - 50, h - 140);
}

void list_page_c::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint_page_background(painter, width());
    painter.setFont(arial_font(12));
    painter.drawText(23, 30, language_text("volume_select"));
}

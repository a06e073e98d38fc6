#include "pages/drive_window.h"

#include <QItemSelectionModel>
#include <QListView>
#include <QPainter>
#include <QPushButton>

#include "i18n/language_table.h"
#include "pages/drive_delegate.h"
#include "pages/drive_model.h"
#include "pages/list_choice.h"
#include "pages/page_style.h"

namespace {

constexpr QSize form_size(616, 409);
const QColor white_text(255, 255, 255);
const QColor refresh_text(253, 253, 253);

}  // namespace

drive_window_c::drive_window_c(QWidget* parent)
    : QWidget(parent), delegate_(std::make_unique<drive_delegate_c>()) {
    setObjectName("DriveForm");
    resize(form_size);
    setPalette(light_page_palette());

    lv_drives = new QListView(this);
    lv_drives->setObjectName("lv_drives");
    style_page_list(lv_drives);
    lv_drives->setItemDelegate(delegate_.get());
    lv_drives->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    lv_drives->setAccessibleName(language_text("drive_physical_drives"));

    btn_back = new QPushButton(language_text("btn_back"), this);
    btn_back->setObjectName("btn_back");
    style_page_button(btn_back, white_text);
    btn_refresh = new QPushButton(language_text("btn_refresh"), this);
    btn_refresh->setObjectName("btn_refresh");
    style_page_button(btn_refresh, refresh_text);
    btn_scan = new QPushButton(language_text("btn_scan"), this);
    btn_scan->setObjectName("btn_scan");
    style_page_button(btn_scan, white_text);
    for (QPushButton* button : {btn_back, btn_refresh, btn_scan}) {
        button->setAccessibleName(button->text());
    }

    connect(btn_refresh, &QPushButton::clicked, this, &drive_window_c::refresh_clicked);
    connect(btn_back, &QPushButton::clicked, this, &drive_window_c::back_clicked);
    connect(btn_scan, &QPushButton::clicked, this, &drive_window_c::scan_clicked);
}

// The view lets go of the model and the delegate before they are destroyed.
drive_window_c::~drive_window_c() {
    lv_drives->setModel(nullptr);
    lv_drives->setItemDelegate(nullptr);
}

void drive_window_c::show_model(const QList<drive_item_s>& list) {
    auto model = std::make_unique<drive_model_c>(list);
    // A new model gets a new selection model; the old one would live as long as the view.
    QItemSelectionModel* old_selection = lv_drives->selectionModel();
    lv_drives->setModel(model.get());
    delete old_selection;
    make_selected_row_current(lv_drives);
    model_ = std::move(model);
}

void drive_window_c::set_list(const QList<drive_item_s>& list) {
    show_model(list);
    lv_drives->setCurrentIndex(model_->index(1, 0));
}

void drive_window_c::refresh_list() {
    enumerate_drives();
    show_model(drive_list);
}

std::optional<drive_item_s> drive_window_c::selected_drive() const {
    const QModelIndex current = lv_drives->currentIndex();
    const drive_item_s* item = model_ && current.isValid() ? model_->item(current.row()) : nullptr;
    if (!item) {
        return std::nullopt;
    }
    return *item;
}

void drive_window_c::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int w = width();
    const int h = height();
    btn_back->move(175, h - 54);
    btn_refresh->move(w / 2 - 50, h - 54);
    btn_scan->move(w - 275, h - 54);
    lv_drives->setGeometry(25, 45, w - 50, h - 140);
}

void drive_window_c::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint_page_background(painter, width());
    painter.setFont(arial_font(12));
    painter.drawText(23, 30, language_text("volume_select"));
}

#include "pages/volume_window.h"

#include <QItemSelectionModel>
#include <QListView>
#include <QPainter>
#include <QPushButton>

#include "engines/fat/sector_access.h"
#include "i18n/language_table.h"
#include "pages/list_choice.h"
#include "pages/page_style.h"
#include "pages/volume_delegate.h"
#include "pages/volume_model.h"
#include "skin/message_box.h"

namespace {

constexpr QSize form_size(579, 420);
const QColor white_text(255, 255, 255);
const QColor refresh_text(253, 253, 253);

}  // namespace

volume_window_c::volume_window_c(QWidget* parent)
    : QWidget(parent), delegate_(std::make_unique<volume_delegate_c>()) {
    setObjectName("VolumeForm");
    resize(form_size);
    setPalette(light_page_palette());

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

    lv_volumes = new QListView(this);
    lv_volumes->setObjectName("lv_volumes");
    style_page_list(lv_volumes);
    lv_volumes->setItemDelegate(delegate_.get());
    lv_volumes->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    lv_volumes->setAccessibleName(language_text("volume_select"));

    connect(btn_scan, &QPushButton::clicked, this, &volume_window_c::scan_clicked);
    connect(btn_back, &QPushButton::clicked, this, &volume_window_c::back_clicked);
    connect(btn_refresh, &QPushButton::clicked, this, &volume_window_c::refresh_clicked);
    connect(lv_volumes, &QListView::doubleClicked, this, &volume_window_c::on_double_clicked);
}

// The view lets go of the model and the delegate before they are destroyed.
volume_window_c::~volume_window_c() {
    lv_volumes->setModel(nullptr);
    lv_volumes->setItemDelegate(nullptr);
}

void volume_window_c::set_list(const QList<volume_item_s>& list) {
    auto model = std::make_unique<volume_model_c>(list);
    // A new model gets a new selection model; the old one would live as long as the view.
    QItemSelectionModel* old_selection = lv_volumes->selectionModel();
    lv_volumes->setModel(model.get());
    delete old_selection;
    make_selected_row_current(lv_volumes);
    model_ = std::move(model);
}

void volume_window_c::refresh_list() {
    enumerate_volumes();
    reopen_sector_drives();
    set_list(volume_list);
}

std::optional<volume_item_s> volume_window_c::selected_volume() {
    const QModelIndex current = lv_volumes->currentIndex();
    const volume_item_s* item = model_ && current.isValid() ? model_->item(current.row()) : nullptr;
    if (!item) {
        message_box(this, "scan_nosel_warning");
        return std::nullopt;
    }
    return *item;
}

void volume_window_c::on_double_clicked(const QModelIndex&) {
    emit start_scan();
}

void volume_window_c::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int w = width();
    const int h = height();
    btn_back->move(175, h - 54);
    btn_refresh->move(w / 2 - 50, h - 54);
    btn_scan->move(w - 275, h - 54);
    lv_volumes->setGeometry(25, 45, w - 50, h - 140);
}

void volume_window_c::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint_page_background(painter, width());
    painter.setFont(arial_font(12));
    painter.drawText(23, 30, language_text("volume_select"));
}

/*
 * Implements the volume-selection page on top of list_page_c: a volume_delegate_c paints the rows,
 * and every list shown gets a fresh volume_model_c. A double-click emits start_scan.
 * selected_volume reads the current row back through the model.
 */
#include "pages/volume_window.h"

#include <QListView>

#include "engines/fat/sector_access.h"
#include "i18n/language_table.h"
#include "pages/volume_delegate.h"
#include "pages/volume_model.h"
#include "skin/message_box.h"

volume_window_c::volume_window_c(QWidget* parent)
    : list_page_c({"VolumeForm", QSize(579, 420), "lv_volumes", language_text("volume_select")},
                  std::make_unique<volume_delegate_c>(), parent),
      lv_volumes(list_view()) {
    connect(lv_volumes, &QListView::doubleClicked, this, &volume_window_c::on_double_clicked);
}

void volume_window_c::set_list(const QList<volume_item_s>& list) {
    show_model(std::make_unique<volume_model_c>(list));
}

void volume_window_c::refresh_list() {
    enumerate_volumes();
    reopen_sector_drives();
    set_list(volume_list);
}

std::optional<volume_item_s> volume_window_c::selected_volume() {
    const QModelIndex current = lv_volumes->currentIndex();
    const auto* volumes = static_cast<const volume_model_c*>(model());
    // A null model or an invalid current index both end up in the no-selection warning below.
    const volume_item_s* item =
        volumes && current.isValid() ? volumes->item(current.row()) : nullptr;
    if (!item) {
        message_box(this, "scan_nosel_warning");
        return std::nullopt;
    }
    return *item;
}

void volume_window_c::on_double_clicked(const QModelIndex&) {
    emit start_scan();
}

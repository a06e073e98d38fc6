/*
 * Builds the disk page on list_page_c with the disk delegate and shows each disk list through a
 * fresh drive_model_c, so a later list never changes a model already shown.
 */
#include "pages/drive_window.h"

#include <QListView>

#include "i18n/language_table.h"
#include "pages/drive_delegate.h"
#include "pages/drive_model.h"

drive_window_c::drive_window_c(QWidget* parent)
    : list_page_c(
          {"DriveForm", QSize(616, 409), "lv_drives", language_text("drive_physical_drives")},
          std::make_unique<drive_delegate_c>(), parent),
      lv_drives(list_view()) {}

void drive_window_c::show_list(const QList<drive_item_s>& list) {
    show_model(std::make_unique<drive_model_c>(list));
}

void drive_window_c::set_list(const QList<drive_item_s>& list) {
    show_list(list);
    // index() returns an invalid index when there is no row 1, as when the list holds only the
    // header row.
    lv_drives->setCurrentIndex(model()->index(1, 0));
}

void drive_window_c::refresh_list() {
    enumerate_drives();
    show_list(drive_list);
}

std::optional<drive_item_s> drive_window_c::selected_drive() const {
    const QModelIndex current = lv_drives->currentIndex();
    const auto* drives = static_cast<const drive_model_c*>(model());
    // The record is copied out, so the result outlives the model.
    const drive_item_s* item = drives && current.isValid() ? drives->item(current.row()) : nullptr;
    if (!item) {
        return std::nullopt;
    }
    return *item;
}

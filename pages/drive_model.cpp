/*
 * Builds the disk list model on the shared record list model and supplies its plain row text. That
 * text names the same three columns the delegate draws, so screen readers hear what is painted.
 */
#include "pages/drive_model.h"

#include "i18n/format_size.h"
#include "i18n/language_table.h"

drive_model_c::drive_model_c(QList<drive_item_s> list, QObject* parent)
    : record_list_model_c(std::move(list), &drive_row_text, parent) {}

QString drive_row_text(const drive_item_s& item, int row) {
    if (item.name.isEmpty()) {
        return language_text("drive_physical_drives") + ", " + language_text("drive_size") + ", " +
               language_text("drive_number");
    }
    QString text = item.name + ", " + format_size(item.size) + ", " + QString::number(row);
    if (!item.readable) {
        text += ", " + language_text("no_access");
    }
    return text;
}

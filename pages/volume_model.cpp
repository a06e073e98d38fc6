/*
 * Provides the volume list model and the text helpers that both the model and the volume delegate
 * use. The model is a record_list_model_c over volume_item_s whose per-row text comes from
 * volume_row_text. volume_title and volume_size_text are shared with the painting code.
 */
#include "pages/volume_model.h"

#include "i18n/format_size.h"
#include "i18n/language_table.h"

namespace {

// This adapts volume_row_text to the row-text function record_list_model_c takes; the int argument
// is ignored.
QString volume_row_text_of(const volume_item_s& item, int) {
    return volume_row_text(item);
}

}  // namespace

volume_model_c::volume_model_c(QList<volume_item_s> list, QObject* parent)
    : record_list_model_c(std::move(list), &volume_row_text_of, parent) {}

QString volume_title(const volume_item_s& item) {
    QString root = item.root_path;
    // The size check keeps a bare "/" as it is. "/media/data/" becomes "/media/data", and only one
    // trailing separator is removed.
    if (root.size() > 1 && (root.endsWith('\\') || root.endsWith('/'))) {
        root.chop(1);
    }
    const QString name = item.label.isEmpty() ? language_text("local_disk") : item.label;
    return name + " (" + root + ")";
}

QString volume_size_text(const volume_item_s& item) {
    if (!item.free_known) {
        return format_size(item.total_bytes);
    }
    return format_size(item.free_bytes) + language_text("recovery_free") +
           format_size(item.total_bytes);
}

QString volume_row_text(const volume_item_s& item) {
    // An empty root_path marks the header row, the same test the delegate uses.
    if (item.root_path.isEmpty()) {
        return language_text("volume_logical_drives") + ", " + language_text("drive_size") + ", " +
               language_text("partition_fs");
    }
    QString text = item.volume_path + ", " + volume_title(item) + ", " +
                   (item.file_system.isEmpty() ? QStringLiteral("-") : item.file_system) + ", " +
                   format_size(item.total_bytes);
    if (!item.readable) {
        text += ", " + language_text("no_access");
    }
    return text;
}

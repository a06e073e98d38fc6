#pragma once

#include <QList>

#include "discovery/volume_item.h"
#include "pages/record_list_model.h"

// The volume list as the volume page shows it (row 0 the header row).
class volume_model_c : public record_list_model_c<volume_item_s> {
public:
    explicit volume_model_c(QList<volume_item_s> list, QObject* parent = nullptr);
};

// The title a volume row shows: its label (or the "local_disk" text), then its mount point
// without one trailing separator in brackets: "Data (/media/data)". UI thread only.
QString volume_title(const volume_item_s& item);

// The size column's text: "FREE free of TOTAL" when the free space is known, else only the
// total. UI thread only.
QString volume_size_text(const volume_item_s& item);

// The plain text of one row: volume path, label, file system, size (the column titles for
// the header row); a volume this user cannot read says so. UI thread only.
QString volume_row_text(const volume_item_s& item);

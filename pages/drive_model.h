#pragma once

#include <QList>

#include "discovery/drive_item.h"
#include "pages/record_list_model.h"

// The physical-disk list as the disk page shows it (row 0 the header row).
class drive_model_c : public record_list_model_c<drive_item_s> {
public:
    explicit drive_model_c(QList<drive_item_s> list, QObject* parent = nullptr);
};

// The plain text of row `row`: disk path, size, the number the list shows (the row number,
// so the first disk is 1); the column titles for the header row; a disk this user cannot
// read says so. UI thread only.
QString drive_row_text(const drive_item_s& item, int row);

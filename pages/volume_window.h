#pragma once

#include <QList>
#include <optional>

#include "discovery/volume_item.h"
#include "pages/list_page.h"

class QModelIndex;

// The page on which the user picks the volume to scan: the volume list with usage bars and
// the back, refresh and scan buttons. The main window answers its signals and asks it for
// the chosen volume.
class volume_window_c : public list_page_c {
    Q_OBJECT
public:
    explicit volume_window_c(QWidget* parent = nullptr);

    // Shows `list` (a new model over a copy of it); no row is chosen.
    void set_list(const QList<volume_item_s>& list);
    // Lists the volumes again, reopens the FAT reader's drives and shows the new list; the
    // previous choice is gone.
    void refresh_list();
    // The chosen row's record (the header row included: the caller refuses it). With no
    // row chosen, says so in a message box and gives nothing.
    std::optional<volume_item_s> selected_volume();

    QListView* const lv_volumes;

signals:
    void start_scan();  // a row was double-clicked: the same as the scan button

public slots:
    void on_double_clicked(const QModelIndex& index);
};

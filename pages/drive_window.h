#pragma once

#include <QList>
#include <optional>

#include "discovery/drive_item.h"
#include "pages/list_page.h"

// The page on which the user picks the physical disk to search for lost partitions: the
// disk list and the back, refresh and scan buttons. The main window answers its signals.
class drive_window_c : public list_page_c {
    Q_OBJECT
public:
    explicit drive_window_c(QWidget* parent = nullptr);

    // Shows `list` and chooses its first disk (row 1), when there is one.
    void set_list(const QList<drive_item_s>& list);
    // Lists the disks again and shows them; no disk is chosen.
    void refresh_list();
    // The chosen row's record (the header row included: the caller refuses it); nothing
    // when no row is chosen.
    std::optional<drive_item_s> selected_drive() const;

    QListView* const lv_drives;

private:
    void show_list(const QList<drive_item_s>& list);
};

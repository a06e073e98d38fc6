#pragma once

#include <QList>
#include <QWidget>
#include <memory>
#include <optional>

#include "discovery/drive_item.h"

class QListView;
class QPushButton;
class drive_delegate_c;
class drive_model_c;

// The page on which the user picks the physical disk to search for lost partitions: the
// disk list and the back, refresh and scan buttons. The main window answers its signals.
class drive_window_c : public QWidget {
    Q_OBJECT
public:
    explicit drive_window_c(QWidget* parent = nullptr);
    ~drive_window_c() override;

    // Shows `list` and chooses its first disk (row 1), when there is one.
    void set_list(const QList<drive_item_s>& list);
    // Lists the disks again and shows them; no disk is chosen.
    void refresh_list();
    // The chosen row's record (the header row included: the caller refuses it); nothing
    // when no row is chosen.
    std::optional<drive_item_s> selected_drive() const;

    QListView* lv_drives = nullptr;
    QPushButton* btn_back = nullptr;
    QPushButton* btn_refresh = nullptr;
    QPushButton* btn_scan = nullptr;

signals:
    void back_clicked();
    void refresh_clicked();
    void scan_clicked();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void show_model(const QList<drive_item_s>& list);

    std::unique_ptr<drive_delegate_c> delegate_;
    std::unique_ptr<drive_model_c> model_;
};

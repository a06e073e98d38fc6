#pragma once

#include <QList>
#include <QWidget>
#include <memory>
#include <optional>

#include "discovery/volume_item.h"

class QListView;
class QModelIndex;
class QPushButton;
class volume_delegate_c;
class volume_model_c;

// The page on which the user picks the volume to scan: the volume list with usage bars and
// the back, refresh and scan buttons. The main window answers its signals and asks it for
// the chosen volume.
class volume_window_c : public QWidget {
    Q_OBJECT
public:
    explicit volume_window_c(QWidget* parent = nullptr);
    ~volume_window_c() override;

    // Shows `list` (a new model over a copy of it); no row is chosen.
    void set_list(const QList<volume_item_s>& list);
    // Lists the volumes again, reopens the FAT reader's drives and shows the new list; the
    // previous choice is gone.
    void refresh_list();
    // The chosen row's record (the header row included: the caller refuses it). With no
    // row chosen, says so in a message box and gives nothing.
    std::optional<volume_item_s> selected_volume();

    QPushButton* btn_back = nullptr;
    QPushButton* btn_refresh = nullptr;
    QPushButton* btn_scan = nullptr;
    QListView* lv_volumes = nullptr;

signals:
    void start_scan();  // a row was double-clicked: the same as the scan button
    void back_clicked();
    void refresh_clicked();
    void scan_clicked();

public slots:
    void on_double_clicked(const QModelIndex& index);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    std::unique_ptr<volume_delegate_c> delegate_;
    std::unique_ptr<volume_model_c> model_;
};

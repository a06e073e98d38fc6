#pragma once

#include <QPixmap>
#include <QTimer>
#include <QWidget>

#include "discovery/drive_item.h"
#include "partitions/page/progress_bar.h"
#include "partitions/partition_repair.h"

class QListView;
class QPushButton;
class partition_model_c;

// The page on which the lost-partition search runs: it searches the disk chosen on the disk
// page, lists the partitions as they are found, shows the progress, lets the user stop and
// restart, and offers the repair that writes a new partition table to that disk.
class partition_window_c : public QWidget {
    Q_OBJECT
public:
    explicit partition_window_c(QWidget* parent = nullptr);
    ~partition_window_c() override;  // stops a running search and waits for it

    // Searches `drive` from its first sector. A search still running is stopped first (and
    // waited for), so that nothing of the previous disk can reach this one's repair.
    void start_search(const drive_item_s& drive);
    // Asks a running search to end after the chunk in hand and waits until its thread has
    // finished. Does nothing when no search runs.
    void stop_search();
    bool searching() const { return search.isRunning(); }

    // The disk searched and written, as the page names it ("Disk: PATH (SIZE)"); empty
    // before the first search.
    QString disk_caption() const;
    // The line above the bar: the search text while searching, or why the last search could
    // not read the disk; empty otherwise.
    QString status_caption() const;

signals:
    void back_clicked();

public slots:
    void on_partition_found();
    void on_thread_finished();
    void on_timer();
    void on_stop_clicked();
    void on_repair_clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // Leaving the page in any way (another page shown, the window closed) ends the search.
    void hideEvent(QHideEvent* event) override;

private:
    void setup_form();
    void begin_search();
    void refresh_model();
    bool searched_to_end() const;

    QPushButton* btn_repair = nullptr;
    QListView* lv_volumes = nullptr;
    QPushButton* btn_back = nullptr;
    QPushButton* btn_stop = nullptr;
    partition_repair_c search;
    progress_bar_c bar;
    QTimer timer;
    partition_model_c* model = nullptr;  // the list view's model, owned by this page
    QPixmap band_image;
    QPixmap found_icon;
};

#pragma once

#include <array>

#include "skin/qskin_widget.h"

class QGridLayout;
class drive_window_c;
class home_window_c;
class partition_window_c;
class recovery_window_c;
class volume_window_c;
struct drive_item_s;
struct volume_item_s;

// Page indices of show_page.
enum page_index_e : int {
    page_home = 0,
    page_volumes = 1,
    page_drives = 2,
    page_partitions = 3,
    page_results = 4,
    page_count = 5,
};

// The program's one window: the skinned frame around the five pages, stacked in one cell,
// one shown at a time. It answers the pages' buttons, decides which page comes next, keeps
// the user on the home page until the start-up lists are ready, asks before a running scan
// is abandoned, and carries out the title bar's actions. Pages never call it: it connects
// to their signals.
class main_window_c : public QSkinWidget {
    Q_OBJECT
public:
    explicit main_window_c(QWidget* parent = nullptr);
    ~main_window_c() override;

    void show_page(int index) override;
    void leave_scan() override;

    int current_page() const { return current_; }
    home_window_c* home_page() const { return home_; }
    volume_window_c* volume_page() const { return volume_; }
    drive_window_c* drive_page() const { return drive_; }
    partition_window_c* partition_page() const { return partition_; }
    recovery_window_c* results_page() const { return results_; }

public slots:
    void on_click_home_start();
    void on_click_home_resume();
    void on_click_volume_back();
    void on_click_recovery_back();
    void on_click_volume_refresh();
    void on_click_volume_scan();
    void on_click_drive_scan();
    void on_click_drive_refresh();
    void on_click_drive_back();
    void on_click_partition_back();
    void on_init_finished();

    void on_click_close() override;
    void on_click_help() override;
    void on_click_language() override;

protected:
    bool top_bar_may_leave() override;
    void closeEvent(QCloseEvent* event) override;

    // Puts `page` in the window's one cell at `index` (hidden unless it is the home page).
    void set_page(int index, QWidget* page);

    // The results page's seams (virtual so that tests of the page flow can stand in for it).
    // The results page's scan_volume: 0 when the scan started.
    virtual int start_scan(const volume_item_s& volume, bool deep);
    // The results page's load_scan_result: -1 when cancelled or failed.
    virtual int load_saved_scan();
    // Waits for a running export of the results page (or refuses, saying why): false when
    // the page must stay.
    virtual bool wait_for_export();
    // Abandons a running scan (stop code 2) and waits for the engine's thread.
    virtual void stop_scan_and_wait();

private:
    // Asks the partition search to end and waits for its thread.
    void stop_partition_search();
    // Asks "back_warning" when a scan runs; false when the user keeps the scan.
    bool may_abandon_scan();
    // Ends the work of the page being left: the partition search is stopped and waited
    // for, a running export is waited for (or refused). False when the page must stay.
    bool end_page_work();
    // Stops everything that runs on a worker thread and waits for it, before the pages go.
    void stop_all_workers();

    bool scan_is_running() const;

    QGridLayout* grid_ = nullptr;
    home_window_c* home_ = nullptr;
    volume_window_c* volume_ = nullptr;
    drive_window_c* drive_ = nullptr;
    partition_window_c* partition_ = nullptr;
    recovery_window_c* results_ = nullptr;
    std::array<QWidget*, page_count> pages_{};
    int current_ = page_home;
    bool quit_confirmed_ = false;
};

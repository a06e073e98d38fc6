/*
 * Builds the main window and routes between its five pages, which are stacked in one grid cell
 * with only current_ shown. Page buttons arrive as signals, and each slot checks start-up
 * readiness, the selection or running work before calling show_page. Leaving a page while a scan
 * runs first asks the user, then stops the partition search and waits for any export. Closing asks
 * once about a running scan and stops every worker before the pages are destroyed.
 */
#include "app/main_window.h"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QGridLayout>
#include <QUrl>

#include "app/help_document.h"
#include "app/startup_ready.h"
#include "discovery/drive_item.h"
#include "discovery/volume_item.h"
#include "i18n/language_table.h"
#include "i18n/settings.h"
#include "pages/drive_window.h"
#include "pages/home_window.h"
#include "pages/volume_window.h"
#include "partitions/page/partition_window.h"
#include "results/recovery_window.h"
#include "results/scan_running.h"
#include "skin/message_box.h"

namespace {

// Both the starting size and the smallest size the window may be shrunk to.
constexpr QSize window_size(800, 600);
// The two selection warnings keep the window's old title.
const char* const selection_title = "Ostrevia";

}  // namespace

main_window_c::main_window_c(QWidget* parent) : QSkinWidget(parent) {
    setObjectName("MainForm");
    resize(window_size);
    setMinimumSize(window_size);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    setMouseTracking(true);
    setWindowTitle("Ostrevia");

    // No spacing or margins, so every page fills the whole window.
    grid_ = new QGridLayout(this);
    grid_->setObjectName("gridLayout");
    grid_->setSpacing(0);
    grid_->setContentsMargins(0, 0, 0, 0);

    home_ = new home_window_c(this);
    volume_ = new volume_window_c(this);
    drive_ = new drive_window_c(this);
    partition_ = new partition_window_c(this);
    results_ = new recovery_window_c(this);
    set_page(page_home, home_);
    set_page(page_volumes, volume_);
    set_page(page_drives, drive_);
    set_page(page_partitions, partition_);
    set_page(page_results, results_);
    // All pages share cell (0, 0); raising keeps the home page on top of the stack.
    home_->raise();

    connect(home_, &home_window_c::start_clicked, this, &main_window_c::on_click_home_start);
    connect(home_, &home_window_c::resume_clicked, this, &main_window_c::on_click_home_resume);
    connect(volume_, &volume_window_c::scan_clicked, this, &main_window_c::on_click_volume_scan);
    connect(volume_, &volume_window_c::start_scan, this, &main_window_c::on_click_volume_scan);
    connect(volume_, &volume_window_c::back_clicked, this, &main_window_c::on_click_volume_back);
    connect(volume_, &volume_window_c::refresh_clicked, this,
            &main_window_c::on_click_volume_refresh);
    connect(drive_, &drive_window_c::refresh_clicked, this, &main_window_c::on_click_drive_refresh);
    connect(drive_, &drive_window_c::back_clicked, this, &main_window_c::on_click_drive_back);
    connect(drive_, &drive_window_c::scan_clicked, this, &main_window_c::on_click_drive_scan);
    connect(partition_, &partition_window_c::back_clicked, this,
            &main_window_c::on_click_partition_back);
    connect(results_, &recovery_window_c::back_clicked, this,
            &main_window_c::on_click_recovery_back);

    QSizePolicy policy = sizePolicy();
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setWindowIcon(QIcon(":/images/top.ico"));
}

// Whatever ended the event loop, no worker thread outlives the pages that read its results.
main_window_c::~main_window_c() {
    stop_all_workers();
}

void main_window_c::set_page(int index, QWidget* page) {
    // Refuses an index outside 0..page_count-1, a null page or an index already filled, so a page
    // set once is never replaced.
    if (index < 0 || index >= page_count || !page || pages_[index]) {
        return;
    }
    pages_[index] = page;
    grid_->addWidget(page, 0, 0, 1, 1);
    if (index != page_home) {
        page->hide();
    }
}

void main_window_c::show_page(int index) {
    if (index < 0 || index >= page_count || !pages_[index]) {
        return;
    }
    // current_ starts at page_home, so the first switch hides the home page; showing the page that
    // is already current hides and shows it again.
    if (pages_[current_]) {
        pages_[current_]->hide();
    }
    pages_[index]->raise();
    current_ = index;
    pages_[index]->show();
    update();
}

void main_window_c::leave_scan() {
    results_->abandon_scan();
    results_->clear_results();
}

// ---- Home page ------------------------------------------------------------------------------

void main_window_c::on_click_home_start() {
    // startup_ready is set only by the start-up worker; until then the lists are not built, so the
    // user stays here.
    if (!startup_ready) {
        message_box(this, "startup_warning");
        return;
    }
    show_page(page_volumes);
}

void main_window_c::on_click_home_resume() {
    if (!startup_ready) {
        message_box(this, "startup_warning");
        return;
    }
    // A result of -1 means cancelled or failed, and the home page stays.
    if (load_saved_scan() == -1) {
        return;
    }
    show_page(page_results);
}

// ---- Volume page ----------------------------------------------------------------------------

void main_window_c::on_click_volume_back() {
    show_page(page_home);
}

void main_window_c::on_click_volume_refresh() {
    volume_->refresh_list();
}

void main_window_c::on_click_volume_scan() {
    const std::optional<volume_item_s> volume = volume_->selected_volume();
    if (!volume) {
        return;  // the page has said that nothing is chosen
    }
    // A volume with an empty device name gets the selection warning instead of a scan.
    if (volume->device_name.isEmpty()) {
        message_box(nullptr, "main_warning2", QMessageBox::Ok, selection_title);
        return;
    }
    if (!volume->readable) {
        message_box(this, "no_rights_warning");
        return;
    }
    // Scans from this page start in deep_scan_mode; a nonzero result keeps the volume page shown.
    if (start_scan(*volume, deep_scan_mode) != 0) {
        return;
    }
    show_page(page_results);
}

// ---- Disk page ------------------------------------------------------------------------------

void main_window_c::on_click_drive_scan() {
    const std::optional<drive_item_s> drive = drive_->selected_drive();
    // No selection and a selection with an empty name give the same warning here.
    if (!drive || drive->name.isEmpty()) {
        message_box(nullptr, "main_warning1", QMessageBox::Ok, selection_title);
        return;
    }
    if (!drive->readable) {
        message_box(this, "no_rights_warning");
        return;
    }
    partition_->start_search(*drive);
    show_page(page_partitions);
}

void main_window_c::on_click_drive_refresh() {
    drive_->refresh_list();
}

void main_window_c::on_click_drive_back() {
    show_page(page_home);
}

// ---- Partition and results pages ------------------------------------------------------------

void main_window_c::on_click_partition_back() {
    // Back from the partition page leads to the volume page, after the search has been stopped.
    stop_partition_search();
    show_page(page_volumes);
}

void main_window_c::on_click_recovery_back() {
    // Short-circuit: when the user keeps the scan, end_page_work is not called, so the partition
    // search and any export are left alone.
    if (!may_abandon_scan() || !end_page_work()) {
        return;
    }
    leave_scan();
    show_page(page_volumes);
}

// ---- Start-up -------------------------------------------------------------------------------

void main_window_c::on_init_finished() {
    // Runs on init_finished, after the worker has filled volume_list and drive_list.
    volume_->set_list(volume_list);
    drive_->set_list(drive_list);
}

// ---- Title bar ------------------------------------------------------------------------------

bool main_window_c::top_bar_may_leave() {
    // Before start-up ends, the title bar may not leave; after it, the same checks apply as for
    // the results page's back button.
    if (!startup_ready) {
        message_box(this, "startup_warning");
        return false;
    }
    return may_abandon_scan() && end_page_work();
}

void main_window_c::on_click_close() {
    if (scan_is_running() &&
        message_box(this, "quit_warning", QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes) {
        return;
    }
    // Set before close() so that closeEvent does not ask a second time; cleared again when the
    // close is refused.
    quit_confirmed_ = true;
    if (!close()) {
        quit_confirmed_ = false;
    }
}

void main_window_c::closeEvent(QCloseEvent* event) {
    // A close that did not come through the close button (the window system's) asks too.
    if (!quit_confirmed_ && scan_is_running() &&
        message_box(this, "quit_warning", QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes) {
        event->ignore();
        return;
    }
    // Cleared so that a close ignored below, for an export, asks again next time.
    quit_confirmed_ = false;
    // The export is waited for before the workers are stopped; when the page must stay, the window
    // stays open.
    if (!wait_for_export()) {
        event->ignore();
        return;
    }
    stop_all_workers();
    QSkinWidget::closeEvent(event);
}

void main_window_c::on_click_help() {
    const QString document = help_document(help_folders());
    // With neither document found, the button does nothing.
    if (!document.isEmpty()) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(document));
    }
}

void main_window_c::on_click_language() {
    const int chosen = chosen_language();
    // Out of range, or the language already in use: nothing is saved.
    if (chosen < 0 || chosen >= language_list.size() || chosen == language_index) {
        return;
    }
    language_index = chosen;
    current_language = language_list.at(chosen);
    save_settings();
    message_box(this, "language_warning");
}

// ---- Leaving pages with work running --------------------------------------------------------

bool main_window_c::may_abandon_scan() {
    // Any answer but No, such as Yes, abandons the scan.
    return !scan_is_running() ||
           message_box(this, "back_warning", QMessageBox::Yes | QMessageBox::No) != QMessageBox::No;
}

bool main_window_c::end_page_work() {
    // The partition search is stopped even when the export wait then refuses.
    stop_partition_search();
    return wait_for_export();
}

void main_window_c::stop_all_workers() {
    stop_partition_search();
    stop_scan_and_wait();
}

bool main_window_c::scan_is_running() const {
    return scan_running != 0;
}

void main_window_c::stop_partition_search() {
    partition_->stop_search();
}

// ---- Seams of the results page --------------------------------------------------------------

int main_window_c::start_scan(const volume_item_s& volume, bool deep) {
    return results_->scan_volume(volume, deep);
}

int main_window_c::load_saved_scan() {
    return results_->load_scan_result();
}

bool main_window_c::wait_for_export() {
    return results_->wait_for_export();
}

void main_window_c::stop_scan_and_wait() {
    results_->stop_scan_and_wait();
}

/*
 * Implements the lost-partition search page. It owns the search thread (search), the progress bar,
 * a 400 ms poll timer and the list model. start_search stops any running search, sets the drive
 * and starts the thread. Finds rebuild the model, the timer copies the progress into the bar, and
 * the thread's end updates the button and captions. The stop button toggles between stopping and
 * restarting the search. Repair asks for confirmation, writes the table through search, and
 * reports the outcome.
 */
#include "partitions/page/partition_window.h"

#include <QHideEvent>
#include <QItemSelectionModel>
#include <QListView>
#include <QPainter>
#include <QPushButton>

#include "i18n/format_size.h"
#include "i18n/language_table.h"
#include "partitions/page/partition_delegate.h"
#include "partitions/page/partition_model.h"
#include "skin/fonts.h"
#include "skin/message_box.h"

namespace {

constexpr int poll_interval_ms = 400;
const QRect bar_rect(120, 50, 450, 12);
const QPoint status_at(120, 40);
const QPoint disk_at(120, 84);
const QPoint icon_at(45, 30);
const QColor frame_pen(139, 184, 241);
const QColor bar_empty(226, 240, 253);
const QColor error_text(176, 0, 0);

// One border image for each button state: normal, hover and pressed.
const char* const button_style =
    "QPushButton{ border-image: url(:/images/partition_search/btn_wai_1.png); }\n"
    "QPushButton:hover{ border-image: url(:/images/partition_search/btn_wai_2.png);}\n"
    "QPushButton:pressed{  border-image: url(:/images/partition_search/btn_wai_3.png);}";
const char* const list_style =
    "QListView  {\n    border-style: none;\n    border: 1px solid #8bb8fe;\n }\n";

// Active and Inactive get the same colours, so the page looks the same when the window loses
// focus; disabled text is grey.
QPalette page_palette() {
    const QColor black(0, 0, 0);
    const QColor white(255, 255, 255);
    const QColor dark(127, 127, 127);
    const QColor mid(170, 170, 170);
    QPalette palette;
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::WindowText, black);
        palette.setColor(group, QPalette::Button, white);
        palette.setColor(group, QPalette::Light, white);
        palette.setColor(group, QPalette::Midlight, white);
        palette.setColor(group, QPalette::Dark, dark);
        palette.setColor(group, QPalette::Mid, mid);
        palette.setColor(group, QPalette::Text, black);
        palette.setColor(group, QPalette::BrightText, white);
        palette.setColor(group, QPalette::ButtonText, black);
        palette.setColor(group, QPalette::Base, white);
        palette.setColor(group, QPalette::Window, white);
        palette.setColor(group, QPalette::Shadow, black);
        palette.setColor(group, QPalette::AlternateBase, white);
        palette.setColor(group, QPalette::ToolTipBase, QColor(255, 255, 220));
        palette.setColor(group, QPalette::ToolTipText, black);
    }
    palette.setColor(QPalette::Disabled, QPalette::WindowText, dark);
    palette.setColor(QPalette::Disabled, QPalette::Text, dark);
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, dark);
    return palette;
}

// The button is parented to the page, which deletes it.
QPushButton* make_button(QWidget* page, const char* name, const QRect& geometry) {
    auto* button = new QPushButton(page);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(geometry);
    button->setFont(ui_font(ui_font_arial(), 11, QFont::Bold));
    button->setStyleSheet(QString::fromLatin1(button_style));
    button->setPalette(page_palette());
    return button;
}

// The accessible name follows the visible text, so a screen reader hears the Stop/Start
// relabelling.
void set_button_text(QPushButton* button, const QString& text) {
    button->setText(text);
    button->setAccessibleName(text);
}

}  // namespace

partition_window_c::partition_window_c(QWidget* parent) : QWidget(parent) {
    setup_form();
    lv_volumes->setItemDelegate(new partition_delegate_c(lv_volumes));
    lv_volumes->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // The view has a model from the start, so it always shows at least the title row.
    refresh_model();
    set_button_text(btn_back, language_text("btn_back"));
    set_button_text(btn_stop, language_text("btn_stop"));
    set_button_text(btn_repair, language_text("btn_repair"));

    connect(&search, &partition_repair_c::partition_found, this,
            &partition_window_c::on_partition_found);
    connect(&search, &QThread::finished, this, &partition_window_c::on_thread_finished);
    connect(&timer, &QTimer::timeout, this, &partition_window_c::on_timer);
    connect(btn_stop, &QPushButton::clicked, this, &partition_window_c::on_stop_clicked);
    connect(btn_repair, &QPushButton::clicked, this, &partition_window_c::on_repair_clicked);
    connect(btn_back, &QPushButton::clicked, this, &partition_window_c::back_clicked);
    // The timer runs for the whole life of the page; only the destructor stops it.
    timer.start(poll_interval_ms);

    bar.set_style(QStringLiteral(":/images/partition_search/loding_on.png"), bar_empty);
    band_image = QPixmap(QStringLiteral(":/images/background/bai.png"));
    found_icon = QPixmap(QStringLiteral(":/images/partition_search/icon_found1.png"));
}

partition_window_c::~partition_window_c() {
    // The thread is stopped and waited for here, before the search member itself is destroyed.
    timer.stop();
    stop_search();
}

void partition_window_c::setup_form() {
    // A name already set by the caller is kept.
    if (objectName().isEmpty()) {
        setObjectName(QStringLiteral("PartitionForm"));
    }
    resize(583, 438);
    setWindowTitle(QStringLiteral("Form"));
    setPalette(page_palette());
    btn_repair = make_button(this, "btn_repair", QRect(420, 380, 75, 23));
    lv_volumes = new QListView(this);
    lv_volumes->setObjectName(QStringLiteral("lv_volumes"));
    lv_volumes->setGeometry(40, 110, 511, 231);
    lv_volumes->setStyleSheet(QString::fromLatin1(list_style));
    btn_back = make_button(this, "btn_back", QRect(70, 380, 75, 23));
    btn_stop = make_button(this, "btn_stop", QRect(460, 50, 75, 23));
    // These placeholder texts are replaced by the language texts in the constructor.
    btn_repair->setText(QStringLiteral("Repair"));
    btn_back->setText(QStringLiteral("Back"));
    btn_stop->setText(QStringLiteral("Stop"));
}

void partition_window_c::start_search(const drive_item_s& drive) {
    stop_search();  // set_drive is refused while a search runs
    search.set_drive(drive);
    begin_search();
}

void partition_window_c::stop_search() {
    if (!search.isRunning()) {
        return;
    }
    // The search ends between two chunks; a thread is never cut off where it stands.
    search.request_stop();
    // This blocks the UI thread until the search thread has returned.
    search.wait();
    // After a stop the button reads "start", and on_stop_clicked then restarts the search.
    set_button_text(btn_stop, language_text("btn_start"));
    refresh_model();
    bar.value = search.progress();
    update();
}

void partition_window_c::begin_search() {
    if (const std::optional<drive_item_s>& drive = search.drive()) {
        // The explicit copy is needed because *drive refers to the value that set_drive replaces.
        search.set_drive(drive_item_s(*drive));  // a fresh start: no finds, no progress
    }
    // The model is rebuilt after the reset, so the list drops the previous finds before the thread
    // starts.
    refresh_model();
    bar.value = 0.0;
    set_button_text(btn_stop, language_text("btn_stop"));
    search.start(QThread::InheritPriority);
    update();
}

bool partition_window_c::searched_to_end() const {
    // The search counts as complete only when it read the whole disk with status 0.
    return search.search_status() == 0 && search.progress() >= 1.0;
}

QString partition_window_c::disk_caption() const {
    const std::optional<drive_item_s>& drive = search.drive();
    if (!drive) {
        return {};
    }
    return language_text("partition_disk") + QLatin1Char(' ') + drive->name + QStringLiteral(" (") +
           format_size(drive->size) + QLatin1Char(')');
}

QString partition_window_c::status_caption() const {
    if (search.isRunning()) {
        return language_text("partition_text1");
    }
    // A negative status after a search gives the unreadable text. Before any drive is set, the
    // caption stays empty.
    if (search.drive() && search.search_status() < 0) {
        return language_text("partition_unreadable");
    }
    return {};
}

void partition_window_c::refresh_model() {
    auto* fresh = new partition_model_c(search.partitions(), this);
    QItemSelectionModel* old_selection = lv_volumes->selectionModel();
    // The view switches to the new model before the old one is deleted, so it never points at a
    // freed model.
    lv_volumes->setModel(fresh);
    delete old_selection;  // the view makes a new one for each model and keeps the old
    delete model;
    model = fresh;
}

void partition_window_c::on_partition_found() {
    refresh_model();
}

void partition_window_c::on_thread_finished() {
    if (search.isRunning()) {
        return;  // the end of a search that another one has replaced since
    }
    refresh_model();
    bar.value = search.progress();
    set_button_text(btn_stop, language_text("btn_start"));
    update();
}

void partition_window_c::on_timer() {
    double progress = search.progress();
    // The page is repainted only when the progress has changed, not on every tick.
    if (progress != bar.value) {
        bar.value = progress;
        update();
    }
}

void partition_window_c::on_stop_clicked() {
    if (search.isRunning()) {
        stop_search();
        return;
    }
    // Before the first start_search there is no drive, and the button does nothing.
    if (search.drive()) {
        begin_search();  // again from the disk's first sector, for the same disk
    }
}

void partition_window_c::on_repair_clicked() {
    // Repair is refused while a search runs, so the table is written from a finished set of finds.
    if (search.isRunning()) {
        return;
    }
    const QString disk = disk_caption();
    if (message_box(this, "partition_query", QMessageBox::Yes | QMessageBox::No,
                    QStringLiteral("Quarnel"), disk) != QMessageBox::Yes) {
        return;
    }
    // The second question is asked only when the search stopped before the end of the disk or hit
    // an error.
    if (!searched_to_end() &&
        message_box(this, "partition_incomplete_query", QMessageBox::Yes | QMessageBox::No,
                    QStringLiteral("Quarnel"), disk) != QMessageBox::Yes) {
        return;
    }
    // A return of 0 selects the "finished" message; any other value selects "failed".
    const int written = search.write_partition_table();
    const repair_report_s& report = search.last_repair();
    QStringList details;
    if (!report.message.empty()) {
        details << QString::fromStdString(report.message);
    }
    if (!report.backup_path.empty()) {
        details << language_text("partition_backup") + QLatin1Char('\n') +
                       QString::fromStdString(report.backup_path);
    }
    // The report's message and backup path follow the key text, separated by blank lines.
    message_box(this, written == 0 ? "partition_finished" : "partition_failed", QMessageBox::Ok,
                QStringLiteral("Quarnel"), details.join(QStringLiteral("\n\n")));
}

void partition_window_c::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    if (!band_image.isNull()) {
        // The band image is tiled across the full width at its own height.
        painter.fillRect(QRect(0, 0, width(), band_image.height()), QBrush(band_image));
    }
    if (!found_icon.isNull()) {
        painter.drawPixmap(icon_at, found_icon);
    }
    painter.setPen(frame_pen);
    painter.drawRect(25, 12, width() - 50, 92);
    bar.paint_bar(&painter, bar_rect);

    painter.setFont(ui_font(ui_font_verdana(), 10));
    const QString status = status_caption();
    if (!status.isEmpty()) {
        // The status is black while searching; otherwise it is the unreadable text, shown in red.
        painter.setPen(search.isRunning() ? QColor(Qt::black) : error_text);
        painter.drawText(status_at, status);
    }
    const QString disk = disk_caption();
    if (!disk.isEmpty()) {
        painter.setPen(Qt::black);
        painter.drawText(disk_at, disk);
    }
}

void partition_window_c::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Buttons and list are anchored to the bottom and right edges. At 583×438, back sits at (200,
    // 384), repair at (283, 384), stop at (415, 42), and the list is 533×258 at (25, 120).
    btn_back->move(200, height() - 54);
    btn_repair->move(width() - 300, height() - 54);
    btn_stop->move(width() - 168, 42);
    lv_volumes->setGeometry(25, 120, width() - 50, height() - 180);
}

void partition_window_c::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // A spontaneous hide comes from the window system, as when minimising; a hide by the program
    // means the page was left.
    if (!event->spontaneous()) {  // a minimised window keeps searching
        stop_search();
    }
}

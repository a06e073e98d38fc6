/*
 * Scans one volume on one of three engine threads, shows the finds as a folder tree over a file
 * table, previews the chosen file and exports ticked files on a separate exporter thread.
 * scan_volume and rescan pick an engine through engine_for and start it with start_engine. A 200
 * ms timer forwards stop and pause requests to the running engine and copies its progress for
 * painting. The engine's queued finished signal leads to finish_scan, which builds the tree.
 * Clicking a folder fills the table through set_rows, and clicking or moving to a row exports that
 * one file into a private temporary folder for the preview.
 */
#include "results/recovery_window.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QMovie>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextOption>
#include <QTreeView>
#include <QUrl>

#include "engines/raw_result_load.h"
#include "i18n/format_size.h"
#include "i18n/language_table.h"
#include "i18n/settings.h"
#include "platform/platform_backend.h"
#include "recovery/recover_target.h"
#include "recovery/saved_device.h"
#include "results/models/item_fill.h"
#include "results/models/recovery_model.h"
#include "results/models/tree_build.h"
#include "results/models/tree_model.h"
#include "results/my_header_view.h"
#include "results/my_qtable_view.h"
#include "results/recovery_delegate.h"
#include "results/scan_running.h"
#include "skin/fonts.h"
#include "skin/message_box.h"

namespace {

// Period of on_timer; start_engine restarts the timer because clear_results stops it.
constexpr int timer_period_ms = 200;
// At most this many bytes of a non-image file are read and decoded for the text preview.
constexpr int preview_text_bytes = 8192;
const QColor frame_pen(139, 184, 241);
const QColor bar_empty(226, 240, 253);
const QColor found_colour(255, 0, 0);

const char* const wide_button_style =
    "QPushButton{ border-image: url(:/images/partition_search/btn_wai_1.png); }\n"
    "QPushButton:hover{ border-image: url(:/images/partition_search/btn_wai_2.png);}\n"
    "QPushButton:pressed{  border-image: url(:/images/partition_search/btn_wai_3.png);}";
const char* const small_button_style =
    "QPushButton{ border-image: url(:/images/partition_search/btn_start_1.png); }\n"
    "QPushButton:hover{ border-image: url(:/images/partition_search/btn_start_2.png);}\n"
    "QPushButton:pressed{  border-image: url(:/images/partition_search/btn_start_3.png);}";
const char* const tree_style =
    "QTreeView  {\n    border-style: none;\n    border: 1px solid #8bb8fe;\n }\n";
const char* const table_style = "QTableView{border-style: none;border: 1px solid #8bb8fe;}";
const char* const result_filter = "Quarnel Scan files (*.sav);;All files (*.*)";
const char* const result_filter_chosen = "Quarnel Scan files (*.sav)";

// Each page button is named, sized and styled here, placed by resizeEvent and given its text by
// set_button_text.
QPushButton* make_button(QWidget* page, const char* name, QSize size, const char* style) {
    auto* button = new QPushButton(page);
    button->setObjectName(QString::fromLatin1(name));
    button->resize(size);
    button->setFont(ui_font(ui_font_arial(), 11, QFont::Bold));
    button->setStyleSheet(QString::fromLatin1(style));
    return button;
}

// The translated text is also the accessible name, so a screen reader announces what is shown.
void set_button_text(QPushButton* button, const QByteArray& key) {
    const QString text = language_text(key);
    button->setText(text);
    button->setAccessibleName(text);
}

QFont status_font() {
    return ui_font(ui_font_verdana(), 10);
}

// The names whose last four characters (lower case) say "image"; anything else is text.
bool image_suffix(const QString& name) {
    static const QStringList suffixes = {".bmp", ".gif", ".jpg", "jpeg", ".png", ".pbm",
                                         ".pgm", ".ppm", "tiff", ".xbm", ".xpm"};
    // right(4) is why some entries have no dot: "a.png" gives ".png", "photo.jpeg" gives "jpeg",
    // "scan.tiff" gives "tiff".
    return suffixes.contains(name.right(4).toLower());
}

// The first bytes of a text file as text: UTF-16 LE or UTF-8 after their byte-order marks,
// else Latin-1; up to the first zero character.
QString decode_preview_text(const QByteArray& bytes) {
    QString text;
    // More than the two mark bytes are needed; the body size is halved, so an odd last byte is
    // dropped: 7 bytes give 2 mark bytes and 2 UTF-16 units.
    if (bytes.size() > 2 && uchar(bytes[0]) == 0xFF && uchar(bytes[1]) == 0xFE) {
        const QByteArray body = bytes.mid(2);
        text = QString::fromUtf16(reinterpret_cast<const char16_t*>(body.constData()),
                                  body.size() / 2);
    } else if (bytes.size() > 3 && uchar(bytes[0]) == 0xEF && uchar(bytes[1]) == 0xBB &&
               uchar(bytes[2]) == 0xBF) {
        // The three mark bytes are skipped.
        text = QString::fromUtf8(bytes.mid(3));
    } else {
        text = QString::fromLatin1(bytes);
    }
    // Cutting at the first zero keeps what follows it out of the preview: "ab", a zero, then "cd"
    // shows as "ab".
    const qsizetype zero = text.indexOf(QChar(0));
    return zero < 0 ? text : text.left(zero);
}

// The ".sav" and recovery folder dialogs start where the user went last, else at home.
QString recovery_start_folder() {
    // recovery_folder is the folder last chosen in start_recovery and kept by save_settings; a
    // folder that has since gone falls back to home.
    if (!recovery_folder.isEmpty() && QDir(recovery_folder).exists()) {
        return recovery_folder;
    }
    return QDir::homePath();
}

}  // namespace

recovery_window_c::recovery_window_c(QWidget* parent) : QWidget(parent) {
    // The widgets come first, because every step below uses the buttons and views.
    setup_form();

    animation = new QMovie(QStringLiteral(":/images/recovery/ani.gif"), QByteArray(), this);
    lbl_anime->setMovie(animation);

    // Empty models give both views a model and a selection model before any scan; set_tree also
    // wires the tree's selection signals.
    set_tree(nullptr);
    set_rows({});

    set_button_text(btn_recovery, "btn_recovery");
    set_button_text(btn_back, "btn_back");
    set_button_text(btn_stop, "btn_stop");
    set_button_text(btn_pause, "btn_pause");
    set_button_text(btn_filter, "btn_save_result");

    for (recovery_base_c* each :
         {static_cast<recovery_base_c*>(&fat_engine), static_cast<recovery_base_c*>(&ntfs_engine),
          static_cast<recovery_base_c*>(&raw_engine)}) {
        // Queued because finished is emitted on the engine's own thread; on_thread_finished then
        // runs on the window's thread.
        connect(each, &QThread::finished, this, &recovery_window_c::on_thread_finished,
                Qt::QueuedConnection);
    }
    connect(tv_dirtree, &QTreeView::clicked, this, &recovery_window_c::on_tree_clicked);
    connect(tv_dirtree, &QWidget::customContextMenuRequested, this,
            &recovery_window_c::on_tree_menu);
    connect(tv_files, &QTableView::clicked, this, &recovery_window_c::on_list_clicked);
    connect(tv_files, &MyQTableView::row_moved, this, &recovery_window_c::on_row_moved);
    connect(btn_recovery, &QPushButton::clicked, this, &recovery_window_c::on_recovery_clicked);
    connect(btn_back, &QPushButton::clicked, this, &recovery_window_c::back_clicked);
    connect(btn_stop, &QPushButton::clicked, this, &recovery_window_c::on_stop_clicked);
    connect(btn_pause, &QPushButton::clicked, this, &recovery_window_c::on_pause_clicked);
    connect(btn_filter, &QPushButton::clicked, this, &recovery_window_c::on_save_result_clicked);
    connect(header, &MyHeaderView::check_all, this, &recovery_window_c::on_check_all);
    connect(header, &MyHeaderView::sort_column, this, &recovery_window_c::on_sort_column);
    connect(&timer, &QTimer::timeout, this, &recovery_window_c::on_timer);
    timer.start(timer_period_ms);

    bar.set_style(QStringLiteral(":/images/partition_search/loding_on.png"), bar_empty);
    band_image = QPixmap(QStringLiteral(":/images/background/bai.png"));
    raw_engine.load_config();
}

recovery_window_c::~recovery_window_c() {
    timer.stop();
    for (recovery_base_c* each :
         {static_cast<recovery_base_c*>(&fat_engine), static_cast<recovery_base_c*>(&ntfs_engine),
          static_cast<recovery_base_c*>(&raw_engine)}) {
        // Cut first so that no queued finished signal reaches a window that is being torn down.
        disconnect(each, nullptr, this, nullptr);
    }
    if (exporter) {
        // The export is cancelled and waited for before the results it reads are destroyed.
        disconnect(exporter.get(), nullptr, this, nullptr);
        exporter->cancel();
        exporter->wait();
    }
    // Returns only when none of the three engine threads is running.
    stop_scan_and_wait();
    scan_running = 0;
    // The views let go of the models before the models (and then the engines) go.
    tv_dirtree->setModel(nullptr);
    tv_files->setModel(nullptr);
    delete table;
    table = nullptr;
    tree.reset();
}

void recovery_window_c::setup_form() {
    setObjectName(QStringLiteral("RecoveryForm"));
    resize(800, 560);
    btn_recovery = make_button(this, "btn_recovery", QSize(100, 30), wide_button_style);
    btn_back = make_button(this, "btn_back", QSize(100, 30), wide_button_style);
    btn_stop = make_button(this, "btn_stop", QSize(80, 30), small_button_style);
    btn_pause = make_button(this, "btn_pause", QSize(80, 30), small_button_style);
    btn_filter = make_button(this, "btn_filter", QSize(80, 30), small_button_style);
    // Shown only after a deep scan ends, for saving the raw engine's result.
    btn_filter->hide();

    lbl_anime = new QLabel(this);
    lbl_anime->setObjectName(QStringLiteral("lbl_anime"));
    lbl_anime->setGeometry(0, 0, 130, 86);

    tv_dirtree = new QTreeView(this);
    tv_dirtree->setObjectName(QStringLiteral("tv_dirtree"));
    tv_dirtree->setStyleSheet(QString::fromLatin1(tree_style));
    tv_dirtree->setHeaderHidden(true);
    tv_dirtree->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    tv_dirtree->header()->setStretchLastSection(false);
    tv_dirtree->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    // The folder menu comes from on_tree_menu.
    tv_dirtree->setContextMenuPolicy(Qt::CustomContextMenu);
    tv_dirtree->setAccessibleName(QStringLiteral("folders"));

    tv_files = new MyQTableView(this);
    tv_files->setObjectName(QStringLiteral("tv_files"));
    tv_files->setStyleSheet(QString::fromLatin1(table_style));
    // The delegate is held by the window, not the view, and paints every cell of the table.
    delegate = std::make_unique<recovery_delegate_c>();
    tv_files->setItemDelegate(delegate.get());
    tv_files->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    tv_files->setSelectionBehavior(QAbstractItemView::SelectRows);
    tv_files->verticalHeader()->hide();
    // The custom header supplies the tick-all and sort requests wired in the constructor.
    header = new MyHeaderView(Qt::Horizontal, this);
    tv_files->setHorizontalHeader(header);
    tv_files->setAccessibleName(QStringLiteral("files"));
}

// ---- Scans ----------------------------------------------------------------------------------

recovery_base_c* recovery_window_c::engine_for(bool deep, const QString& file_system,
                                               engine_kind_e& out_kind) {
    // Deep always means the raw engine, whatever the file system.
    if (deep) {
        out_kind = engine_kind_e::deep;
        return &raw_engine;
    }
    // A file system nobody recognised may be NTFS with a damaged boot sector: the reader
    // falls back to the backup copy at the volume's end (as the command line does).
    if (file_system == QStringLiteral("NTFS") || file_system.isEmpty()) {
        out_kind = engine_kind_e::ntfs;
        return &ntfs_engine;
    }
    // Any name starting "FAT", such as "FAT32", picks the FAT engine; other names return null and
    // leave out_kind as it was.
    if (file_system.left(3) == QStringLiteral("FAT")) {
        out_kind = engine_kind_e::fat;
        return &fat_engine;
    }
    return nullptr;
}

void recovery_window_c::start_engine(recovery_base_c* chosen, engine_kind_e chosen_kind) {
    engine = chosen;
    kind = chosen_kind;
    // Whatever the engine held from an earlier run is cleared before it is given the volume.
    engine->reset();
    engine->set_volume(volume);
    progress_copy = 0.0;
    // Requests from the previous run are cleared, so on_timer forwards nothing left over.
    stop_request = stop_run;
    pause_request = false;
    // scan_running stays 1 until end_scan_state and meanwhile blocks new scans, loads, the folder
    // menu and folder recovery.
    scan_running = 1;
    engine->start(QThread::InheritPriority);
    // Restarted because clear_results may have stopped it.
    timer.start(timer_period_ms);
    animation->start();
    set_pause_text("btn_pause");
    btn_pause->show();
    btn_stop->show();
    update();
}

int recovery_window_c::scan_volume(const volume_item_s& chosen_volume, bool deep) {
    // Returns -1 while a scan runs or when the user won't cancel a running export, otherwise 0
    // once a scan has started.
    if (scan_running || !wait_for_export()) {
        return -1;
    }
    set_pause_text("btn_pause");
    btn_pause->show();
    btn_stop->show();
    // The old results are cleared before the engine is chosen, so declining the deep scan below
    // leaves empty views.
    clear_preview();
    set_tree(nullptr);
    set_rows({});
    deep_scan = deep;
    btn_filter->hide();
    volume = chosen_volume;
    engine->reset();

    engine_kind_e chosen_kind = engine_kind_e::fat;
    recovery_base_c* chosen = engine_for(deep_scan, volume.file_system, chosen_kind);
    // An unrecognised file system can only be scanned deep, and the user is asked first.
    if (!chosen) {
        if (message_box(this, "deep_scan_unknown_query", QMessageBox::Yes | QMessageBox::No) !=
            QMessageBox::Yes) {
            return -1;
        }
        deep_scan = true;
        chosen = engine_for(deep_scan, volume.file_system, chosen_kind);
    }
    start_engine(chosen, chosen_kind);
    return 0;
}

// Scans again with the volume and deep_scan of the last scan. It is used by the pause button after
// a scan and by the deep-scan offer in finish_scan, and returns -1 while a scan runs.
int recovery_window_c::rescan() {
    if (scan_running) {
        return -1;
    }
    engine->reset();
    engine_kind_e chosen_kind = engine_kind_e::fat;
    recovery_base_c* chosen = engine_for(deep_scan, volume.file_system, chosen_kind);
    if (!chosen) {
        return -1;
    }
    start_engine(chosen, chosen_kind);
    return 0;
}

void recovery_window_c::abandon_scan() {
    // Only records the request and tells the current engine; the thread ends on its own, and
    // finish_scan sees stop_abandon and keeps no results.
    if (scan_running) {
        stop_request = stop_abandon;
        engine->set_stop(stop_abandon);
    }
}

void recovery_window_c::stop_scan_and_wait() {
    // abandon_scan also sets stop_request, so a finished signal handled afterwards still discards
    // the results.
    abandon_scan();
    for (recovery_base_c* each :
         {static_cast<recovery_base_c*>(&fat_engine), static_cast<recovery_base_c*>(&ntfs_engine),
          static_cast<recovery_base_c*>(&raw_engine)}) {
        // Asked again while waiting: a thread that was just starting clears the flag.
        while (each->isRunning()) {
            each->set_stop(stop_abandon);
            each->wait(100);
        }
    }
}

void recovery_window_c::clear_results() {
    clear_preview();
    set_tree(nullptr);
    set_rows({});
    // A running engine ends by itself after abandon_scan and is reset when it has ended; an
    // export still reading the results keeps them until it is over.
    if (!scan_running && !exporting()) {
        engine->reset();
    }
    progress_copy = 0.0;
    // With the timer stopped, progress_copy stays 0 until start_engine runs again.
    timer.stop();
    update();
}

void recovery_window_c::on_timer() {
    if (scan_running && engine->isRunning()) {
        // Requests are repeated every tick until the engine reports the same state, so one that
        // the engine clears while starting still arrives.
        if (stop_request != stop_run && engine->is_stopped() != stop_request) {
            engine->set_stop(stop_request);
        }
        // Pause is compared as non-zero, since set_pause is given 1 or 0.
        if (pause_request != (engine->is_paused() != 0)) {
            engine->set_pause(pause_request ? 1 : 0);
        }
    }
    // progress_copy is what the bar paints while no export runs.
    progress_copy = engine->get_progress();
    if (isVisible()) {
        update();
    }
}

void recovery_window_c::set_pause_text(const QByteArray& key) {
    set_button_text(btn_pause, key);
}

void recovery_window_c::end_scan_state() {
    // Only the running flag and the animation change here; finish_scan sets the buttons.
    scan_running = 0;
    animation->stop();
}

// Each engine kind has its own tree builder; a null tree is what finish_scan counts as nothing
// found.
std::unique_ptr<TreeModel> recovery_window_c::build_tree() const {
    switch (kind) {
        case engine_kind_e::fat:
            return build_fat_tree(fat_engine.records());
        case engine_kind_e::ntfs:
            return build_ntfs_tree(ntfs_engine.records());
        case engine_kind_e::deep:
            return build_deep_tree(raw_engine.by_extension());
    }
    return nullptr;
}

void recovery_window_c::on_thread_finished() {
    if (engine->isRunning()) {
        return;  // the end of an engine that is no longer current, or not yet over
    }
    finish_scan(true);
}

void recovery_window_c::finish_scan(bool ask_deep) {
    set_pause_text("btn_start");
    btn_stop->hide();
    // A stop the window asked for, by the user or an abandon, wins over the engine's own code,
    // which covers a scan that ended by itself.
    const int32_t code = stop_request != stop_run ? stop_request : engine->is_stopped();
    stop_request = stop_run;
    pause_request = false;
    bool found = false;
    // An abandoned scan keeps nothing: the engine is reset and no tree is built.
    if (code == stop_abandon) {
        engine->reset();
    } else {
        // Any other ending, a user stop included, shows the bar full and lists what was found.
        engine->set_progress(1.0);
        progress_copy = 1.0;
        std::unique_ptr<TreeModel> model = build_tree();
        if (kind == engine_kind_e::deep) {
            btn_filter->show();
        }
        found = model != nullptr;
        set_tree(std::move(model));
    }
    end_scan_state();
    update();

    // A deep scan is offered only after a quick scan that found nothing and ended by itself, while
    // the page is visible; a loaded result passes ask_deep false and never gets here.
    if (ask_deep && !found && code != stop_abandon && code != stop_user && !deep_scan &&
        isVisible() &&
        message_box(this, "deep_scan_query", QMessageBox::Yes | QMessageBox::No) ==
            QMessageBox::Yes) {
        if (!wait_for_export()) {
            return;
        }
        // The raw engine is made current, and rescan then resets it and starts it on the same
        // volume.
        engine->reset();
        engine = &raw_engine;
        kind = engine_kind_e::deep;
        deep_scan = true;
        rescan();
    }
}

// ---- Tree and table -------------------------------------------------------------------------

void recovery_window_c::set_tree(std::unique_ptr<TreeModel> model) {
    // A null model becomes an empty one, so the view always has a selection model to connect.
    if (!model) {
        model = std::make_unique<TreeModel>();
    }
    QItemSelectionModel* old_selection = tv_dirtree->selectionModel();
    tv_dirtree->setModel(model.get());
    // setModel leaves the old selection model alive, so it is deleted here.
    delete old_selection;
    tree = std::move(model);  // the previous model goes now that the view let go of it
    // Cleared so the next click lists its folder, even if a node of the new tree shares an address
    // with the old one.
    listed_folder = nullptr;
    tv_dirtree->expandToDepth(0);
    // Each new selection model gets its own connections, so keyboard moves in the tree also list
    // the folder that becomes current.
    connect(tv_dirtree->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &recovery_window_c::on_tree_current);
    // Assistive technology selects a node without making it current.
    connect(tv_dirtree->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection& selected) {
                if (!selected.indexes().isEmpty()) {
                    on_tree_current(selected.indexes().first());
                }
            });
}

void recovery_window_c::set_rows(QList<recovery_item_s> rows) {
    // Parented to the window but deleted by hand through table.
    auto* model = new recovery_model_c(std::move(rows), this);
    QItemSelectionModel* old_selection = tv_files->selectionModel();
    tv_files->setModel(model);
    delete old_selection;
    // The old model goes only after the view and its selection model have let go of it.
    delete table;
    table = model;
    // Columns 0 and 1 get widths 33 and 235, and the header's tick-all box is cleared for the new
    // rows.
    header->resizeSection(0, 33);
    header->resizeSection(1, 235);
    header->set_all_ticked(false);
}

void recovery_window_c::on_tree_clicked(const QModelIndex& index) {
    clear_preview();
    // An index with no node gives null, which lists an empty table.
    const TreeItem* node = TreeModel::item_of(index);
    if (node && node == listed_folder) {
        return;  // already listed (the press made it current): its ticks stay
    }
    // Listing builds a new table model, so ticks made in the previous folder are dropped.
    listed_folder = node;
    set_rows(node ? folder_items(*node, &raw_engine) : QList<recovery_item_s>{});
    update();
}

void recovery_window_c::on_tree_current(const QModelIndex& index) {
    // An invalid index lists nothing and keeps the table as it is.
    if (index.isValid()) {
        on_tree_clicked(index);
    }
}

void recovery_window_c::on_list_clicked(const QModelIndex& index) {
    if (!index.isValid() || !table) {
        return;
    }
    clear_preview();
    const int row = index.row();
    // A click in the tick column flips that row's tick, and a click anywhere in the row previews
    // it.
    if (index.column() == recovery_model_c::column_check) {
        table->set_check(row, !table->item_list().at(row).check);
    }
    preview_row(row);
}

void recovery_window_c::on_row_moved(const QModelIndex& index) {
    if (!index.isValid() || !table) {
        return;
    }
    // Keyboard moves only preview; ticks change through the space bar in the view.
    clear_preview();
    preview_row(index.row());
}

void recovery_window_c::on_check_all(bool value) {
    if (table) {
        table->check_all(value);
    }
}

void recovery_window_c::on_sort_column(int column) {
    if (table) {
        table->sort_by_column(column);
    }
}

// ---- Preview --------------------------------------------------------------------------------

QString recovery_window_c::preview_folder() const {
    // Empty until the first preview makes the temporary folder.
    return preview_dir ? preview_dir->path() : QString();
}

void recovery_window_c::clear_preview() {
    // The preview copy is deleted; the temporary folder itself stays until the window goes.
    if (!preview.file.isEmpty()) {
        QFile::remove(preview.file);
    }
    preview = preview_s{};
    update();
}

void recovery_window_c::preview_row(int row) {
    // Rows outside the table are ignored.
    if (row < 0 || row >= table->rowCount()) {
        return;
    }
    const recovery_item_s item = table->item_list().at(row);
    // Files above preview_limit are not exported for preview, and the area stays blank.
    if (item.size > preview_limit) {
        return;
    }
    if (!preview_dir) {
        // Made owner-only with an unpredictable name, and removed with the page: nothing
        // planted in the shared temporary folder is ever followed.
        preview_dir = std::make_unique<QTemporaryDir>(QDir::tempPath() +
                                                      QStringLiteral("/quarnel-preview-XXXXXX"));
    }
    // A folder that could not be made turns previews off, with no message.
    if (!preview_dir->isValid()) {
        return;
    }
    // The name goes through safe_file_name to stay inside the folder, and a leftover file of that
    // name is removed first.
    const QString file = preview_dir->path() + u'/' + safe_file_name(item.name);
    QFile::remove(file);
    export_item_s one;
    one.name = item.name;
    one.entry_id = item.entry_id;
    one.flags = item.flags;
    // The one file is exported on the window's thread through the same export_item as recoveries;
    // on a non-zero result no file and no preview remain.
    if (recovery_file_c::export_item(*engine, kind, volume, one, file) != 0) {
        QFile::remove(file);
        return;
    }
    preview.file = file;
    preview.shown = true;
    // An image that fails to load stays null, so paintEvent falls to the text branch with empty
    // text and shows white; other files show their first 8192 bytes as text.
    if (image_suffix(item.name)) {
        preview.image = QImage(file);
        if (preview.image.isNull()) {
            preview.image = QImage();
        }
    } else {
        QFile in(file);
        if (in.open(QIODevice::ReadOnly)) {
            preview.text = decode_preview_text(in.read(preview_text_bytes));
        }
    }
    update();
}

QRect recovery_window_c::preview_area() const {
    // Derived from the window size: at 800 by 560, 0.4 * (560 - 143) = 166.8 gives a height of
    // 166, and resizeEvent puts the file table just below at y 252.
    return QRect(212, 79, width() - 222, int(0.4 * (height() - 143)));
}

QRect recovery_window_c::preview_image_rect() const {
    if (preview.image.isNull() || preview.image.width() <= 0 || preview.image.height() <= 0) {
        return {};
    }
    // Fitted by both sides: a wide image is as wide as the area, a tall one as high.
    const QRect area = preview_area().adjusted(5, 5, -5, -5);
    if (area.width() <= 0 || area.height() <= 0) {
        return {};
    }
    const QSize fitted = preview.image.size().scaled(area.size(), Qt::KeepAspectRatio);
    // Centred across and kept at the top: in a 400 by 200 area, a 100 by 400 image becomes 50 by
    // 200 at x offset (400 - 50) / 2 = 175.
    return QRect(area.x() + (area.width() - fitted.width()) / 2, area.y(), fitted.width(),
                 fitted.height());
}

// ---- Painting -------------------------------------------------------------------------------

QString recovery_window_c::status_text() const {
    // While exporting, the line counts written files against the total.
    if (exporting()) {
        return language_text("recovery_status").arg(export_counts.written).arg(export_counts.total);
    }
    if (deep_scan || kind == engine_kind_e::deep) {
        // A deep scan's progress becomes bytes: 25% of a 1,000,000-byte volume shows 250,000
        // bytes, through format_size.
        const uint64_t done = uint64_t(double(volume.total_bytes) * engine->get_progress());
        return QStringLiteral("%1 %2").arg(language_text("raw_progress"), format_size(done));
    }
    // A quick scan shows how many entries were read so far.
    return language_text("recovery_reading") + QString::number(engine->scanned_count());
}

QString recovery_window_c::found_text() const {
    // The raw engine keeps its own running count, and a zero count shows no line at all.
    const uint64_t found =
        engine == &raw_engine ? raw_engine.finds_so_far() : engine->found_count();
    if (found == 0) {
        return {};
    }
    return QStringLiteral("%1 %2").arg(language_text("recovery_total_files")).arg(found);
}

void recovery_window_c::paintEvent(QPaintEvent*) {
    if (!isVisible()) {
        return;
    }
    QPainter painter(this);
    const int w = width();
    if (!band_image.isNull()) {
        // The band image is tiled across the top, as high as the image.
        painter.fillRect(QRect(0, 0, w, band_image.height()), QBrush(band_image));
    }
    painter.setPen(frame_pen);
    painter.drawRect(10, 13, w - 20, 60);
    const QRect area = preview_area();
    painter.drawRect(area);

    painter.setFont(status_font());
    // While an export with a known total runs, the bar shows finished files, failed ones included:
    // 3 written and 1 failed of 8 gives 0.5.
    const double shown =
        exporting() && export_counts.total > 0
            ? double(export_counts.written + export_counts.failed) / double(export_counts.total)
            : progress_copy;
    bar.value = shown;
    bar.paint_bar(painter, QRect(90, 38, 250, 12));
    painter.setPen(Qt::black);
    painter.drawText(QPoint(90, 30), status_text());

    // The inside of the preview frame starts one pixel in from preview_area.
    const QRect inside(213, 80, w - 223, area.height() - 1);
    // Each branch blanks the area first; text wraps at any character, so a long run without spaces
    // still fits the width.
    if (!preview.shown) {
        painter.fillRect(inside, Qt::white);
    } else if (!preview.image.isNull()) {
        painter.fillRect(inside, Qt::white);
        painter.drawImage(preview_image_rect(), preview.image);
    } else {
        painter.fillRect(inside, Qt::white);
        painter.setPen(Qt::black);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAnywhere);
        painter.drawText(QRectF(217, 84, w - 232, area.height() - 10), preview.text, option);
    }

    const QString found = found_text();
    if (!found.isEmpty()) {
        painter.setPen(found_colour);
        painter.drawText(QPoint(90, 65), found);
    }
}

void recovery_window_c::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int w = width();
    const int h = height();
    // Fixed offsets: the tree on the left, and on the right the preview area above the file table,
    // which takes the other 60% of the height.
    tv_dirtree->setGeometry(10, 79, 193, h - 137);
    tv_files->setGeometry(212, int(0.4 * (h - 143)) + 86, w - 222, int(0.6 * (h - 143)));
    btn_back->move(200, h - 49);
    btn_recovery->move(w - 300, h - 49);
    btn_pause->move(360, 29);
    btn_stop->move(470, 29);
    btn_filter->move(w - 130, 29);
}

// ---- Buttons --------------------------------------------------------------------------------

void recovery_window_c::on_pause_clicked() {
    // While the engine runs, the button toggles pausing; the request is sent now, and on_timer
    // repeats it until the engine agrees.
    if (engine->isRunning()) {
        pause_request = !pause_request;
        engine->set_pause(pause_request ? 1 : 0);
        set_pause_text(pause_request ? "btn_resume" : "btn_pause");
        return;
    }
    // After a scan the button, given the start text by finish_scan, scans the same volume again
    // with empty views.
    if (scan_running || !wait_for_export()) {
        return;
    }
    clear_preview();
    set_tree(nullptr);
    set_rows({});
    set_pause_text("btn_pause");
    btn_stop->show();
    rescan();
}

void recovery_window_c::on_stop_clicked() {
    // A stop already asked for, such as an abandon, is not replaced; the engine is told to stop
    // either way, and the button stays hidden until start_engine shows it.
    if (scan_running && stop_request == stop_run) {
        stop_request = stop_user;
    }
    engine->set_stop(stop_user);
    btn_stop->hide();
}

// ---- Saved results --------------------------------------------------------------------------

void recovery_window_c::on_save_result_clicked() {
    const QString name =
        QFileDialog::getSaveFileName(this, QStringLiteral("Save"), QDir::currentPath(),
                                     QString::fromLatin1(result_filter), nullptr);
    if (name.isEmpty()) {
        return;
    }
    // Only the raw engine's result is saved, which is why the button appears only after a deep
    // scan.
    if (raw_engine.save_result(name) != 0) {
        message_box(this, "scan_save_failed");
    }
}

int recovery_window_c::load_scan_result() {
    // Same guards as scan_volume; the old results are cleared before the dialog, even if it is
    // then cancelled.
    if (scan_running || !wait_for_export()) {
        return -1;
    }
    clear_results();
    QString chosen_filter = QString::fromLatin1(result_filter_chosen);
    const QString name =
        QFileDialog::getOpenFileName(this, QStringLiteral("Save"), QDir::currentPath(),
                                     QString::fromLatin1(result_filter), &chosen_filter);
    if (name.isEmpty()) {
        return -1;
    }
    // The same road as the command line's load: damaged records and finds beyond the end of
    // the device are left out, and a result with too many of them is refused.
    const raw_load_s load = load_raw_result(raw_engine, name);
    if (load.status != raw_load_e::loaded) {
        // The box says why, in the command line's words.
        const QString problem = raw_load_problem(load, raw_engine, QDir::toNativeSeparators(name));
        // The raw engine is reset so nothing partly loaded stays.
        raw_engine.reset();
        message_box(this, "scan_load_failed", QMessageBox::Ok, QStringLiteral("Quarnel"), problem);
        return -1;
    }
    const location_s& where = load.where;
    // The volume of exactly that path: another device's bytes would go into every file.
    const QString device_path = QFile::decodeName(load.device.c_str());
    // A listed volume with that device path is used as it is; otherwise one is made from the path
    // and the saved length.
    const qsizetype listed = volume_index_of(volume_list, device_path);
    if (listed >= 0) {
        volume = volume_list.at(listed);
    } else {
        volume = volume_item_s{};
        volume.device_name = device_path;
        volume.volume_path = device_path;
        volume.total_bytes = where.length;
    }
    engine = &raw_engine;
    kind = engine_kind_e::deep;
    raw_engine.set_volume(volume);
    // Builds the tree from the loaded finds and never offers a deep scan. The bar is then set back
    // to empty and the pause and save buttons are hidden.
    finish_scan(false);
    progress_copy = 0.0;
    btn_pause->hide();
    btn_filter->hide();
    // Without its fragment map, a find in two pieces would come back as the bytes after its
    // start: say so, naming the file that was looked for.
    const raw_fragment_map_e map = raw_engine.fragment_map_status();
    if (map == raw_fragment_map_e::missing || map == raw_fragment_map_e::invalid) {
        message_box(this, "scan_fragment_map_missing", QMessageBox::Ok, QStringLiteral("Quarnel"),
                    QDir::toNativeSeparators(name + QLatin1String(raw_fragment_suffix)));
    }
    // Records left out while loading are reported after the result is shown.
    const QString left_out = raw_load_left_out(raw_engine, QDir::toNativeSeparators(name));
    if (!left_out.isEmpty()) {
        message_box(this, "scan_records_left_out", QMessageBox::Ok, QStringLiteral("Quarnel"),
                    left_out);
    }
    return 0;
}

// ---- Recovery -------------------------------------------------------------------------------

bool recovery_window_c::exporting() const {
    // True only while the exporter thread runs; a finished exporter object is kept and reused.
    return exporter && exporter->isRunning();
}

bool recovery_window_c::wait_for_export() {
    // True when no export runs, or once the user agreed and the export was cancelled and its
    // thread ended; false tells the caller to change nothing.
    if (!exporting()) {
        return true;
    }
    if (message_box(this, "recovery_busy_query", QMessageBox::Yes | QMessageBox::No) !=
        QMessageBox::Yes) {
        return false;
    }
    if (exporter) {
        exporter->cancel();
        exporter->wait();
    }
    return true;
}

void recovery_window_c::on_recovery_clicked() {
    if (!table || table->rowCount() == 0) {
        return;
    }
    // Only ticked rows of the listed folder are exported; with none ticked, the user is warned.
    export_list_s list = ticked_export_items(table->item_list());
    if (list.items.isEmpty()) {
        message_box(this, "recovery_check_warning");
        return;
    }
    start_recovery(std::move(list));
}

void recovery_window_c::on_tree_menu(const QPoint& position) {
    const QModelIndex index = tv_dirtree->indexAt(position);
    // No menu during a scan or outside a node.
    if (!index.isValid() || scan_running) {
        return;
    }
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("tree_menu"));
    QAction* action = menu.addAction(language_text("recovery_folder_menu"));
    if (menu.exec(tv_dirtree->viewport()->mapToGlobal(position)) == action) {
        recover_folder(index);
    }
}

void recovery_window_c::recover_folder(const QModelIndex& index) {
    const TreeItem* node = TreeModel::item_of(index);
    if (!node || scan_running) {
        return;
    }
    // The list is built from the node itself; an empty list warns as in on_recovery_clicked.
    export_list_s list = tree_export_items(*node, &raw_engine);
    if (list.items.isEmpty()) {
        message_box(this, "recovery_check_warning");
        return;
    }
    start_recovery(std::move(list));
}

QString recovery_window_c::choose_recovery_folder() {
    // Empty when cancelled; symbolic links are not resolved in the choice.
    return QFileDialog::getExistingDirectory(
        this, language_text("recovery_select"), recovery_start_folder(),
        QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
}

bool recovery_window_c::on_scanned_volume(const QString& folder) const {
    location_s where;
    // A volume path that doesn't resolve counts as not the scanned volume, so no warning follows.
    if (resolve_location(QFile::encodeName(volume.volume_path).toStdString(), where) != 0) {
        return false;
    }
    std::string why;
    // Any non-zero result from check_target_dir counts as the folder lying on the scanned range,
    // and start_recovery then asks before writing there.
    return check_target_dir(folder, where.disk_path, where.start_offset, where.length, why) != 0;
}

void recovery_window_c::start_recovery(export_list_s list) {
    // A running export must end, or be cancelled, first.
    if (!wait_for_export()) {
        return;
    }
    const QString folder = choose_recovery_folder();
    if (folder.isEmpty()) {
        return;  // the dialog was cancelled: nothing is written anywhere
    }
    if (on_scanned_volume(folder) &&
        message_box(this, "recovery_same_volume_warning", QMessageBox::Yes | QMessageBox::No) !=
            QMessageBox::Yes) {
        return;
    }
    // Kept as the start of the next folder dialog.
    recovery_folder = folder;
    save_settings();

    // Made once; its queued signals reach on_export_progress and on_export_finished on the
    // window's thread.
    if (!exporter) {
        exporter = std::make_unique<recovery_file_c>();
        connect(exporter.get(), &recovery_file_c::export_progress, this,
                &recovery_window_c::on_export_progress, Qt::QueuedConnection);
        connect(exporter.get(), &recovery_file_c::export_finished, this,
                &recovery_window_c::on_export_finished, Qt::QueuedConnection);
    }
    // Counts are written, failed and total, so the bar starts at 0 of the list's size.
    export_counts = export_counts_s{0, 0, list.items.size()};
    export_folder = folder;
    // A refused start returns with no message.
    if (exporter->start_export(*engine, kind, volume, folder, std::move(list)) != 0) {
        return;
    }
    update();
}

void recovery_window_c::on_export_progress(qint64 written, qint64 failed, qint64 total) {
    // Each report replaces the counts that paintEvent turns into the bar and status line.
    export_counts = export_counts_s{written, failed, total};
    update();
}

QString recovery_window_c::export_failure_reason() const {
    if (!exporter) {
        return {};
    }
    // A full target stopped the export: the files after it were not tried, for that reason.
    if (exporter->target_full()) {
        return language_text("recovery_target_full");
    }
    // The first failure, as the command line says it: the file and why.
    for (const export_result_s& result : exporter->results()) {
        if (result.status == 0) {
            continue;
        }
        // Only the file name of the target is shown before the reason.
        const QString name = QFileInfo(result.target).fileName();
        return name.isEmpty() ? result.reason : QStringLiteral("%1: %2").arg(name, result.reason);
    }
    return {};
}

void recovery_window_c::on_export_finished(qint64 written, qint64 failed) {
    if (exporter) {
        exporter->wait();  // the signal comes from the thread's last moments
    }
    export_counts.written = written;
    export_counts.failed = failed;
    update();
    // The message names both counts, and with any failure it adds the first reason from
    // export_failure_reason.
    const QString counts = language_text("recovery_counts").arg(written).arg(failed);
    if (failed > 0) {
        message_box(this, "recovery_failed", QMessageBox::Ok, QStringLiteral("Quarnel"),
                    counts + u'\n' + export_failure_reason());
    } else {
        message_box(this, "recovery_finished", QMessageBox::Ok, QStringLiteral("Quarnel"), counts);
    }
    if (!export_folder.isEmpty()) {
        // The target folder opens after either message.
        QDesktopServices::openUrl(QUrl::fromLocalFile(export_folder));
    }
    // The same two counts are passed on through export_reported.
    emit export_reported(written, failed);
}

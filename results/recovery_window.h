#pragma once

#include <QImage>
#include <QPixmap>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <memory>

#include "discovery/volume_item.h"
#include "engines/engine_kind.h"
#include "engines/fat_recovery.h"
#include "engines/ntfs_recovery.h"
#include "engines/raw_recovery.h"
#include "engines/recovery_file.h"
#include "engines/recovery_stop.h"
#include "partitions/page/progress_bar.h"
#include "results/models/recovery_item.h"

class MyHeaderView;
class MyQTableView;
class QLabel;
class QMovie;
class QPushButton;
class QTemporaryDir;
class QTreeView;
class TreeItem;
class TreeModel;
class recovery_delegate_c;
class recovery_model_c;

// The page that runs a scan and shows what it found: the folder tree beside the file table,
// a preview of a clicked small file, and the recovery of the ticked files (or of a whole
// folder) into a folder the user chooses. It owns one engine of each kind and the export
// worker. Nothing that resets an engine or rebuilds its results runs while the export worker
// reads them: such actions wait for it (after asking) or are refused.
class recovery_window_c : public QWidget {
    Q_OBJECT
public:
    // Rows up to this size are written to the private preview folder when clicked.
    static constexpr uint64_t preview_limit = 5 * 1024 * 1024;

    explicit recovery_window_c(QWidget* parent = nullptr);
    // Abandons a running scan and a running export and waits for both threads.
    ~recovery_window_c() override;

    // Starts a scan of `volume`: the deep scan when `deep`, else the engine its file system
    // takes (an unnamed one is tried as NTFS; any other name offers the deep scan). 0 when the
    // engine's thread was started, -1 when not (a scan runs, an export was kept, no engine).
    int scan_volume(const volume_item_s& volume, bool deep);
    // Lets the user open a ".sav" result and shows it. 0 when shown, -1 when cancelled or
    // failed (a failure is said).
    int load_scan_result();
    // Asks a running scan to end with code 2 (results discarded, no question).
    void abandon_scan();
    // Empties the tree and the table; resets the engine when no scan runs.
    void clear_results();
    // Abandons a running scan and waits for its thread (before the window closes).
    void stop_scan_and_wait();

    bool exporting() const;
    // When an export runs, asks whether to stop it: on Yes cancels it, waits for the worker
    // and answers true; on No answers false (the caller must not go on). True at once when
    // no export runs.
    bool wait_for_export();

    // Writes every found file at or below the tree node at `index` into a chosen folder,
    // keeping the sub-folders (the tree's context-menu action).
    void recover_folder(const QModelIndex& index);

    // What the page shows, for the tests and the accessibility of the painted parts.
    QTreeView* tree_view() const { return tv_dirtree; }
    MyQTableView* table_view() const { return tv_files; }
    MyHeaderView* header_view() const { return header; }
    recovery_model_c* table_model() const { return table; }
    TreeModel* tree_model() const { return tree.get(); }
    engine_kind_e current_kind() const { return kind; }
    bool deep_scan_chosen() const { return deep_scan; }
    recovery_base_c* current_engine() const { return engine; }
    const volume_item_s& scanned_volume() const { return volume; }
    QString status_text() const;
    QString found_text() const;
    bool previewing() const { return preview.shown; }
    bool preview_is_image() const { return preview.shown && !preview.image.isNull(); }
    const QImage& preview_image() const { return preview.image; }
    const QString& preview_text() const { return preview.text; }
    // Where the preview image is drawn: fitted into the preview area by width and height.
    QRect preview_image_rect() const;
    QRect preview_area() const;
    // The private preview folder (owner-only, removed with the page); empty before the first
    // preview.
    QString preview_folder() const;
    // Counts of the current or last export: files written, failed, and in all.
    qint64 export_written() const { return export_counts.written; }
    qint64 export_failed() const { return export_counts.failed; }
    qint64 export_total() const { return export_counts.total; }
    // Why the last export's files failed, as its report says it: a full target, else the
    // first failed file and its reason. Empty when none failed.
    QString export_failure_reason() const;

signals:
    void back_clicked();
    // The export ended and its report was shown.
    void export_reported(qint64 written, qint64 failed);

public slots:
    void on_timer();
    void on_thread_finished();
    void on_tree_clicked(const QModelIndex& index);
    // The tree's current node moved (keys, assistive technology): its files are listed.
    void on_tree_current(const QModelIndex& index);
    void on_list_clicked(const QModelIndex& index);
    void on_row_moved(const QModelIndex& index);
    void on_recovery_clicked();
    void on_stop_clicked();
    void on_pause_clicked();
    void on_save_result_clicked();
    void on_check_all(bool value);
    void on_sort_column(int column);
    void on_tree_menu(const QPoint& position);
    void on_export_progress(qint64 written, qint64 failed, qint64 total);
    void on_export_finished(qint64 written, qint64 failed);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct preview_s {
        bool shown = false;
        QImage image;  // an image preview, or null for a text one
        QString text;
        QString file;  // the copy in the preview folder
    };
    struct export_counts_s {
        qint64 written = 0;
        qint64 failed = 0;
        qint64 total = 0;
    };

    void setup_form();
    // The engine for the file system, or null when none takes it.
    recovery_base_c* engine_for(bool deep, const QString& file_system, engine_kind_e& out_kind);
    // Resets the chosen engine, gives it the volume and starts its thread.
    void start_engine(recovery_base_c* chosen, engine_kind_e chosen_kind);
    // Starts a scan of `volume` with `deep_scan` again; -1 when a scan runs or none fits.
    int rescan();
    // Builds the tree of the finished engine; null when nothing was found.
    std::unique_ptr<TreeModel> build_tree() const;
    void set_tree(std::unique_ptr<TreeModel> model);
    void set_rows(QList<recovery_item_s> rows);
    void clear_preview();
    void preview_row(int row);
    // Asks for the target folder and starts the export worker on `list`.
    void start_recovery(export_list_s list);
    QString choose_recovery_folder();
    // Whether `folder` lies on a file system of the scanned volume's device.
    bool on_scanned_volume(const QString& folder) const;
    void set_pause_text(const QByteArray& key);
    void end_scan_state();
    // Runs the steps after an engine ended (also after a load): code 2 discards everything.
    void finish_scan(bool ask_deep);

    // The form's widgets.
    QPushButton* btn_recovery = nullptr;
    QPushButton* btn_back = nullptr;
    QPushButton* btn_stop = nullptr;
    QPushButton* btn_pause = nullptr;
    QPushButton* btn_filter = nullptr;
    QTreeView* tv_dirtree = nullptr;
    QLabel* lbl_anime = nullptr;
    MyQTableView* tv_files = nullptr;
    MyHeaderView* header = nullptr;
    std::unique_ptr<recovery_delegate_c> delegate;
    QMovie* animation = nullptr;

    // The engines live as long as the page; `engine` is the current one.
    fat_recovery_c fat_engine;
    ntfs_recovery_c ntfs_engine;
    raw_recovery_c raw_engine;
    recovery_stop_c null_engine;
    recovery_base_c* engine = &null_engine;
    engine_kind_e kind = engine_kind_e::fat;
    volume_item_s volume;
    bool deep_scan = false;

    // Declared after the engines: destroyed before them, as it reads their results.
    std::unique_ptr<recovery_file_c> exporter;
    export_counts_s export_counts;
    QString export_folder;

    // Models point into the engines' results: destroyed before the engines.
    std::unique_ptr<TreeModel> tree;
    recovery_model_c* table = nullptr;        // owned by the page
    const TreeItem* listed_folder = nullptr;  // the tree node whose files the table holds

    preview_s preview;
    std::unique_ptr<QTemporaryDir> preview_dir;

    // What the user asked of the running scan. Engines clear their flags when their thread
    // begins, so a stop or pause asked just after the start is asked again until it holds.
    int32_t stop_request = stop_run;
    bool pause_request = false;

    double progress_copy = 0.0;
    progress_bar_c bar;
    QTimer timer;
    QPixmap band_image;
};

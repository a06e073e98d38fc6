// The scan and results page under the offscreen platform, over real images: scans of the
// demo image's FAT and NTFS volumes to the tree, folder clicks, ticks, check-all, sorting,
// recoveries compared byte for byte with the files the demo image was made from, the
// deep-scan question, saved results, previews, and pause, stop and leaving during a scan.
// Message boxes and file dialogs are answered as a user would, through the real widgets.
#include <sys/stat.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QBuffer>
#include <QDesktopServices>
#include <QDir>
#include <QDirIterator>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QUrl>
#include <cstdlib>
#include <fstream>
#include <functional>

#include "engines/fat/sector_access.h"
#include "i18n/language_table.h"
#include "i18n/settings.h"
#include "platform/platform_backend.h"
#include "results/models/recovery_model.h"
#include "results/models/tree_model.h"
#include "results/my_header_view.h"
#include "results/my_qtable_view.h"
#include "results/recovery_window.h"
#include "results/scan_running.h"
#include "tests/results/scanned_fixtures.h"
#include "tests/support/fixture.h"
#include "tests/support/frozen_target.h"
#include "tests/support/loop_device.h"
#include "tests/support/tmpfs_mount.h"

namespace {

constexpr int scan_timeout_ms = 120000;

// Answers every message box and file dialog the page opens while it lives: a box by its
// key (Ok or Escape for keys without an answer), a dialog with the path given for it (an
// empty path cancels). Records what was shown.
class modal_answers_c : public QObject {
public:
    QMap<QString, QMessageBox::StandardButton> buttons;
    QString dialog_path;
    QStringList keys;   // the message boxes, in order
    QStringList texts;  // their texts
    // Called with a box's key just before it is answered.
    std::function<void(const QString&)> before_answer;
    int dialogs = 0;       // file dialogs seen
    QStringList captions;  // their captions

    modal_answers_c() {
        timer.setInterval(10);
        connect(&timer, &QTimer::timeout, this, [this] { answer(); });
        timer.start();
    }

private:
    void answer() {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            if (box->property("answered").toBool()) {
                return;
            }
            box->setProperty("answered", true);
            const QString key = box->property("language_key").toString();
            keys << key;
            texts << box->text();
            if (before_answer) {
                before_answer(key);
            }
            const QMessageBox::StandardButton wanted = buttons.value(key, QMessageBox::Ok);
            QAbstractButton* button = box->button(wanted);
            if (button) {
                button->click();
            } else {
                box->reject();
            }
        } else if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
            if (dialog->property("answered").toBool()) {
                return;
            }
            dialog->setProperty("answered", true);
            ++dialogs;
            captions << dialog->windowTitle();
            if (dialog_path.isEmpty()) {
                dialog->reject();
                return;
            }
            const QFileInfo target(dialog_path);
            dialog->setDirectory(target.absolutePath());
            dialog->selectFile(target.fileName());
            // selectFile leaves the name field alone while it has the focus, which it may
            // just have got: the whole path typed into it is what the dialog answers.
            if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
                name->setText(target.absoluteFilePath());
            }
            static_cast<QDialog*>(dialog)->accept();  // QFileDialog::accept, through the base
        }
    }

    QTimer timer;
};

// Catches what the page opens through QDesktopServices instead of starting a file manager.
class url_catcher_c : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open_url(const QUrl& url) { opened << url; }
};

// The files the demo image was made from, by the same generator as the image.
std::string demo_originals() {
    static const std::string path = [] {
        const std::string dir = scratch_dir("demo-originals");
        const std::string script = dir + "/make.py";
        run_command("sed -n \"/^python3 - .*<<'PY'$/,/^PY$/p\" " +
                    shell_quote(std::string(QUARNEL_SOURCE_DIR) + "/tools/make_demo_image.sh") +
                    " | sed '1d;$d' > " + shell_quote(script));
        run_command("python3 " + shell_quote(script) + " " + shell_quote(dir + "/files"));
        return dir + "/files";
    }();
    return path;
}

// A FAT image made by mkfs.fat whose files (name, bytes) were copied in and then deleted.
std::string deleted_files_image(const std::string& hint,
                                const std::vector<std::pair<std::string, QByteArray>>& files,
                                int kib) {
    const std::string dir = scratch_dir(hint);
    const std::string image = dir + "/fat.img";
    run_command("mkfs.fat -C " + shell_quote(image) + " " + std::to_string(kib) +
                " >/dev/null 2>&1");
    for (const auto& [name, bytes] : files) {
        const std::string file = dir + "/" + name;
        write_file_bytes(file, std::vector<uint8_t>(bytes.begin(), bytes.end()));
        run_command("MTOOLS_SKIP_CHECK=1 mcopy -i " + shell_quote(image) + " " + shell_quote(file) +
                    " ::/");
    }
    for (const auto& [name, bytes] : files) {
        run_command("MTOOLS_SKIP_CHECK=1 mdel -i " + shell_quote(image) + " " +
                    shell_quote("::/" + name));
    }
    return image;
}

bool wait_for_scan(recovery_window_c& page) {
    return QTest::qWaitFor([] { return scan_running == 0; }, scan_timeout_ms) &&
           QTest::qWaitFor([&] { return !page.current_engine()->isRunning(); }, scan_timeout_ms);
}

// The tree node named `name` anywhere below `parent`.
QModelIndex find_node(const QAbstractItemModel& model, const QString& name,
                      const QModelIndex& parent = {}) {
    for (int row = 0; row < model.rowCount(parent); ++row) {
        const QModelIndex index = model.index(row, 0, parent);
        if (index.data().toString() == name) {
            return index;
        }
        const QModelIndex below = find_node(model, name, index);
        if (below.isValid()) {
            return below;
        }
    }
    return {};
}

int row_of(const recovery_model_c& model, const QString& name) {
    for (int row = 0; row < model.rowCount(); ++row) {
        if (model.item_list().at(row).name == name) {
            return row;
        }
    }
    return -1;
}

QStringList names(const recovery_model_c& model) {
    QStringList out;
    for (const recovery_item_s& item : model.item_list()) {
        out << item.name;
    }
    return out;
}

// Every file below `dir`, as paths relative to it.
QStringList files_below(const QString& dir) {
    QStringList out;
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        out << QDir(dir).relativeFilePath(it.next());
    }
    out.sort();
    return out;
}

QByteArray file_bytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

QByteArray original(const QString& relative) {
    return file_bytes(QString::fromStdString(demo_originals()) + u'/' + relative);
}

void click_cell(recovery_window_c& page, int row, int column) {
    MyQTableView* view = page.table_view();
    const QRect cell = view->visualRect(view->model()->index(row, column));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.center());
}

void press_header(recovery_window_c& page, int section) {
    MyHeaderView* header = page.header_view();
    const int x = header->sectionViewportPosition(section) + header->sectionSize(section) / 2;
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
}

QString pause_text(recovery_window_c& page) {
    return page.findChild<QPushButton*>(QStringLiteral("btn_pause"))->text();
}

}  // namespace

class recovery_window_test : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void fat_scan_to_tree_ticks_sort_and_recovery();
    void ntfs_folder_recovery_keeps_the_tree();
    void cancelled_folder_dialog_writes_nothing();
    void folder_on_the_scanned_volume_asks_first();
    void empty_scan_asks_for_a_deep_scan();
    void saved_result_round_trip();
    void saved_result_failures_are_said();
    void saved_result_fragment_map_and_finds_past_the_device();
    void previews_of_images_and_texts();
    void pause_resume_and_stop();
    void leaving_during_a_scan_discards_it();
    void recovery_failures_say_why();
    void refusals_while_an_export_runs();

private:
    std::unique_ptr<recovery_window_c> page;
    std::unique_ptr<modal_answers_c> answers;
    url_catcher_c urls;
};

void recovery_window_test::initTestCase() {
    const std::string state = scratch_dir("page-state");
    setenv("XDG_STATE_HOME", state.c_str(), 1);
    setenv("XDG_CONFIG_HOME", state.c_str(), 1);
    load_language_file(QStringLiteral(QUARNEL_SOURCE_DIR "/language.ini"),
                       QStringLiteral("English"), true);
    open_sector_drives();
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &urls, "open_url");
}

void recovery_window_test::cleanupTestCase() {
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
}

void recovery_window_test::init() {
    scan_running = 0;
    recovery_folder.clear();
    urls.opened.clear();
    answers = std::make_unique<modal_answers_c>();
    page = std::make_unique<recovery_window_c>();
    page->resize(900, 640);
    page->show();
    QVERIFY(QTest::qWaitForWindowExposed(page.get()));
}

void recovery_window_test::cleanup() {
    page.reset();
    answers.reset();
    QCOMPARE(scan_running.load(), 0);
}

void recovery_window_test::fat_scan_to_tree_ticks_sort_and_recovery() {
    const volume_item_s volume = volume_of(demo_image(), 1);
    QVERIFY(volume.file_system.startsWith("FAT"));
    QCOMPARE(page->scan_volume(volume, false), 0);
    QCOMPARE(scan_running.load(), 1);
    QCOMPARE(page->scan_volume(volume, false), -1);  // one scan at a time
    QVERIFY(wait_for_scan(*page));
    QCOMPARE(page->current_kind(), engine_kind_e::fat);
    QVERIFY(answers->keys.isEmpty());
    QVERIFY(!page->found_text().isEmpty());
    QVERIFY(page->status_text().startsWith(language_text("recovery_reading")));
    QCOMPARE(pause_text(*page), language_text("btn_start"));

    TreeModel* tree = page->tree_model();
    QAbstractItemModelTester tree_tester(tree,
                                         QAbstractItemModelTester::FailureReportingMode::QtTest);
    const QModelIndex documents = find_node(*tree, "Documents");
    const QModelIndex holiday = find_node(*tree, "Holiday 2024");
    QVERIFY(documents.isValid());
    QVERIFY(holiday.isValid());

    // Moving to a folder with the keys (or assistive technology) lists its found files.
    page->tree_view()->setFocus();
    page->tree_view()->setCurrentIndex(holiday);
    QVERIFY(names(*page->table_model()).contains("beach at sunrise.png"));

    // So does a click on a folder.
    page->tree_view()->scrollTo(documents);
    QTest::mouseClick(page->tree_view()->viewport(), Qt::LeftButton, {},
                      page->tree_view()->visualRect(documents).center());
    recovery_model_c* table = page->table_model();
    QAbstractItemModelTester table_tester(table,
                                          QAbstractItemModelTester::FailureReportingMode::QtTest);
    const QStringList listed = names(*table);
    QVERIFY2(listed.contains("Quarterly report final.txt"), qPrintable(listed.join('|')));
    QVERIFY(listed.contains(QString::fromUtf8("Résumé Ångström.txt")));

    // The header's name caption sorts ascending, then descending.
    press_header(*page, recovery_model_c::column_name);
    QStringList sorted = names(*table);
    QStringList expected = sorted;
    std::sort(expected.begin(), expected.end(),
              [](const QString& a, const QString& b) { return a.compare(b) < 0; });
    QCOMPARE(sorted, expected);
    press_header(*page, recovery_model_c::column_name);
    std::reverse(expected.begin(), expected.end());
    QCOMPARE(names(*table), expected);

    // The header's box ticks and unticks every row; a click on a row's box flips it alone.
    press_header(*page, recovery_model_c::column_check);
    for (const recovery_item_s& item : table->item_list()) {
        QVERIFY(item.check);
    }
    press_header(*page, recovery_model_c::column_check);
    for (const recovery_item_s& item : table->item_list()) {
        QVERIFY(!item.check);
    }
    const int report = row_of(*table, "Quarterly report final.txt");
    click_cell(*page, report, recovery_model_c::column_check);
    QVERIFY(table->item_list().at(report).check);
    click_cell(*page, report, recovery_model_c::column_name);  // a name click ticks nothing
    QVERIFY(table->item_list().at(report).check);
    const int resume = row_of(*table, QString::fromUtf8("Résumé Ångström.txt"));
    click_cell(*page, resume, recovery_model_c::column_check);

    // Recover: the folder chosen in the dialog gets both files, byte for byte.
    const QString target = QString::fromStdString(scratch_dir("fat-recovered"));
    answers->dialog_path = target;
    QSignalSpy reported(page.get(), &recovery_window_c::export_reported);
    page->findChild<QPushButton*>("btn_recovery")->click();
    QVERIFY(reported.wait(scan_timeout_ms) || reported.count() == 1);
    QCOMPARE(reported.first().at(0).toLongLong(), 2);
    QCOMPARE(reported.first().at(1).toLongLong(), 0);
    QCOMPARE(answers->keys, QStringList{"recovery_finished"});
    QCOMPARE(answers->captions, QStringList{language_text("recovery_select")});
    QCOMPARE(files_below(target),
             (QStringList{"Quarterly report final.txt", QString::fromUtf8("Résumé Ångström.txt")}));
    QCOMPARE(file_bytes(target + "/Quarterly report final.txt"),
             original("fat/Documents/Quarterly report final.txt"));
    QCOMPARE(file_bytes(target + QString::fromUtf8("/Résumé Ångström.txt")),
             original(QString::fromUtf8("fat/Documents/Résumé Ångström.txt")));
    QCOMPARE(urls.opened, QList<QUrl>{QUrl::fromLocalFile(target)});
    QCOMPARE(recovery_folder, target);  // the next dialog starts there

    // The same files again into the same folder: both survive under unique names.
    answers->keys.clear();
    page->findChild<QPushButton*>("btn_recovery")->click();
    QVERIFY(reported.wait(scan_timeout_ms) || reported.count() == 2);
    QCOMPARE(files_below(target).size(), 4);
    QCOMPARE(file_bytes(target + "/Quarterly report final (2).txt"),
             original("fat/Documents/Quarterly report final.txt"));

    // With no row ticked the button says so and writes nothing.
    page->on_check_all(false);
    answers->keys.clear();
    page->findChild<QPushButton*>("btn_recovery")->click();
    QCOMPARE(answers->keys, QStringList{"recovery_check_warning"});
}

void recovery_window_test::ntfs_folder_recovery_keeps_the_tree() {
    const volume_item_s volume = volume_of(demo_image(), 2);
    QCOMPARE(volume.file_system, QStringLiteral("NTFS"));
    QCOMPARE(page->scan_volume(volume, false), 0);
    QVERIFY(wait_for_scan(*page));
    QCOMPARE(page->current_kind(), engine_kind_e::ntfs);
    TreeModel* tree = page->tree_model();
    const QModelIndex root = find_node(*tree, "/");
    const QModelIndex projects = find_node(*tree, "Projects");
    QVERIFY(root.isValid());
    QVERIFY(projects.isValid());
    QVERIFY(find_node(*tree, "old drafts").isValid());

    // The context menu of a folder offers its recovery.
    QString offered;
    QTimer::singleShot(50, [&] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            offered = menu->actions().value(0) ? menu->actions().value(0)->text() : QString();
            menu->close();
        }
    });
    page->on_tree_menu(page->tree_view()->visualRect(projects).center());
    QCOMPARE(offered, language_text("recovery_folder_menu"));

    // "Projects" keeps its name and its sub-folders.
    const QString target = QString::fromStdString(scratch_dir("ntfs-folder"));
    answers->dialog_path = target;
    QSignalSpy reported(page.get(), &recovery_window_c::export_reported);
    page->recover_folder(projects);
    QVERIFY(reported.wait(scan_timeout_ms) || reported.count() == 1);
    QCOMPARE(answers->keys, QStringList{"recovery_finished"});
    const QStringList written = files_below(target);
    QVERIFY2(written.contains("Projects/old drafts/draft 1.txt"), qPrintable(written.join('|')));
    QVERIFY(written.contains("Projects/old drafts/draft 2.txt"));
    QVERIFY(written.contains("Projects/thesis/tiny.txt"));
    for (const QString& file : written) {
        QCOMPARE(file_bytes(target + u'/' + file), original("ntfs/" + file));
    }

    // On the volume's root it recovers everything found, the root's files at the top.
    const QString all = QString::fromStdString(scratch_dir("ntfs-all"));
    answers->dialog_path = all;
    page->recover_folder(root);
    QVERIFY(reported.wait(scan_timeout_ms) || reported.count() == 2);
    const QStringList everything = files_below(all);
    QVERIFY2(everything.contains(QString::fromUtf8("Pictures/Straße in München.png")),
             qPrintable(everything.join('|')));
    QVERIFY(everything.contains("Projects/old drafts/draft 1.txt"));
    for (const QString& file : everything) {
        QCOMPARE(file_bytes(all + u'/' + file), original("ntfs/" + file));
    }
}

void recovery_window_test::cancelled_folder_dialog_writes_nothing() {
    QCOMPARE(page->scan_volume(volume_of(demo_image(), 1), false), 0);
    QVERIFY(wait_for_scan(*page));
    page->on_tree_clicked(find_node(*page->tree_model(), "Documents"));
    page->on_check_all(true);
    const QString before = QDir::currentPath();
    const QStringList here = QDir(before).entryList(QDir::Files);
    answers->dialog_path.clear();  // the dialog is cancelled
    page->findChild<QPushButton*>("btn_recovery")->click();
    QCOMPARE(answers->dialogs, 1);
    QVERIFY(!page->exporting());
    QCOMPARE(page->export_total(), 0);
    QCOMPARE(QDir(before).entryList(QDir::Files), here);
    QVERIFY(answers->keys.isEmpty());
}

void recovery_window_test::folder_on_the_scanned_volume_asks_first() {
    if (!running_as_root() || !have_program("mount.ntfs-3g")) {
        QSKIP("needs root and ntfs-3g to mount the demo image's NTFS partition");
    }
    const std::string image = demo_image();
    QCOMPARE(page->scan_volume(volume_of(image, 2), false), 0);
    QVERIFY(wait_for_scan(*page));
    page->on_tree_clicked(find_node(*page->tree_model(), "old drafts"));
    page->on_check_all(true);

    // A folder beside the image, on the host's file system, asks nothing.
    answers->dialog_path = QString::fromStdString(scratch_dir("beside-image"));
    QSignalSpy reported(page.get(), &recovery_window_c::export_reported);
    page->findChild<QPushButton*>("btn_recovery")->click();
    QVERIFY(reported.wait(scan_timeout_ms) || reported.count() == 1);
    QCOMPARE(answers->keys, QStringList{"recovery_finished"});

    // A folder on a mount of the scanned partition asks; No writes nothing.
    const std::string mount_point = scratch_dir("scanned-mount");
    const loop_lock_c loop_lock;  // held until the umount below frees the device
    if (run_command("mount -t ntfs-3g -o loop,ro,offset=36700160,sizelimit=16777216 " +
                    shell_quote(image) + " " + shell_quote(mount_point) + " 2>/dev/null") != 0) {
        QSKIP("the NTFS partition cannot be mounted here");
    }
    answers->keys.clear();
    answers->buttons["recovery_same_volume_warning"] = QMessageBox::No;
    answers->dialog_path = QString::fromStdString(mount_point);
    page->findChild<QPushButton*>("btn_recovery")->click();
    const bool exporting = page->exporting();
    run_command("umount " + shell_quote(mount_point));
    wait_until_no_loop_holds(image);
    QCOMPARE(answers->keys, QStringList{"recovery_same_volume_warning"});
    QVERIFY(!exporting);
    QCOMPARE(reported.count(), 1);
}

void recovery_window_test::empty_scan_asks_for_a_deep_scan() {
    const volume_item_s volume = volume_of(deleted_files_image("empty-fat", {}, 4096), 0);
    QVERIFY(volume.file_system.startsWith("FAT"));

    // No: an empty tree, nothing else.
    answers->buttons["deep_scan_query"] = QMessageBox::No;
    QCOMPARE(page->scan_volume(volume, false), 0);
    QVERIFY(wait_for_scan(*page));
    QVERIFY(QTest::qWaitFor([&] { return answers->keys.size() == 1; }));
    QCOMPARE(answers->keys, QStringList{"deep_scan_query"});
    QCOMPARE(page->tree_model()->rowCount(), 0);
    QCOMPARE(page->current_kind(), engine_kind_e::fat);
    QVERIFY(!page->deep_scan_chosen());

    // Start scans again; Yes runs the deep scan of the same volume, which asks nothing more.
    answers->buttons["deep_scan_query"] = QMessageBox::Yes;
    page->on_pause_clicked();
    QVERIFY(QTest::qWaitFor([&] { return page->current_kind() == engine_kind_e::deep; },
                            scan_timeout_ms));
    QVERIFY(page->deep_scan_chosen());
    QVERIFY(wait_for_scan(*page));
    QTest::qWait(50);
    QCOMPARE(answers->keys, (QStringList{"deep_scan_query", "deep_scan_query"}));
    QCOMPARE(page->scanned_volume().volume_path, volume.volume_path);

    // A stopped scan that found nothing asks nothing.
    answers->keys.clear();
    QCOMPARE(page->scan_volume(volume, false), 0);
    page->on_stop_clicked();
    QVERIFY(wait_for_scan(*page));
    QTest::qWait(50);
    QVERIFY(answers->keys.isEmpty());

    // A file system no engine reads offers the deep scan; No starts nothing.
    volume_item_s other = volume;
    other.file_system = QStringLiteral("ext4");
    answers->buttons["deep_scan_unknown_query"] = QMessageBox::No;
    QCOMPARE(page->scan_volume(other, false), -1);
    QCOMPARE(answers->keys, QStringList{"deep_scan_unknown_query"});
    QCOMPARE(scan_running.load(), 0);
}

void recovery_window_test::saved_result_round_trip() {
    const volume_item_s volume = volume_of(demo_image(), 1);
    QCOMPARE(page->scan_volume(volume, true), 0);
    QVERIFY(wait_for_scan(*page));
    QCOMPARE(page->current_kind(), engine_kind_e::deep);
    QVERIFY(page->findChild<QPushButton*>("btn_filter")->isVisibleTo(page.get()));
    const int extensions = page->tree_model()->rowCount(page->tree_model()->index(0, 0));
    QVERIFY(extensions > 0);
    const QModelIndex png = find_node(*page->tree_model(), "png");
    QVERIFY(png.isValid());
    page->on_tree_clicked(png);
    const QStringList found = names(*page->table_model());
    QVERIFY(!found.isEmpty());

    // Saved under a name that is not ASCII, then opened again.
    const QString saved =
        QString::fromStdString(scratch_dir("saved")) + QString::fromUtf8("/résultat 結果.sav");
    answers->dialog_path = saved;
    page->findChild<QPushButton*>("btn_filter")->click();
    QVERIFY(QFileInfo::exists(saved));
    QVERIFY(answers->keys.isEmpty());

    auto loaded = std::make_unique<recovery_window_c>();
    loaded->resize(900, 640);
    loaded->show();
    QCOMPARE(loaded->load_scan_result(), 0);
    QCOMPARE(loaded->current_kind(), engine_kind_e::deep);
    QCOMPARE(loaded->scanned_volume().volume_path, volume.volume_path);
    QVERIFY(!loaded->findChild<QPushButton*>("btn_pause")->isVisibleTo(loaded.get()));
    QVERIFY(!loaded->findChild<QPushButton*>("btn_filter")->isVisibleTo(loaded.get()));
    const QModelIndex loaded_png = find_node(*loaded->tree_model(), "png");
    QVERIFY(loaded_png.isValid());
    loaded->on_tree_clicked(loaded_png);
    QCOMPARE(names(*loaded->table_model()), found);

    // Its finds recover as the scan's did.
    loaded->on_check_all(true);
    const QString target = QString::fromStdString(scratch_dir("loaded-recovered"));
    answers->dialog_path = target;
    QSignalSpy reported(loaded.get(), &recovery_window_c::export_reported);
    loaded->findChild<QPushButton*>("btn_recovery")->click();
    QVERIFY(reported.wait(scan_timeout_ms) || reported.count() == 1);
    QCOMPARE(reported.first().at(0).toLongLong(), qint64(found.size()));
    for (const QString& name : found) {
        QImage image(target + u'/' + name);
        QVERIFY2(!image.isNull(), qPrintable(name));
    }
}

void recovery_window_test::saved_result_failures_are_said() {
    const QString dir = QString::fromStdString(scratch_dir("bad-saves"));
    // Not a result at all.
    const QString garbage = dir + "/garbage.sav";
    write_file_bytes(garbage.toStdString(), {1, 2, 3});
    answers->dialog_path = garbage;
    QCOMPARE(page->load_scan_result(), -1);
    QCOMPARE(answers->keys, QStringList{"scan_load_failed"});

    // A result of a device that is not here: never "the first that starts with it".
    const std::string image = demo_image();
    QByteArray header(256, '\0');
    const QByteArray missing = QByteArray::fromStdString(image).chopped(1);  // "…demo.im"
    header.replace(0, missing.size(), missing);
    QByteArray record(32, '\0');
    record[0] = 1;
    const QString elsewhere = dir + "/elsewhere.sav";
    const QByteArray saved = header + record;
    write_file_bytes(elsewhere.toStdString(), std::vector<uint8_t>(saved.begin(), saved.end()));
    answers->keys.clear();
    answers->dialog_path = elsewhere;
    QCOMPARE(page->load_scan_result(), -1);
    QCOMPARE(answers->keys, QStringList{"scan_load_failed"});

    // A cancelled dialog says nothing.
    answers->keys.clear();
    answers->dialog_path.clear();
    QCOMPARE(page->load_scan_result(), -1);
    QVERIFY(answers->keys.isEmpty());

    // A save that cannot be written is said.
    QCOMPARE(page->scan_volume(volume_of(image, 1), true), 0);
    QVERIFY(wait_for_scan(*page));
    answers->dialog_path = QStringLiteral("/proc/self/result.sav");  // no file can be made there
    page->findChild<QPushButton*>("btn_filter")->click();
    QCOMPARE(answers->keys, QStringList{"scan_save_failed"});
}

// The page loads a result the command line's way: a missing or foreign fragment map is said
// (and the result still loads), finds beyond the device's end are left out, and a result
// with too many of them is refused.
void recovery_window_test::saved_result_fragment_map_and_finds_past_the_device() {
    const std::string dir = scratch_dir("fragment-map");
    const std::string device = dir + "/device.img";
    write_file_bytes(device, std::vector<uint8_t>(64 * 1024, 0x5a));
    add_image(device);
    const auto save = [&](const std::string& name, int past_end) {
        raw_recovery_c scan;
        volume_item_s volume;
        volume.volume_path = QString::fromStdString(device);
        scan.set_volume(volume);
        scan.note_split(4096, 32768);
        scan.add_record("jpg", 0, 8192);
        scan.add_record("bin", 16384, 100);
        for (int i = 0; i < past_end; ++i) {
            scan.add_record("bin", 65536 + 512 * uint64_t(i), 100);
        }
        const QString path = QString::fromStdString(dir + "/" + name);
        return scan.save_result(path) == 0 ? path : QString();
    };
    const auto load = [&](const QString& path) {
        answers->keys.clear();
        answers->texts.clear();
        answers->dialog_path = path;
        return page->load_scan_result();
    };
    const auto loaded_engine = [&] {
        return dynamic_cast<raw_recovery_c*>(page->current_engine());
    };

    const QString whole = save("whole.sav", 0);
    QVERIFY(!whole.isEmpty());
    QCOMPARE(load(whole), 0);
    QVERIFY(answers->keys.isEmpty());
    QVERIFY(loaded_engine());
    raw_fragment_s fragment;
    QVERIFY(loaded_engine()->find_fragment(0, fragment));
    QCOMPARE(fragment.second_start, uint64_t(32768));

    // Without its map, or with one of another result, the finds load and the loss is said.
    const QString map = whole + QLatin1String(raw_fragment_suffix);
    QVERIFY(QFile::remove(map));
    QCOMPARE(load(whole), 0);
    QCOMPARE(answers->keys, QStringList{"scan_fragment_map_missing"});
    QCOMPARE(loaded_engine()->records().size(), size_t(2));
    QVERIFY(!loaded_engine()->find_fragment(0, fragment));
    write_file_bytes(map.toStdString(), std::vector<uint8_t>(68, 1));
    QCOMPARE(load(whole), 0);
    QCOMPARE(answers->keys, QStringList{"scan_fragment_map_missing"});

    // A few finds beyond the device's end are left out, and the box says how many; more
    // refuse the result, and the box says why, as the command line does.
    const QString few = save("few.sav", int(raw_result_tolerated_rejections));
    QCOMPARE(load(few), 0);
    QCOMPARE(answers->keys, QStringList{"scan_records_left_out"});
    QVERIFY2(answers->texts.at(0).contains(
                 QStringLiteral("%1 damaged record(s) of").arg(raw_result_tolerated_rejections)),
             qPrintable(answers->texts.at(0)));
    QCOMPARE(loaded_engine()->records().size(), size_t(2));
    QVERIFY(loaded_engine()->find_fragment(0, fragment));
    const QString many = save("many.sav", int(raw_result_tolerated_rejections) + 1);
    QCOMPARE(load(many), -1);
    QCOMPARE(answers->keys, QStringList{"scan_load_failed"});
    QVERIFY2(answers->texts.at(0).contains(QStringLiteral("lie beyond the end of")),
             qPrintable(answers->texts.at(0)));
    QVERIFY(QFile::remove(QString::fromStdString(device)));
    QCOMPARE(load(whole), -1);
    QVERIFY2(answers->texts.at(0).contains(QStringLiteral("which is not here")),
             qPrintable(answers->texts.at(0)));
}

void recovery_window_test::previews_of_images_and_texts() {
    QImage wide(400, 20, QImage::Format_RGB32);
    wide.fill(QColor(10, 200, 30));
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(wide.save(&buffer, "PNG"));
    }
    const QString text = QString::fromUtf8("Grüße aus Köln ✓ 日本語");
    const QByteArray bom = QByteArray("\xEF\xBB\xBF") + text.toUtf8();
    const QByteArray exact(int(recovery_window_c::preview_limit), 'a');
    const QByteArray over(int(recovery_window_c::preview_limit) + 1, 'b');
    const std::string image = deleted_files_image("preview-fat",
                                                  {{"wide image.PNG", png},
                                                   {"with mark.txt", bom},
                                                   {"five mib.txt", exact},
                                                   {"five mib and one.txt", over}},
                                                  20480);
    QCOMPARE(page->scan_volume(volume_of(image, 0), false), 0);
    QVERIFY(wait_for_scan(*page));
    // Found files straight in the root folder make a tree of "/" alone.
    const QModelIndex root = find_node(*page->tree_model(), "/");
    QVERIFY(root.isValid());
    page->on_tree_clicked(root);
    recovery_model_c* table = page->table_model();
    QCOMPARE(table->rowCount(), 4);
    // Long names, so that deletion keeps their first letters.
    for (const char* name :
         {"wide image.PNG", "with mark.txt", "five mib.txt", "five mib and one.txt"}) {
        QVERIFY2(row_of(*table, name) >= 0, qPrintable(names(*table).join(u'|')));
    }

    // An image, named in capitals, fitted into the preview area by width and height.
    click_cell(*page, row_of(*table, "wide image.PNG"), recovery_model_c::column_name);
    QVERIFY(page->previewing());
    QVERIFY(page->preview_is_image());
    QCOMPARE(page->preview_image().size(), wide.size());
    const QRect area = page->preview_area();
    const QRect drawn = page->preview_image_rect();
    QVERIFY(area.contains(drawn));
    QVERIFY(drawn.width() > drawn.height() * 10);
    QVERIFY(drawn.width() >= area.width() - 12);

    // The copy lies in a folder only its owner may enter.
    const QString folder = page->preview_folder();
    QVERIFY(folder.startsWith(QDir::tempPath() + "/"));
    struct stat info {};
    QCOMPARE(::stat(QFile::encodeName(folder).constData(), &info), 0);
    QCOMPARE(int(info.st_mode & 0777), 0700);

    // A text with a byte-order mark shows without it.
    QTest::qWait(QApplication::doubleClickInterval() + 50);  // two clicks, not a double click
    click_cell(*page, row_of(*table, "with mark.txt"), recovery_model_c::column_name);
    QVERIFY(page->previewing());
    QVERIFY(!page->preview_is_image());
    QCOMPARE(page->preview_text(), text);

    // 5 MiB is previewed (its first 8 KiB); one byte more is not even written.
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    click_cell(*page, row_of(*table, "five mib.txt"), recovery_model_c::column_name);
    QVERIFY(page->previewing());
    QCOMPARE(page->preview_text(), QString(8192, u'a'));
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    click_cell(*page, row_of(*table, "five mib and one.txt"), recovery_model_c::column_name);
    QVERIFY(!page->previewing());
    QVERIFY(QDir(folder).entryList(QDir::Files).isEmpty());

    // Moving with the keyboard previews the row reached and ticks nothing.
    page->table_view()->setFocus();
    page->table_view()->setCurrentIndex(table->index(row_of(*table, "five mib and one.txt"), 1));
    const int next = row_of(*table, "five mib and one.txt") == 0
                         ? 1
                         : row_of(*table, "five mib and one.txt") - 1;
    QTest::keyClick(page->table_view(), next == 1 ? Qt::Key_Down : Qt::Key_Up);
    QCOMPARE(page->table_view()->currentIndex().row(), next);
    QVERIFY(page->previewing());
    for (const recovery_item_s& item : table->item_list()) {
        QVERIFY(!item.check);
    }

    // The folder goes with the page.
    page.reset();
    QVERIFY(!QFileInfo::exists(folder));
}

void recovery_window_test::pause_resume_and_stop() {
    // A sparse disk large enough that its deep scan is still running when the buttons act.
    const std::string dir = scratch_dir("big-sparse");
    const std::string image = dir + "/big.img";
    QCOMPARE(run_command("truncate -s 8G " + shell_quote(image)), 0);
    volume_item_s volume;
    volume.device_name = QString::fromStdString(image);
    volume.volume_path = volume.device_name;
    volume.total_bytes = 8ull << 30;
    add_image(image);

    QCOMPARE(page->scan_volume(volume, true), 0);
    page->on_pause_clicked();
    QCOMPARE(pause_text(*page), language_text("btn_resume"));
    // Asked again by the page's timer should the starting thread have cleared it.
    QTRY_COMPARE(page->current_engine()->is_paused(), 1);
    QTest::qWait(300);
    QCOMPARE(scan_running.load(), 1);  // a paused scan does not end
    page->on_pause_clicked();
    QTRY_COMPARE(page->current_engine()->is_paused(), 0);
    QCOMPARE(pause_text(*page), language_text("btn_pause"));

    page->on_stop_clicked();
    QVERIFY(!page->findChild<QPushButton*>("btn_stop")->isVisibleTo(page.get()));
    QVERIFY(wait_for_scan(*page));
    QCOMPARE(pause_text(*page), language_text("btn_start"));
    QVERIFY(page->status_text().startsWith(language_text("raw_progress")));
    QVERIFY(answers->keys.isEmpty());
}

void recovery_window_test::leaving_during_a_scan_discards_it() {
    const volume_item_s volume = volume_of(demo_image(), 2);
    QCOMPARE(page->scan_volume(volume, false), 0);
    // As the main window does when the user leaves by Back.
    page->abandon_scan();
    page->clear_results();
    QVERIFY(wait_for_scan(*page));
    QTest::qWait(50);
    QCOMPARE(page->tree_model()->rowCount(), 0);
    QCOMPARE(page->table_model()->rowCount(), 0);
    QVERIFY(answers->keys.isEmpty());
    QCOMPARE(page->current_engine()->found_count(), 0u);  // reset

    // The window closing during a scan: abandoned and waited for.
    QCOMPARE(page->scan_volume(volume, false), 0);
    page->stop_scan_and_wait();
    QVERIFY(!page->current_engine()->isRunning());
    page.reset();
    QCOMPARE(scan_running.load(), 0);
}

void recovery_window_test::recovery_failures_say_why() {
    if (!running_as_root()) {
        QSKIP("needs root to mount a small or a read-only tmpfs");
    }
    QCOMPARE(page->scan_volume(volume_of(demo_image(), 1), false), 0);
    QVERIFY(wait_for_scan(*page));
    page->on_tree_clicked(find_node(*page->tree_model(), "Documents"));
    page->on_check_all(true);
    QCOMPARE(page->table_model()->rowCount(), 2);  // 41.68K and 5.53K

    struct case_s {
        const char* what;
        const char* options;
        QString reason;  // in the report's text
    };
    const case_s cases[] = {
        // The larger file does not fit: the export stops there and says the folder is full.
        {"full target", "size=16k", language_text("recovery_target_full")},
        // Each file is refused: the first one is named with its reason, as the CLI says it.
        {"read-only target", "ro,size=1M",
         QStringLiteral(".txt: writing it failed (Read-only file system)")},
    };
    QSignalSpy reported(page.get(), &recovery_window_c::export_reported);
    for (const case_s& c : cases) {
        tmpfs_c target(scratch_dir("page-target"), c.options);
        if (!target.mounted()) {
            QSKIP("tmpfs cannot be mounted here");
        }
        answers->keys.clear();
        answers->texts.clear();
        answers->dialog_path = QString::fromStdString(target.point());
        const qsizetype before = reported.count();
        page->findChild<QPushButton*>("btn_recovery")->click();
        QVERIFY2(reported.count() > before || reported.wait(scan_timeout_ms), c.what);
        QCOMPARE(answers->keys, QStringList{"recovery_failed"});
        const QString text = answers->texts.value(0);
        QVERIFY2(text.contains(language_text("recovery_counts")
                                   .arg(page->export_written())
                                   .arg(page->export_failed())),
                 qPrintable(text));
        QVERIFY2(text.endsWith(c.reason), qPrintable(text));
        QVERIFY(page->export_failed() > 0);
        QCOMPARE(page->export_failure_reason(), text.mid(text.lastIndexOf(u'\n') + 1));
    }
}

void recovery_window_test::refusals_while_an_export_runs() {
    if (!running_as_root() || !have_program("mkfs.ext4") || !have_program("fsfreeze")) {
        QSKIP("needs root, mkfs.ext4 and fsfreeze for a target that holds its writes");
    }
    const volume_item_s volume = volume_of(demo_image(), 1);
    QCOMPARE(page->scan_volume(volume, false), 0);
    QVERIFY(wait_for_scan(*page));
    page->on_tree_clicked(find_node(*page->tree_model(), "Documents"));
    page->on_check_all(true);

    frozen_target_c target(scratch_dir("frozen-target"));
    if (!target.frozen()) {
        QSKIP("a frozen ext4 target cannot be made here");
    }
    // Whatever happens below, the export is let go and has ended before the target goes.
    const auto let_go = qScopeGuard([&] {
        target.thaw();
        (void)QTest::qWaitFor([&] { return !page->exporting(); }, scan_timeout_ms);
    });
    QSignalSpy reported(page.get(), &recovery_window_c::export_reported);
    answers->dialog_path = QString::fromStdString(target.point());
    page->findChild<QPushButton*>("btn_recovery")->click();
    QVERIFY(page->exporting());  // its first file waits on the frozen target

    // No: nothing that would reset the engine or rebuild its results goes on.
    answers->keys.clear();
    answers->buttons["recovery_busy_query"] = QMessageBox::No;
    QCOMPARE(page->scan_volume(volume, false), -1);  // a new scan
    QCOMPARE(page->load_scan_result(), -1);          // a saved result (no file dialog)
    page->on_pause_clicked();                        // "Start": the same scan again
    page->on_recovery_clicked();                     // a second recovery (no folder dialog)
    QVERIFY(!page->wait_for_export());               // Back, the top buttons, closing
    QCOMPARE(answers->keys, QStringList(5, QStringLiteral("recovery_busy_query")));
    QCOMPARE(answers->dialogs, 1);  // the first recovery's folder only
    QVERIFY(page->exporting());
    QCOMPARE(scan_running.load(), 0);
    QVERIFY(find_node(*page->tree_model(), "Documents").isValid());  // still shown
    QCOMPARE(page->table_model()->rowCount(), 2);
    QCOMPARE(reported.count(), 0);

    // Yes: the export is stopped and waited for before the new scan starts. The target is
    // let go as the user answers (a slow disk catching up).
    answers->keys.clear();
    answers->buttons["recovery_busy_query"] = QMessageBox::Yes;
    answers->before_answer = [&](const QString& key) {
        if (key == QStringLiteral("recovery_busy_query")) {
            target.thaw();
        }
    };
    QCOMPARE(page->scan_volume(volume, false), 0);
    QVERIFY(!page->exporting());
    QCOMPARE(answers->keys.value(0), QStringLiteral("recovery_busy_query"));
    QVERIFY(wait_for_scan(*page));
    // Its report still comes, with what was written before it stopped.
    QVERIFY(reported.count() == 1 || reported.wait(scan_timeout_ms));
    QVERIFY(page->export_written() + page->export_failed() <= 2);
    QVERIFY(find_node(*page->tree_model(), "Documents").isValid());  // the new scan's tree
}

QTEST_MAIN(recovery_window_test)
#include "test_recovery_window.moc"

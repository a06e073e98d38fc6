// quarnel-export-bench IMAGE TARGET: what a user's recovery through the results page costs.
// Scans IMAGE (a FAT volume filling the image) with the real page under the offscreen
// platform, then recovers every found file with the tree's "Recover this folder…" on the
// root into TARGET (the folder dialog answered at once). Prints the files written and
// failed and the seconds from the folder's choice to the report box, which is what
// `quarnel-cli scan IMAGE --recover DIR` spends beyond its scan.
#include <QApplication>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <QUrl>
#include <cstdio>

#include "engines/fat/sector_access.h"
#include "i18n/language_table.h"
#include "platform/platform_backend.h"
#include "results/models/tree_model.h"
#include "results/recovery_window.h"
#include "results/scan_running.h"

namespace {

// Takes the page's "open the folder" instead of starting a file manager.
class url_sink_c : public QObject {
    Q_OBJECT
public slots:
    void open_url(const QUrl&) {}
};

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments();
    if (args.size() != 3) {
        std::fputs("usage: quarnel-export-bench IMAGE TARGET\n", stderr);
        return 2;
    }
    const std::string image = QFileInfo(args[1]).absoluteFilePath().toStdString();
    const QString target = QFileInfo(args[2]).absoluteFilePath();
    load_language_file(QApplication::applicationDirPath() + QStringLiteral("/language.ini"),
                       QStringLiteral("English"), true);
    open_sector_drives();
    url_sink_c sink;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &sink, "open_url");
    add_image(image);
    volume_item_s volume;
    for (const volume_probe_s& v : list_volumes()) {
        if (v.device_name == image && v.partition_number == 0) {
            volume = volume_item_from_probe(v);
        }
    }
    if (volume.volume_path.isEmpty()) {
        std::fputs("quarnel-export-bench: the image is not listed as a volume\n", stderr);
        return 1;
    }

    recovery_window_c page;
    page.resize(900, 640);
    page.show();
    if (page.scan_volume(volume, false) != 0) {
        std::fputs("quarnel-export-bench: the scan did not start\n", stderr);
        return 1;
    }
    while (scan_running != 0 || page.current_engine()->isRunning()) {
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    QApplication::processEvents();

    // The folder dialog is answered and the clock started; the clock stops when the report
    // box opens (after the export worker ended), and the box is closed.
    QElapsedTimer clock;
    qint64 nanoseconds = -1;
    QTimer answer;
    answer.setInterval(0);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
            if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
                name->setText(target);
            }
            clock.start();
            static_cast<QDialog*>(dialog)->accept();
        } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            if (nanoseconds < 0) {
                nanoseconds = clock.nsecsElapsed();
            }
            box->accept();
        }
    });
    answer.start();
    qint64 written = -1;
    qint64 failed = -1;
    QObject::connect(&page, &recovery_window_c::export_reported, [&](qint64 w, qint64 f) {
        written = w;
        failed = f;
        QApplication::quit();
    });
    page.recover_folder(page.tree_model()->index(0, 0));
    if (written < 0) {
        QApplication::exec();
    }
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    std::printf("page export: %lld written, %lld failed, %.3f s\n", static_cast<long long>(written),
                static_cast<long long>(failed), double(nanoseconds) / 1e9);
    return failed == 0 && written > 0 ? 0 : 1;
}

#include "export_bench.moc"

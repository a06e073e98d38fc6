#include <QDirIterator>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QMap>
#include <QMovie>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include "i18n/language_code.h"
#include "i18n/language_table.h"

namespace {

// Every picture of the program with the size its users rely on.
QMap<QString, QSize> expected_images() {
    QMap<QString, QSize> sizes;
    const auto add = [&sizes](const QString& path, QSize size) { sizes.insert(path, size); };
    // Frames: the contents margins are the pictures' sizes (3, 100, 3, 4) and (3, 34, 3, 3);
    // the top band keeps its outer 64 columns.
    add(":/images/system/so.png", {800, 100});
    add(":/images/system/sl.png", {3, 539});
    add(":/images/system/sr.png", {3, 539});
    add(":/images/system/su.png", {10, 4});
    add(":/images/dialogs/so.png", {500, 34});
    add(":/images/dialogs/sl.png", {3, 370});
    add(":/images/dialogs/sr.png", {3, 370});
    add(":/images/dialogs/su.png", {500, 3});
    // System buttons fill their 30 x 21 rectangles from the right edge.
    for (const char* name :
         {"quiButton", "maxButton", "resumeButton", "minButton", "settingButton"}) {
        for (int state = 1; state <= 3; ++state) {
            add(QStringLiteral(":/images/system/%1%2.png").arg(name).arg(state), {30, 21});
        }
    }
    // Logo at (W - 120, 24): clear of the system buttons above and inside the 100-pixel band.
    add(":/images/top/logo.png", {110, 70});
    // Window and message-box icon: the first of its sizes is the one a QPixmap loads.
    add(":/images/top.ico", {32, 32});
    // Band tiled across the top of every page; its height is the band's.
    add(":/images/background/bai.png", {8, 110});
    // Home page panel at (55, H - 240) behind its three text lines; the form's label size.
    add(":/images/home/wenzi.png", {692, 188});
    // Page buttons: border-image over 100 x 30 buttons and over the scan page's 80 x 30 ones.
    for (int state = 1; state <= 3; ++state) {
        add(QStringLiteral(":/images/partition_search/btn_wai_%1.png").arg(state), {100, 30});
        add(QStringLiteral(":/images/partition_search/btn_start_%1.png").arg(state), {80, 30});
    }
    // Tick boxes at (x + 10, y + 5) in the 24-pixel header and in the table's cells.
    add(":/images/partition_search/check1.png", {13, 13});
    add(":/images/partition_search/check2.png", {13, 13});
    // Drive icon at (20, y + 5) in a 30-pixel row whose title starts at x 45.
    add(":/images/partition_search/drives.png", {20, 20});
    // Usage bar textures: the bar is filled one row higher than the texture, inside a
    // 20-pixel frame.
    add(":/images/partition_search/red.png", {8, 18});
    add(":/images/partition_search/green.png", {8, 18});
    // Progress texture for the 12-pixel bars.
    add(":/images/partition_search/loding_on.png", {24, 12});
    // Partition page picture at (45, 30), left of the text at x 120.
    add(":/images/partition_search/icon_found1.png", {64, 64});
    add(":/images/recovery/folder.png", {16, 16});
    // The scan animation fills the 130 x 86 label.
    add(":/images/recovery/ani.gif", {130, 86});
    // Per-language buttons: the top bar's 95 x 70 rectangles and the home page's buttons.
    for (const char* code : {"en", "de", "es", "fr", "it", "jp", "cn", "hk", "nl", "pt"}) {
        const QString folder = QStringLiteral(":/images/multilang/%1/").arg(code);
        for (int state = 1; state <= 3; ++state) {
            for (int button = 1; button <= 3; ++button) {
                add(folder + QStringLiteral("btn_top%1%2.png").arg(button).arg(state), {95, 70});
            }
            add(folder + QStringLiteral("btn_start_scan%1.png").arg(state), {330, 106});
            add(folder + QStringLiteral("btn_resume_recovery%1.png").arg(state), {323, 106});
        }
    }
    return sizes;
}

bool skipped_folder(const QString& name) {
    return name.startsWith(QLatin1String("build")) || name.startsWith('.') ||
           name == QLatin1String("resources");
}

// Every ":/images/..." file path written in the sources (a path ending in "/" names a folder).
QSet<QString> paths_in_the_code() {
    QSet<QString> paths;
    const QRegularExpression path(QStringLiteral(R"(:/images/[A-Za-z0-9_./-]*[A-Za-z0-9_])"));
    const QString root = QStringLiteral(QUARNEL_SOURCE_DIR);
    QStringList folders{root};
    while (!folders.isEmpty()) {
        QDirIterator it(folders.takeFirst(), QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
        while (it.hasNext()) {
            const QFileInfo info(it.next());
            if (info.isDir()) {
                if (!skipped_folder(info.fileName())) {
                    folders << info.filePath();
                }
                continue;
            }
            const QString suffix = info.suffix();
            if (suffix != "cpp" && suffix != "h" && suffix != "ui" && suffix != "qss") {
                continue;
            }
            QFile file(info.filePath());
            if (!file.open(QIODevice::ReadOnly)) {
                continue;
            }
            const QString text = QString::fromUtf8(file.readAll());
            for (auto m = path.globalMatch(text); m.hasNext();) {
                const QString found = m.next().captured(0);
                if (QFileInfo(found).fileName().contains('.')) {
                    paths.insert(found);
                }
            }
        }
    }
    return paths;
}

bool has_ink(const QImage& image) {
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y) {
        for (int x = 0; x < argb.width(); ++x) {
            if (qAlpha(argb.pixel(x, y)) > 128) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace

class images_test : public QObject {
    Q_OBJECT

private slots:
    void every_image_has_its_size_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QSize>("size");
        const QMap<QString, QSize> sizes = expected_images();
        for (auto it = sizes.cbegin(); it != sizes.cend(); ++it) {
            QTest::newRow(qPrintable(it.key())) << it.key() << it.value();
        }
    }

    void every_image_has_its_size() {
        QFETCH(QString, path);
        QFETCH(QSize, size);
        QImageReader reader(path);
        const QImage image = reader.read();
        QVERIFY2(!image.isNull(), qPrintable(path + ": " + reader.errorString()));
        QCOMPARE(image.size(), size);
        QVERIFY2(has_ink(image), "a blank picture");
    }

    void every_path_in_the_code_is_a_known_image() {
        const QSet<QString> used = paths_in_the_code();
        // The scan must see the frame's own paths, or it looked in the wrong place.
        QVERIFY(used.contains(QStringLiteral(":/images/top/logo.png")));
        QVERIFY(used.contains(QStringLiteral(":/images/top.ico")));
        const QMap<QString, QSize> sizes = expected_images();
        for (const QString& path : used) {
            QVERIFY2(sizes.contains(path), qPrintable(path + " is not a picture of the program"));
            QVERIFY2(QFile::exists(path), qPrintable(path + " is not in the resources"));
        }
    }

    void the_resources_hold_no_unknown_image() {
        const QMap<QString, QSize> sizes = expected_images();
        int count = 0;
        QDirIterator it(QStringLiteral(":/images"), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QVERIFY2(sizes.contains(path), qPrintable(path));
            ++count;
        }
        QCOMPARE(count, sizes.size());
    }

    void the_icon_has_every_size_a_desktop_asks_for() {
        QImageReader reader(QStringLiteral(":/images/top.ico"));
        QSet<int> sides;
        do {
            sides.insert(reader.read().width());
        } while (reader.jumpToNextImage());
        QCOMPARE(sides, (QSet<int>{16, 24, 32, 48, 64}));
    }

    void the_animation_moves() {
        QMovie movie(QStringLiteral(":/images/recovery/ani.gif"));
        QVERIFY(movie.isValid());
        QVERIFY(movie.frameCount() > 4);
        QVERIFY(movie.jumpToNextFrame());
        const QImage first = movie.currentImage();
        QCOMPARE(first.size(), QSize(130, 86));
        for (int i = 0; i < movie.frameCount() / 2; ++i) {
            QVERIFY(movie.jumpToNextFrame());
        }
        QVERIFY(movie.currentImage() != first);
    }

    void every_language_of_the_language_file_has_its_pictures() {
        language_table.clear();
        QCOMPARE(
            load_language_file(QStringLiteral(QUARNEL_SOURCE_DIR "/language.ini"), "English", true),
            0);
        QCOMPARE(language_list.size(), 10);
        QSet<QString> codes;
        QSet<QByteArray> quick_scan_pictures;
        for (int i = 0; i < language_list.size(); ++i) {
            language_index = i;
            codes.insert(language_code());
            for (const QString& path :
                 {top_button_image("1", "1"), top_button_image("3", "3"),
                  ":" + start_scan_image("2"), ":" + resume_recovery_image("3")}) {
                QVERIFY2(QFile::exists(path), qPrintable(language_list[i] + ": " + path));
            }
            QFile picture(top_button_image("1", "1"));
            QVERIFY(picture.open(QIODevice::ReadOnly));
            quick_scan_pictures.insert(picture.readAll());
        }
        QCOMPARE(codes,
                 (QSet<QString>{"en", "de", "es", "fr", "it", "jp", "cn", "hk", "nl", "pt"}));
        // Each carries its own caption.
        QCOMPARE(quick_scan_pictures.size(), 10);
    }
};

QTEST_MAIN(images_test)
#include "images_test.moc"

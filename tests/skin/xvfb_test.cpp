#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// The frame in a real X server (Xvfb, which runs no compositing manager): the program must
// notice that transparency would show black and lay its shadow on the light backdrop.

namespace {

QImage screenshot(const QString& folder, const QByteArray& alpha) {
    const QString file = folder + "/frame" + QString::fromLatin1(alpha) + ".png";
    QProcess demo;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.remove(QStringLiteral("QUARNEL_FRAME_ALPHA"));
    // In the sanitizer build: the D-Bus library Qt's X11 platform uses keeps a buffer to the
    // end; that is not ours to report.
    env.insert(QStringLiteral("LSAN_OPTIONS"),
               QStringLiteral("suppressions=" QUARNEL_SOURCE_DIR "/tests/lsan.supp"));
    if (!alpha.isEmpty()) {
        env.insert(QStringLiteral("QUARNEL_FRAME_ALPHA"), QString::fromLatin1(alpha));
    }
    demo.setProcessEnvironment(env);
    demo.start(QStringLiteral("xvfb-run"),
               {"-a", "-s", "-screen 0 1024x768x24", QStringLiteral(QUARNEL_SKIN_DEMO),
                "--screenshot", file});
    if (!demo.waitForFinished(60000) || demo.exitCode() != 0) {
        qWarning() << demo.readAllStandardError();
        return {};
    }
    return QImage(file).convertToFormat(QImage::Format_ARGB32);
}

}  // namespace

class xvfb_test : public QObject {
    Q_OBJECT

private slots:
    void without_a_compositor_the_shadow_lies_on_the_backdrop() {
        QTemporaryDir folder;
        const QImage shot = screenshot(folder.path(), {});
        QCOMPARE(shot.size(), QSize(800, 600));
        const QRgb corner = shot.pixel(0, 0);
        QCOMPARE(qAlpha(corner), 255);
        QVERIFY(qBlue(corner) > 200 && qGreen(corner) > 200);  // light, not black
        QVERIFY(qRed(shot.pixel(0, 300)) < qRed(corner));      // the shadow over it
        const QRgb band = shot.pixel(450, 12);
        QVERIFY(qBlue(band) > qRed(band) + 60);
        QCOMPARE(shot.pixel(400, 330), qRgba(255, 255, 255, 255));  // the page's white
    }

    void with_transparency_forced_the_shadow_keeps_its_alpha() {
        QTemporaryDir folder;
        const QImage shot = screenshot(folder.path(), "1");
        QCOMPARE(shot.size(), QSize(800, 600));
        QVERIFY(qAlpha(shot.pixel(0, 0)) < 40);
        QVERIFY(qAlpha(shot.pixel(0, 300)) > 0 && qAlpha(shot.pixel(0, 300)) < 80);
        QCOMPARE(qAlpha(shot.pixel(450, 12)), 255);
    }
};

QTEST_GUILESS_MAIN(xvfb_test)
#include "xvfb_test.moc"

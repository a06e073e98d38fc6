/*
 * Tests the skinned dialog frame against a fresh 500 by 400 dialog built before each test and
 * destroyed after it. The checks cover its margins, its one close button and the frame picture
 * compared with the skin images, plus dragging and closing driven by hand-made mouse events. The
 * English language file is loaded first, which the Close caption check relies on.
 */
#include <QApplication>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

#include "i18n/language_table.h"
#include "skin/qskin_dialog.h"

namespace {

// Builds one mouse event with separate local and global positions and sends it synchronously, so
// the dialog's reaction can be checked on the next line. A move carries NoButton as its own
// button, while buttons gives the buttons held.
void send_mouse(QWidget* w, QEvent::Type type, QPoint local, QPoint global,
                Qt::MouseButtons buttons) {
    QMouseEvent event(type, QPointF(local), QPointF(global),
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                      Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

}  // namespace

class dialog_test : public QObject {
    Q_OBJECT

private slots:
    void init() {
        language_table.clear();
        QCOMPARE(
            load_language_file(QStringLiteral(QUARNEL_SOURCE_DIR "/language.ini"), "English", true),
            0);
        // A new dialog for each test keeps a drag or close from one test out of the next.
        dialog = std::make_unique<QSkinDialog>();
        dialog->setGeometry(50, 60, 500, 400);
    }
    void cleanup() { dialog.reset(); }

    void its_frame_and_its_one_button() {
        QCOMPARE(dialog->contentsMargins(), QMargins(3, 34, 3, 3));
        QCOMPARE(dialog->frame_buttons().size(), size_t{1});
        // The button's right edge ends at 469 + 30 = 499, the last pixel column of the
        // 500-pixel-wide dialog.
        QCOMPARE(dialog->button_rect(0), QRect(469, 1, 30, 21));
        QCOMPARE(dialog->frame_buttons()[0]->name, QStringLiteral("Close"));
        // With an empty title no caption is drawn over the band, so its top 34 rows can equal
        // so.png pixel for pixel.
        dialog->setWindowTitle(QString());
        dialog->updateStyle();
        const QImage picture =
            dialog->frame_picture().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        const QImage top =
            QImage(":/images/dialogs/so.png").convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QCOMPARE(picture.size(), QSize(500, 400));
        QCOMPARE(picture.copy(0, 0, 500, 34), top);  // at its own width: the band as it is
        QCOMPARE(picture.pixel(250, 200), qRgb(255, 255, 255));
        QCOMPARE(qAlpha(picture.pixel(0, 200)),
                 qAlpha(QImage(":/images/dialogs/sl.png").pixel(0, 0)));
    }

    void dragging_below_the_band_moves_the_dialog() {
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
        const QPoint start = dialog->pos();
        const QPoint grip(200, 80);  // below the 34-pixel band, inside the title area
        const QPoint global = dialog->mapToGlobal(grip);
        send_mouse(dialog.get(), QEvent::MouseButtonPress, grip, global, Qt::LeftButton);
        // The local position stays at the grip and only the global one shifts by (25, -10), and
        // the dialog follows that global shift.
        send_mouse(dialog.get(), QEvent::MouseMove, grip, global + QPoint(25, -10), Qt::LeftButton);
        send_mouse(dialog.get(), QEvent::MouseButtonRelease, grip, global + QPoint(25, -10),
                   Qt::NoButton);
        QCOMPARE(dialog->pos(), start + QPoint(25, -10));

        // A press at y 101 starts no drag: the dialog stays where the first drag left it.
        const QPoint low(200, 101);
        send_mouse(dialog.get(), QEvent::MouseButtonPress, low, dialog->mapToGlobal(low),
                   Qt::LeftButton);
        send_mouse(dialog.get(), QEvent::MouseMove, low, dialog->mapToGlobal(low) + QPoint(40, 0),
                   Qt::LeftButton);
        QCOMPARE(dialog->pos(), start + QPoint(25, -10));
    }

    void the_close_button_closes_once() {
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
        QSignalSpy spy(dialog.get(), &QSkinDialog::aboutToClose);
        const QPoint on = dialog->button_rect(0).center();
        send_mouse(dialog.get(), QEvent::MouseButtonPress, on, dialog->mapToGlobal(on),
                   Qt::LeftButton);
        // State 2 is what the button holds while pressed; the close comes on release, not on
        // press.
        QCOMPARE(dialog->frame_buttons()[0]->state, 2);
        send_mouse(dialog.get(), QEvent::MouseButtonRelease, on, dialog->mapToGlobal(on),
                   Qt::NoButton);
        QCOMPARE(spy.count(), 1);
        QVERIFY(!dialog->isVisible());
    }

private:
    std::unique_ptr<QSkinDialog> dialog;
};

QTEST_MAIN(dialog_test)
#include "dialog_test.moc"

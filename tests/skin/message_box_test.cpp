/*
 * Tests message_box, which shows a modal QMessageBox named message_box whose text comes from the
 * language table by key, and which returns the clicked button. Because the call blocks,
 * answer_next_box queues a zero timer first. The timer fires inside the box's event loop, records
 * what the box shows and clicks the chosen button to end it.
 */
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>

#include "i18n/language_table.h"
#include "skin/message_box.h"

namespace {

// What the box showed, filled in by the timer before it clicks.
struct seen_s {
    QByteArray key;
    QString title;
    QString text;
    bool icon = false;
};

// Answers the next box with `answer` once it is up, noting what it showed.
void answer_next_box(QMessageBox::StandardButton answer, seen_s* seen) {
    // Queued before message_box is called; it can only run once the box's own loop is spinning,
    // when the box is the active modal widget.
    QTimer::singleShot(0, [answer, seen] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        QVERIFY(box != nullptr);
        QCOMPARE(box->objectName(), QStringLiteral("message_box"));
        seen->key = box->property("language_key").toByteArray();
        seen->title = box->windowTitle();
        seen->text = box->text();
        seen->icon = !box->iconPixmap().isNull();
        box->button(answer)->click();
    });
}

}  // namespace

class message_box_test : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QCOMPARE(
            load_language_file(QStringLiteral(QUARNEL_SOURCE_DIR "/language.ini"), "English", true),
            0);
    }

    void shows_the_language_text_and_returns_the_answer() {
        seen_s seen;
        answer_next_box(QMessageBox::No, &seen);
        const int answer = message_box(nullptr, "quit_warning", QMessageBox::Yes | QMessageBox::No);
        QCOMPARE(answer, int(QMessageBox::No));
        QCOMPARE(seen.key, QByteArray("quit_warning"));
        QCOMPARE(seen.title, QStringLiteral("Quarnel"));
        QCOMPARE(seen.text, language_text("quit_warning"));
        QVERIFY(seen.icon);
    }

    void extra_text_follows_an_empty_line() {
        seen_s seen;
        answer_next_box(QMessageBox::Ok, &seen);
        QWidget parent;
        // The fourth argument replaces the default title, and the fifth is appended after an empty
        // line: the table text, two newlines, then 3 of 10.
        const int answer = message_box(&parent, "recovery_failed", QMessageBox::Ok,
                                       QStringLiteral("Ostrevia"), QStringLiteral("3 of 10"));
        QCOMPARE(answer, int(QMessageBox::Ok));
        QCOMPARE(seen.title, QStringLiteral("Ostrevia"));
        QCOMPARE(seen.text, language_text("recovery_failed") + "\n\n3 of 10");
    }
};

QTEST_MAIN(message_box_test)
#include "message_box_test.moc"

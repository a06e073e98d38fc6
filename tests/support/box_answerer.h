#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <functional>

// One message box as the user saw it.
struct shown_box_s {
    QByteArray key;  // the language key the message helper showed, when it says
    QString title;
    QString text;
    QMessageBox::StandardButtons buttons;
    QWidget* parent = nullptr;
    bool has_custom_icon = false;
};

// Answers every message box that opens while it lives, as a user would, and records what it
// showed. A box that does not offer the chosen answer is closed with its escape button. A
// box that nobody expected is answered too, so a test fails on the record instead of hanging.
class box_answerer_c : public QObject {
public:
    explicit box_answerer_c(QMessageBox::StandardButton answer = QMessageBox::Ok)
        : answer_(answer) {
        timer_.setInterval(5);
        connect(&timer_, &QTimer::timeout, this, [this] { answer_open_box(); });
        timer_.start();
    }

    void set_answer(QMessageBox::StandardButton answer) { answer_ = answer; }
    // Called with each box as it was shown, just before it is answered.
    std::function<void(const shown_box_s&)> before_answer;

    QList<shown_box_s> boxes;

    // The language keys of the boxes shown so far, in order.
    QStringList keys() const {
        QStringList out;
        for (const shown_box_s& box : boxes) {
            out << QString::fromLatin1(box.key);
        }
        return out;
    }

private:
    void answer_open_box() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible() || answered_.contains(box)) {
            return;
        }
        answered_.append(QPointer<QMessageBox>(box));
        boxes.append({box->property("language_key").toByteArray(), box->windowTitle(), box->text(),
                      box->standardButtons(), box->parentWidget(), !box->iconPixmap().isNull()});
        if (before_answer) {
            before_answer(boxes.last());
        }
        QAbstractButton* button = box->button(answer_);
        if (!button) {
            button = box->escapeButton() ? box->escapeButton() : box->defaultButton();
        }
        if (button) {
            button->click();
        } else {
            box->reject();
        }
    }

    QMessageBox::StandardButton answer_;
    QTimer timer_;
    QList<QPointer<QMessageBox>> answered_;
};

// quarnel-skin-demo: the skinned frame with a page shaped like the home page, for looking at
// the frame and its pictures without the rest of the program.
//
//   quarnel-skin-demo [--language NAME] [--screenshot FILE.png]
//
// With --screenshot it saves what the window shows (its alpha included) and exits.

#include <QApplication>
#include <QCommandLineParser>
#include <QGridLayout>
#include <QPainter>
#include <QPushButton>
#include <QTimer>

#include "i18n/language_code.h"
#include "i18n/language_table.h"
#include "skin/fonts.h"
#include "skin/qskin_widget.h"

namespace {

// Shows two image buttons over a painted background. The buttons keep their x positions and are
// moved up or down on each resize, while the picture and the texts are placed from the bottom edge
// at every paint.
class demo_page_c : public QWidget {
public:
    demo_page_c() {
        start = new QPushButton(this);
        start->setGeometry(40, 105, 330, 106);
        // A button's three pictures, "1" to "3", go into one style sheet, and the button gets no
        // text of its own.
        start->setStyleSheet(image_button_style(start_scan_image("1"), start_scan_image("2"),
                                                start_scan_image("3")));
        // The button has no text, so this accessible name from the loaded language is its only
        // label.
        start->setAccessibleName(language_text("home_start_scan"));
        resume = new QPushButton(this);
        resume->setGeometry(425, 105, 323, 106);
        resume->setStyleSheet(image_button_style(
            resume_recovery_image("1"), resume_recovery_image("2"), resume_recovery_image("3")));
        resume->setAccessibleName(language_text("home_resume_recovery"));
    }

protected:
    void resizeEvent(QResizeEvent*) override {
        for (QPushButton* b : {start, resume}) {
            // The bottom of each button lands at 45% of the page's height. For a page 500 high and
            // a button 106 high, y = 500 - (275 + 106) = 119, so its bottom is at 225. The cast to
            // int truncates.
            b->move(b->x(), static_cast<int>(height() - (height() * 0.55 + b->height())));
        }
    }

    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // The band is loaded again at each paint, and the pixmap brush tiles it across the full
        // width at one band's height.
        const QPixmap band(QStringLiteral(":/images/background/bai.png"));
        p.fillRect(QRect(0, 0, width(), band.height()), QBrush(band));
        const int h = height();
        // The picture and the three lines sit at fixed distances above the bottom edge, so they
        // follow it as the window grows.
        p.drawPixmap(55, h - 240, QPixmap(QStringLiteral(":/images/home/wenzi.png")));
        p.setFont(ui_font(ui_font_arial(), 8));
        p.setPen(QColor(91, 135, 201));
        p.drawText(70, h - 190, language_text("home_text1"));
        p.drawText(70, h - 140, language_text("home_text2"));
        p.drawText(70, h - 90, language_text("home_text3"));
    }

private:
    QPushButton* start = nullptr;
    QPushButton* resume = nullptr;
};

class demo_window_c : public QSkinWidget {
public:
    demo_window_c() {
        // The minimum and the starting size are both 800x600, so the window can never be made
        // smaller than it opens.
        setMinimumSize(800, 600);
        resize(800, 600);
        auto* grid = new QGridLayout(this);
        grid->setSpacing(0);
        grid->setContentsMargins(0, 0, 0, 0);
        // With no spacing and no margins, the page fills the frame's layout area exactly.
        grid->addWidget(new demo_page_c, 0, 0);
        setWindowIcon(QIcon(QStringLiteral(":/images/top.ico")));
    }
    // The demo has a single page and runs no scan, so both calls do nothing.
    void show_page(int) override {}
    void leave_scan() override {}
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption language({"l", "language"}, "Section of language.ini to show.", "name",
                                      "English");
    const QCommandLineOption screenshot({"s", "screenshot"}, "Save the window to FILE, exit.",
                                        "file");
    parser.addOptions({language, screenshot});
    parser.process(app);

    // English is loaded first, then the section named by --language, which is English when none is
    // given.
    load_language("English", false);
    load_language(parser.value(language), true);
    install_ui_fonts();

    demo_window_c window;
    window.show();
    // Without --screenshot the window stays open until the user closes it.
    if (parser.isSet(screenshot)) {
        // Shown and laid out first; then the picture as the window shows it.
        QTimer::singleShot(500, &window, [&] {
            // The exit code is 0 when the file was written and 1 when saving failed, for instance
            // on an unwritable path or a suffix no image format matches.
            const bool saved = window.grab().save(parser.value(screenshot));
            QCoreApplication::exit(saved ? 0 : 1);
        });
    }
    return app.exec();
}

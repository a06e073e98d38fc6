// quarnel-frame-bench: how long one repaint of the idle 800 x 600 main-window frame takes,
// beside the same window painted the way the frame design first described it (every named
// page, hidden ones included, rendered into the frame picture on each paint, the whole picture
// then pushed). Both windows hold the same five pages; one is shown. Run it under a real
// window system or Xvfb (bench/frame_bench.sh).

#include <QApplication>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "i18n/language_code.h"
#include "i18n/language_table.h"
#include "skin/qskin_widget.h"

namespace {

// A page with what the list pages hold: a list, three picture buttons, the page band.
QWidget* make_page(int n) {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("page%1").arg(n));
    auto* list = new QListWidget(page);
    list->setObjectName(QStringLiteral("lv_list"));
    list->setGeometry(25, 45, 744, 356);
    for (int i = 0; i < 40; ++i) {
        list->addItem(QStringLiteral("Volume %1 (/dev/sdb%1)  7.84G free of 14.90G  FAT32").arg(i));
    }
    const QString style = image_button_style("/images/partition_search/btn_wai_1.png",
                                             "/images/partition_search/btn_wai_2.png",
                                             "/images/partition_search/btn_wai_3.png");
    for (int i = 0; i < 3; ++i) {
        auto* button = new QPushButton(QStringLiteral("Button"), page);
        button->setObjectName(QStringLiteral("btn_%1").arg(i));
        button->setStyleSheet(style);
        button->setGeometry(175 + 200 * i, 442, 100, 30);
    }
    return page;
}

class bench_frame_c : public QSkinWidget {
public:
    explicit bench_frame_c(bool render_pages) : render_all(render_pages) {
        resize(800, 600);
        auto* grid = new QGridLayout(this);
        grid->setContentsMargins(0, 0, 0, 0);
        for (int i = 0; i < 5; ++i) {
            QWidget* page = make_page(i);
            grid->addWidget(page, 0, 0);
            // The first design's pages were pushed only through the picture.
            page->setVisible(!render_all && i == 0);
        }
    }
    void show_page(int) override {}
    void leave_scan() override {}

protected:
    void paintEvent(QPaintEvent* event) override {
        if (!render_all) {
            QSkinWidget::paintEvent(event);
            return;
        }
        updateStyle();  // the picture starts from the bare frame on every paint
        QPixmap picture = frame_picture();
        QPainter p(&picture);
        for (QObject* child : children()) {
            auto* w = qobject_cast<QWidget*>(child);
            if (w == nullptr || w->objectName().isEmpty() || w->isWindow()) {
                continue;
            }
            QPixmap rendered(w->size());
            rendered.fill(Qt::transparent);
            w->render(&rendered, QPoint(), QRegion(w->rect()),
                      QWidget::DrawWindowBackground | QWidget::DrawChildren | QWidget::IgnoreMask);
            p.drawPixmap(w->geometry().topLeft(), rendered);
        }
        for (const auto& b : frame_buttons()) {
            b->draw(p, rect());
        }
        p.end();
        QPainter window(this);
        window.setCompositionMode(QPainter::CompositionMode_Source);
        window.drawPixmap(0, 0, picture);
    }

private:
    bool render_all;
};

// Median and 90th percentile of `rounds` synchronous repaints, in microseconds.
std::pair<double, double> measure(QWidget& w, int rounds) {
    std::vector<double> times;
    for (int i = 0; i < 20; ++i) {
        w.repaint();  // warm caches
    }
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer timer;
        timer.start();
        w.repaint();
        times.push_back(static_cast<double>(timer.nsecsElapsed()) / 1000.0);
    }
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], times[times.size() * 9 / 10]};
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    load_language("English", false);
    const int rounds = argc > 1 ? std::max(10, atoi(argv[1])) : 400;

    bench_frame_c frame(false);
    bench_frame_c first_design(true);
    frame.move(0, 0);
    first_design.move(100, 50);
    frame.show();
    first_design.show();
    if (!QTest::qWaitForWindowExposed(&frame) || !QTest::qWaitForWindowExposed(&first_design)) {
        std::fprintf(stderr, "the windows were not shown\n");
        return 1;
    }
    QTest::qWait(200);
    const auto ours = measure(frame, rounds);
    const auto theirs = measure(first_design, rounds);
    std::printf("platform %s, %d repaints of an idle 800 x 600 frame each\n",
                qPrintable(QGuiApplication::platformName()), rounds);
    std::printf("%-44s median %8.1f us   p90 %8.1f us\n", "frame (pages painted by Qt)", ours.first,
                ours.second);
    std::printf("%-44s median %8.1f us   p90 %8.1f us\n", "all pages rendered into the picture",
                theirs.first, theirs.second);
    std::printf("ratio (first design / frame): %.1f\n", theirs.first / ours.first);
    return 0;
}

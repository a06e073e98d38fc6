#include "app/program.h"

#include <QApplication>
#include <QTimer>
#include <cstdio>

#include "app/init.h"
#include "app/main_window.h"
#include "pages/home_window.h"

namespace {

// For bench/startup_bench.py: QUARNEL_BENCH_QUIT=painted ends the program once the home page
// has been painted, =listed once the start-up lists are on their pages; each says so on the
// error stream first. Unset, nothing changes.
class bench_quit_c : public QObject {
public:
    bench_quit_c(main_window_c& window, init_c& init) {
        const QByteArray when = qgetenv("QUARNEL_BENCH_QUIT");
        if (when == "painted") {
            window.home_page()->installEventFilter(this);
        } else if (when == "listed") {
            connect(&init, &init_c::init_finished, &window, [] { quit("listed"); });
        }
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            watched->removeEventFilter(this);
            QTimer::singleShot(0, this, [] { quit("painted"); });
        }
        return false;
    }

private:
    static void quit(const char* what) {
        std::fprintf(stderr, "quarnel: %s\n", what);
        std::fflush(stderr);
        QApplication::quit();
    }
};

}  // namespace

int run_main_window() {
    main_window_c window;
    init_c init;
    QObject::connect(&init, &init_c::init_finished, &window, &main_window_c::on_init_finished);
    bench_quit_c bench(window, init);
    init.start(QThread::InheritPriority);
    window.show();
    const int result = QApplication::exec();
    init.wait();
    return result;
}

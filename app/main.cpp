// quarnel: the window program. One instance per user; the disk and volume lists are built
// on a worker while the window is already shown.

#include <QApplication>
#include <QFileInfo>
#include <cstdio>

#include "app/command_line.h"
#include "app/program.h"
#include "app/single_instance.h"
#include "i18n/settings.h"
#include "skin/fonts.h"

namespace {

// The lock file names the program that holds it, and a later start takes a lock over only
// when no process of that name has the holder's id: so the name is the program file's own.
QString program_file_name() {
    const QString target = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    return target.isEmpty() ? QStringLiteral("quarnel") : QFileInfo(target).fileName();
}

QStringList raw_arguments(int argc, char** argv) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    return arguments;
}

}  // namespace

int main(int argc, char** argv) {
    if (asks_for_help(raw_arguments(argc, argv))) {
        std::fputs(command_line_usage_text().toLocal8Bit().constData(), stdout);
        return 0;
    }
    QCoreApplication::setApplicationName(program_file_name());
    single_instance_c instance;
    if (!instance.acquire()) {
        return -1;
    }
    load_settings();

    QApplication app(argc, argv);
    QString message;
    QString refused_image;
    const int taken = take_command_line(QApplication::arguments().mid(1), message, &refused_image);
    install_ui_fonts();
    if (taken != command_line_ok) {
        std::fputs(message.toLocal8Bit().constData(), stderr);
        if (taken == command_line_bad_image) {
            show_refused_image(refused_image);
        }
        return taken;
    }

    return run_main_window();
}

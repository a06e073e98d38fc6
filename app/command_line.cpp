#include "app/command_line.h"

#include <QFile>

#include "platform/platform_backend.h"

QString command_line_usage_text() {
    return QStringLiteral(
        "Usage: quarnel [--image FILE]...\n"
        "Opens Quarnel's window. --image FILE adds a disk image to the disk and volume lists\n"
        "(give it once per image), so an image of a failing disk is scanned without\n"
        "administrator rights.\n");
}

bool asks_for_help(const QStringList& arguments) {
    return arguments.contains("--help") || arguments.contains("-h");
}

int take_command_line(const QStringList& arguments, QString& message) {
    if (asks_for_help(arguments)) {
        message = command_line_usage_text();
        return command_line_help;
    }
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == "--image" && i + 1 < arguments.size()) {
            const QString image = arguments[++i];
            if (add_image(QFile::encodeName(image).toStdString()) != 0) {
                message = "quarnel: cannot read the image '" + image +
                          "' (is it a regular file you may read?)\n";
                return command_line_bad_image;
            }
        } else {
            message =
                "quarnel: unexpected argument '" + arguments[i] + "'\n" + command_line_usage_text();
            return command_line_usage;
        }
    }
    return command_line_ok;
}

/*
 * Turns the window program's arguments into disk images. Each bare argument, each value after
 * --image and everything after -- is passed to add_image in order. The first bad argument or
 * refused image ends the walk with a code and a message. Help is looked for first, and only among
 * arguments before the first --, so `-- -h` names a file called -h.
 */
#include "app/command_line.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform/platform_backend.h"
#include "skin/message_box.h"

namespace {

// Why an image that add_image refused cannot be read, in words for the terminal.
QString refusal_reason(const QString& image) {
    // These checks run in this order once add_image has refused the image or the name was empty.
    // An empty name does not exist, so it reads as no such file.
    const QFileInfo info(image);
    if (!info.exists()) {
        return QStringLiteral("no such file");
    }
    if (!info.isFile()) {
        return QStringLiteral("not a regular file");
    }
    return QStringLiteral("you may not read it; is it a regular file you may read?");
}

}  // namespace

QString command_line_usage_text() {
    return QStringLiteral(
        "Usage: quarnel [--image FILE]... [FILE]...\n"
        "Opens Quarnel's window. Each FILE, bare or after --image, is a disk image added to\n"
        "the disk and volume lists, so an image of a failing disk is scanned without\n"
        "administrator rights. After -- every argument is a file, even one that starts with\n"
        "a dash.\n");
}

bool asks_for_help(const QStringList& arguments) {
    const qsizetype end = arguments.indexOf(QStringLiteral("--"));
    const QStringList options = end < 0 ? arguments : arguments.mid(0, end);
    return options.contains("--help") || options.contains("-h");
}

int take_command_line(const QStringList& arguments, QString& message, QString* refused_image) {
    if (asks_for_help(arguments)) {
        message = command_line_usage_text();
        return command_line_help;
    }
    bool options_ended = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        QString image;
        if (options_ended || !arguments[i].startsWith('-')) {
            image = arguments[i];
        } else if (arguments[i] == "--") {
            options_ended = true;
            continue;
        } else if (arguments[i] == "--image" && i + 1 < arguments.size()) {
            image = arguments[++i];
        } else {
            message =
                "quarnel: unexpected argument '" + arguments[i] + "'\n" + command_line_usage_text();
            return command_line_usage;
        }
        // Images accepted before a refused one stay added.
        if (image.isEmpty() || add_image(QFile::encodeName(image).toStdString()) != 0) {
            message =
                "quarnel: cannot read the image '" + image + "' (" + refusal_reason(image) + ")\n";
            if (refused_image) {
                *refused_image = image;
            }
            return command_line_bad_image;
        }
    }
    return command_line_ok;
}

void show_refused_image(const QString& image) {
    message_box(nullptr, "image_warning", QMessageBox::Ok, QStringLiteral("Quarnel"),
                QDir::toNativeSeparators(image));
}

#pragma once

#include <QString>
#include <QStringList>

// What the command line asked for.
enum : int {
    command_line_ok = 0,
    command_line_bad_image = 1,  // an image that is not a regular file the user may read
    command_line_usage = 2,
    command_line_help = 3,
};

// `quarnel [--image FILE]... [FILE]...`: each image, given with --image or bare (as a file
// manager passes the files opened with the program), is added to the disk and volume lists
// the way quarnel-cli --image adds it. After "--" every argument is a file. Returns one of the
// codes above; `message` gets the text to print (the usage for command_line_help, the error
// otherwise) and `refused_image`, when given, the image that could not be read.
int take_command_line(const QStringList& arguments, QString& message,
                      QString* refused_image = nullptr);

// Whether the arguments ask for the usage text (checked before anything else starts).
bool asks_for_help(const QStringList& arguments);

// The usage text.
QString command_line_usage_text();

// Tells in a message box that the image named on the command line cannot be opened: a program
// started from a file manager or the menu has no terminal to show the reason on.
void show_refused_image(const QString& image);

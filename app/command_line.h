#pragma once

#include <QString>
#include <QStringList>

// What the command line asked for.
enum : int {
    command_line_ok = 0,
    command_line_bad_image = 1,  // an --image that is not a regular file the user may read
    command_line_usage = 2,
    command_line_help = 3,
};

// `quarnel [--image FILE]...`: each image is added to the disk and volume lists the way
// quarnel-cli --image adds it. Returns one of the codes above; `message` gets the text to
// print (the usage for command_line_help, the error otherwise).
int take_command_line(const QStringList& arguments, QString& message);

// Whether the arguments ask for the usage text (checked before anything else starts).
bool asks_for_help(const QStringList& arguments);

// The usage text.
QString command_line_usage_text();

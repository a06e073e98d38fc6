#pragma once

#include <QByteArray>
#include <QStringView>
#include <string>

// Text read from a disk or a file as it may go to a terminal: control characters (an escape
// sequence could rewrite the screen or the title) become "?"; bytes that are not UTF-8 were
// already replaced when the text was decoded.
QByteArray printable(QStringView text);
// The same for a path or name held as bytes (decoded as the file system names are).
QByteArray printable(const std::string& text);

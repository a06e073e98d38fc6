/*
 * Makes text from a disk fit for a terminal: C0 controls, DEL and C1 controls become '?' before
 * UTF-8 encoding. Text with none of them is encoded without a copy.
 */
#include "cli/terminal_text.h"

#include <QFile>
#include <QString>
#include <algorithm>

QByteArray printable(QStringView text) {
    auto control = [](QChar c) {
        const char16_t u = c.unicode();
        return u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0);
    };
    if (std::none_of(text.begin(), text.end(), control)) {
        return text.toUtf8();
    }
    QString safe = text.toString();
    for (QChar& c : safe) {
        if (control(c)) {
            c = u'?';
        }
    }
    return safe.toUtf8();
}

QByteArray printable(const std::string& text) {
    return printable(QFile::decodeName(QByteArray::fromStdString(text)));
}

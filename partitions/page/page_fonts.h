#pragma once

#include <QString>

// The families this page draws with, until the frame's font table is in the tree.
inline QString ui_font_arial() {
    return QStringLiteral("Liberation Sans");
}
inline QString ui_font_verdana() {
    return QStringLiteral("DejaVu Sans");
}

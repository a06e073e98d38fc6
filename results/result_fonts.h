#pragma once

#include <QFont>

// The faces the results page draws with, mapped to fonts Debian has. One place to change
// when the program's shared font choice (skin/fonts.h) is there.
enum class result_face_e {
    header,  // column captions
    cell,    // table cells (names in any script)
};

QFont result_font(result_face_e face, int points);

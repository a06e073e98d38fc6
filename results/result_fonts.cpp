/*
 * Picks the header family for the header face and the cell family for any other face, then sets
 * the given point size.
 */
#include "results/result_fonts.h"

QFont result_font(result_face_e face, int points) {
    QFont font(face == result_face_e::header ? QStringLiteral("Liberation Sans")
                                             : QStringLiteral("DejaVu Sans"));
    font.setPointSize(points);
    return font;
}

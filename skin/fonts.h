#pragma once

#include <QFont>
#include <QString>
#include <QStringList>

// The design names Windows fonts; these give the installed stand-ins, chosen by family name
// so the choice does not depend on fontconfig's aliases. Each answers the first installed
// family of its list (the last entry is a generic name Qt always resolves):
//   ui_font_arial()   Arial            -> Liberation Sans (same metrics), Arimo, DejaVu Sans
//   ui_font_verdana() Verdana          -> DejaVu Sans (Verdana's design), Bitstream Vera Sans
//   ui_font_title()   Comic Sans MS    -> Comic Neue, Comic Relief, DejaVu Sans
//   ui_font_symbol()  Segoe UI Symbol  -> DejaVu Sans (wide symbol coverage), Noto Sans
// Use these (through ui_font) wherever the design names a font; never the Windows names.
QString ui_font_arial();
QString ui_font_verdana();
QString ui_font_title();
QString ui_font_symbol();

// Families tried after the chosen one for characters it lacks: Noto Sans CJK in the order
// that suits the current language (Japanese, simplified or traditional Chinese forms of the
// same characters), then other CJK faces Debian ships, then Noto Sans.
QStringList ui_font_fallbacks();

// family at point_size with weight, the CJK fallbacks behind it. point_size <= 0 keeps the
// application's default size. weight is Qt 6's scale: the design's "bold (weight 75)" is
// QFont::Bold (700) here.
QFont ui_font(const QString& family, qreal point_size = 0, int weight = QFont::Normal);

// Maps the Windows family names to the stand-ins for any text that still names them (style
// sheets, forms) and gives the application the Arial stand-in with the fallbacks as its
// default font. Call once after the application object exists.
void install_ui_fonts();

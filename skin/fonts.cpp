/*
 * Resolves each design font name to the first installed family in a fixed list and caches the
 * answer for the process. It also builds fonts that put CJK fallbacks, ordered by language, behind
 * the chosen family. install_ui_fonts feeds the same results into Qt's substitution table and into
 * the application's default font, so it needs the application object to exist.
 */
#include "skin/fonts.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <initializer_list>

#include "i18n/language_code.h"

namespace {

// Checks the families in list order; when none is installed, the generic name is returned without
// a check.
QString first_installed(std::initializer_list<const char*> families, const char* generic) {
    for (const char* family : families) {
        if (QFontDatabase::hasFamily(QString::fromLatin1(family))) {
            return QString::fromLatin1(family);
        }
    }
    return QString::fromLatin1(generic);
}

}  // namespace

QString ui_font_arial() {
    // The static is filled on the first call, so a family installed later in the run is not seen.
    static const QString family =
        first_installed({"Liberation Sans", "Arimo", "DejaVu Sans", "Noto Sans"}, "Sans Serif");
    return family;
}

QString ui_font_verdana() {
    static const QString family = first_installed(
        {"DejaVu Sans", "Bitstream Vera Sans", "Liberation Sans", "Noto Sans"}, "Sans Serif");
    return family;
}

QString ui_font_title() {
    static const QString family = first_installed(
        {"Comic Neue", "Comic Relief", "DejaVu Sans", "Liberation Sans"}, "Sans Serif");
    return family;
}

QString ui_font_symbol() {
    static const QString family =
        first_installed({"DejaVu Sans", "Noto Sans", "Liberation Sans"}, "Sans Serif");
    return family;
}

QStringList ui_font_fallbacks() {
    const QString code = language_code();
    QStringList cjk;
    // Only the codes jp and hk change the order; any other code gets the simplified-Chinese face
    // first.
    if (code == "jp") {
        cjk = {"Noto Sans CJK JP", "Noto Sans CJK SC", "Noto Sans CJK TC"};
    } else if (code == "hk") {
        cjk = {"Noto Sans CJK TC", "Noto Sans CJK HK", "Noto Sans CJK SC", "Noto Sans CJK JP"};
    } else {
        cjk = {"Noto Sans CJK SC", "Noto Sans CJK TC", "Noto Sans CJK JP"};
    }
    cjk << "Noto Sans CJK KR"
        << "Droid Sans Fallback"
        << "WenQuanYi Micro Hei"
        << "WenQuanYi Zen Hei"
        << "IPAGothic"
        << "Noto Sans";
    // Families that are not installed are dropped, so the list can be empty, and ui_font then
    // holds only the chosen family.
    QStringList installed;
    for (const QString& family : cjk) {
        if (QFontDatabase::hasFamily(family)) {
            installed << family;
        }
    }
    return installed;
}

QFont ui_font(const QString& family, qreal point_size, int weight) {
    QFont font;
    font.setFamilies(QStringList{family} + ui_font_fallbacks());
    // A zero or negative size leaves the default-constructed font's size unchanged.
    if (point_size > 0) {
        font.setPointSizeF(point_size);
    }
    font.setWeight(static_cast<QFont::Weight>(weight));
    return font;
}

void install_ui_fonts() {
    const QStringList fallbacks = ui_font_fallbacks();
    const struct {
        const char* windows_name;
        QString stand_in;
    } map[] = {{"Arial", ui_font_arial()},
               {"Verdana", ui_font_verdana()},
               {"Comic Sans MS", ui_font_title()},
               {"Segoe UI Symbol", ui_font_symbol()}};
    for (const auto& entry : map) {
        QFont::insertSubstitutions(QString::fromLatin1(entry.windows_name),
                                   QStringList{entry.stand_in} + fallbacks);
    }
    QFont base = QGuiApplication::font();
    base.setFamilies(QStringList{ui_font_arial()} + fallbacks);
    QGuiApplication::setFont(base);
}

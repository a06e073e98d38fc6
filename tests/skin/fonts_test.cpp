#include <QFontDatabase>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QTest>

#include "i18n/language_table.h"
#include "skin/fonts.h"

namespace {

// Pixels inked by text drawn in font.
int inked(const QFont& font, const QString& text) {
    // The text is drawn black on a white 200 by 40 image with its baseline at (5, 28), and a pixel
    // counts as inked when its grey level is below 128.
    QImage image(200, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setFont(font);
    p.setPen(Qt::black);
    p.drawText(5, 28, text);
    p.end();
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            count += qGray(image.pixel(x, y)) < 128;
        }
    }
    return count;
}

}  // namespace

class fonts_test : public QObject {
    Q_OBJECT

private slots:
    void the_stand_ins_installed_by_the_package_list() {
        // tools/install_deps.sh installs these families.
        QCOMPARE(ui_font_arial(), QStringLiteral("Liberation Sans"));
        QCOMPARE(ui_font_verdana(), QStringLiteral("DejaVu Sans"));
        QCOMPARE(ui_font_title(), QStringLiteral("Comic Neue"));
        QCOMPARE(ui_font_symbol(), QStringLiteral("DejaVu Sans"));
        for (const QString& family : {ui_font_arial(), ui_font_title()}) {
            // QFontInfo names the family that was actually matched, so equality shows the family
            // is installed, not substituted.
            QCOMPARE(QFontInfo(ui_font(family, 10)).family(), family);
        }
    }

    void a_font_carries_its_size_weight_and_fallbacks() {
        const QFont font = ui_font(ui_font_arial(), 11, QFont::Bold);
        QCOMPARE(font.pointSizeF(), 11.0);
        QCOMPARE(font.weight(), QFont::Bold);
        QCOMPARE(font.families().first(), ui_font_arial());
        QVERIFY(font.families().contains(QStringLiteral("Noto Sans CJK SC")));
    }

    void the_fallback_order_follows_the_language() {
        language_list = {QStringLiteral("English"), QString::fromUtf8("日本語")};
        language_index = 1;
        // language_index 1 picks the second list entry, so the Japanese name puts the Japanese CJK
        // family first.
        QCOMPARE(ui_font_fallbacks().first(), QStringLiteral("Noto Sans CJK JP"));
        language_list = {QStringLiteral("English"), QString::fromUtf8("繁體中文")};
        // The index is still 1, so only the name at that entry changed, and the traditional
        // Chinese name gives the TC family.
        QCOMPARE(ui_font_fallbacks().first(), QStringLiteral("Noto Sans CJK TC"));
        language_index = 0;
        // Index 0 points at English, which gets the simplified Chinese family first.
        QCOMPARE(ui_font_fallbacks().first(), QStringLiteral("Noto Sans CJK SC"));
    }

    void japanese_and_chinese_render_as_glyphs_not_boxes() {
        const QFont font = ui_font(ui_font_verdana(), 12);
        for (const char* text : {"日本語のテキスト", "简体中文", "繁體中文"}) {
            const QString s = QString::fromUtf8(text);
            for (const QChar c : s) {
                // inFont only says a glyph exists for each character; the ink counts below check
                // that distinct glyphs are drawn.
                QVERIFY2(QFontMetrics(font).inFont(c), text);
            }
            // Different characters give different ink: a box for each would not.
            QVERIFY(inked(font, s) > 40);
        }
        QVERIFY(inked(font, QString::fromUtf8("日")) != inked(font, QString::fromUtf8("語")));
    }

    void windows_names_reach_the_stand_ins() {
        install_ui_fonts();
        QCOMPARE(QFontInfo(QFont(QStringLiteral("Arial"), 10)).family(), ui_font_arial());
        QCOMPARE(QFontInfo(QFont(QStringLiteral("Comic Sans MS"), 10)).family(), ui_font_title());
        QCOMPARE(QFontInfo(QFont(QStringLiteral("Verdana"), 10)).family(), ui_font_verdana());
    }
};

QTEST_MAIN(fonts_test)
#include "fonts_test.moc"

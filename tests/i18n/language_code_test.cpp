/*
 * Checks that language_code() turns the current language name into a short image-folder code, and
 * that the image path and style sheet builders use that code. The current name is
 * language_list[language_index], and make_current sets both before each check. A name matches
 * whatever its case, an unknown name gives "en", and so does an index that falls outside the list.
 * The match must also hold while the process and Qt default locales are Turkish.
 */
#include <gtest/gtest.h>

#include <QLocale>
#include <QString>
#include <clocale>
#include <string>

#include "i18n/language_code.h"
#include "i18n/language_table.h"
#include "tests/i18n/i18n_test_state.h"

namespace {

// Clears the shared language state and puts English at index 0 with the given name at index 1, so
// every case starts from the same two-entry list.
void make_current(const QString& name) {
    reset_language_state();
    language_list << "English" << name;
    language_index = 1;
}

struct code_case_s {
    const char* name;
    const char* code;
};

TEST(language_code_test, maps_section_names_to_image_folders_ignoring_case) {
    // A match ignores case but not spacing: " Deutsch", an empty name and an unknown one all fall
    // back to "en".
    const code_case_s cases[] = {
        {"Deutsch", "de"},   {"deutsch", "de"},   {"DEUTSCH", "de"},    {"Français", "fr"},
        {"FRANÇAIS", "fr"},  {"Español", "es"},   {"ESPAÑOL", "es"},    {"简体中文", "cn"},
        {"繁體中文", "hk"},  {"Italiano", "it"},  {"ITALIANO", "it"},   {"日本語", "jp"},
        {"Português", "pt"}, {"PORTUGUÊS", "pt"}, {"Nederlands", "nl"}, {"العربية", "ar"},
        {"English", "en"},   {"Klingon", "en"},   {"", "en"},           {" Deutsch", "en"},
    };
    for (const code_case_s& c : cases) {
        make_current(QString::fromUtf8(c.name));
        EXPECT_EQ(language_code(), c.code) << c.name;
    }
}

// With the one-entry list { "Deutsch" }, index 1 and index -1 are both out of range and give "en",
// while index 0 gives "de".
TEST(language_code_test, is_english_without_a_valid_current_language) {
    reset_language_state();
    EXPECT_EQ(language_code(), "en");
    language_list << "Deutsch";
    language_index = 1;
    EXPECT_EQ(language_code(), "en");
    language_index = -1;
    EXPECT_EQ(language_code(), "en");
    language_index = 0;
    EXPECT_EQ(language_code(), "de");
}

TEST(language_code_test, does_not_depend_on_the_process_locale) {
    // Turkish case rules fold "I" to a dotless i; the comparison must not follow them.
    const std::string old_locale = std::setlocale(LC_ALL, nullptr);
    // The code is read under Turkish locales and both locales are restored before the check, so a
    // failing expectation still leaves later tests in the old locale.
    std::setlocale(LC_ALL, "tr_TR.UTF-8");
    QLocale::setDefault(QLocale(QLocale::Turkish, QLocale::Turkey));
    make_current("ITALIANO");
    const QString code = language_code();
    QLocale::setDefault(QLocale::c());
    std::setlocale(LC_ALL, old_locale.c_str());
    EXPECT_EQ(code, "it");
}

TEST(language_code_test, builds_image_paths_for_the_current_language) {
    make_current("Deutsch");
    // The top button takes two parts joined in order ("3", "2" gives btn_top32.png) and uses a
    // ":/" resource path, while the other builders start with a plain "/".
    EXPECT_EQ(top_button_image("1", "1"), ":/images/multilang/de/btn_top11.png");
    EXPECT_EQ(top_button_image("3", "2"), ":/images/multilang/de/btn_top32.png");
    EXPECT_EQ(start_scan_image("2"), "/images/multilang/de/btn_start_scan2.png");
    EXPECT_EQ(resume_recovery_image("3"), "/images/multilang/de/btn_resume_recovery3.png");

    make_current("Português");
    EXPECT_EQ(start_scan_image("1"), "/images/multilang/pt/btn_start_scan1.png");
    make_current("Nederlands");
    EXPECT_EQ(top_button_image("2", "3"), ":/images/multilang/nl/btn_top23.png");

    // No pictures exist for this code; the path is still built the same way.
    make_current("العربية");
    EXPECT_EQ(resume_recovery_image("1"), "/images/multilang/ar/btn_resume_recovery1.png");

    // After a reset there is no valid current language, so the path falls back to the "en" folder.
    reset_language_state();
    EXPECT_EQ(start_scan_image("1"), "/images/multilang/en/btn_start_scan1.png");
}

TEST(language_code_test, builds_the_three_state_style_sheet) {
    // Each path gets a ":" put in front inside url(), so "/a/n.png" becomes url(:/a/n.png), in the
    // order normal, hover, pressed.
    EXPECT_EQ(image_button_style("/a/n.png", "/a/h.png", "/a/p.png"),
              "QPushButton{ border-image: url(:/a/n.png); }QPushButton:hover{ border-image: "
              "url(:/a/h.png);}QPushButton:pressed{  border-image: url(:/a/p.png);}");
    make_current("日本語");
    EXPECT_EQ(
        image_button_style(start_scan_image("1"), start_scan_image("2"), start_scan_image("3")),
        "QPushButton{ border-image: url(:/images/multilang/jp/btn_start_scan1.png); }"
        "QPushButton:hover{ border-image: url(:/images/multilang/jp/btn_start_scan2.png);}"
        "QPushButton:pressed{  border-image: url(:/images/multilang/jp/btn_start_scan3.png);}");
}

}  // namespace

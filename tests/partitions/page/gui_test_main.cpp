#include <gtest/gtest.h>

#include <QApplication>

#include "i18n/language_table.h"

// The widget tests need an application object; they run on the offscreen platform unless
// told otherwise (the test listing runs without the tests' environment).
int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    load_language_file(QStringLiteral(QUARNEL_SOURCE_DIR "/language.ini"),
                       QStringLiteral("English"), true);
    return RUN_ALL_TESTS();
}

/*
 * Shows one warning-styled modal box with the program's icon and the language text of a key,
 * optionally followed by extra text, and returns the pressed button.
 */
#include "skin/message_box.h"

#include <QPixmap>

#include "i18n/language_table.h"

int message_box(QWidget* parent, const QByteArray& key, QMessageBox::StandardButtons buttons,
                const QString& title, const QString& extra) {
    QString text = language_text(key);
    if (!extra.isEmpty()) {
        text += "\n\n" + extra;
    }
    QMessageBox box(QMessageBox::Warning, title, text, buttons, parent);
    box.setObjectName(QStringLiteral("message_box"));
    box.setProperty("language_key", key);
    box.setIconPixmap(QPixmap(QStringLiteral(":/images/top.ico")));
    return box.exec();
}

/*
 * Builds a modal warning box from a language key, adds `extra` after a blank line when it is
 * given, and returns the button that exec() reports.
 */
#include "partitions/page/page_message_box.h"

#include <QPixmap>

#include "i18n/language_table.h"

int message_box(QWidget* parent, const QByteArray& key, QMessageBox::StandardButtons buttons,
                const QString& title, const QString& extra) {
    QString text = language_text(key);
    if (!extra.isEmpty()) {
        text += QStringLiteral("\n\n") + extra;
    }
    QMessageBox box(QMessageBox::Warning, title, text, buttons, parent);
    box.setIconPixmap(QPixmap(QStringLiteral(":/images/top.ico")));
    return box.exec();
}

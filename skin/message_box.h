#pragma once

#include <QByteArray>
#include <QMessageBox>
#include <QString>

class QWidget;

// Every warning and question of the program goes through this one helper, so each box has
// the same look: the warning type with the program's icon (":/images/top.ico") in place of
// the warning sign, the title, the language text of key, and the given buttons. When extra
// is given (a reason, a count) it follows the text after an empty line. Runs the box modally
// and returns the button pressed (a QMessageBox::StandardButton; Escape or closing the box
// gives the escape button's value).
//
// For tests: while it runs, the box is the application's active modal widget, with the
// object name "message_box" and the key in its property "language_key".
int message_box(QWidget* parent, const QByteArray& key,
                QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                const QString& title = QStringLiteral("Quarnel"), const QString& extra = {});

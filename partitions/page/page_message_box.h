#pragma once

#include <QByteArray>
#include <QMessageBox>
#include <QString>

// The page's question and warning boxes, until the frame's shared helper is in the tree:
// the language text of `key` (then a blank line and `extra` when given), the warning box
// with the program's icon. Returns the button pressed.
int message_box(QWidget* parent, const QByteArray& key,
                QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                const QString& title = QStringLiteral("Quarnel"), const QString& extra = {});

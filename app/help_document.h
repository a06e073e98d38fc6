#pragma once

#include <QString>
#include <QStringList>

// The folders where the program's documents are installed, in the order they are looked in:
// the installed documentation folder, the same relative to the program (a moved install),
// and the program's own folder (a build tree, where the build copies them).
QStringList help_folders();

// The user manual "manual.html" from the first folder that has it, else the first
// "README.md"; empty when there is neither.
QString help_document(const QStringList& folders);

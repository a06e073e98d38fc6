/*
 * Looks for the help file folder by folder. manual.html is sought in every folder before any
 * README.md, so a manual in the last folder wins over a README in the first.
 */
#include "app/help_document.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

QStringList help_folders() {
    const QString program = QCoreApplication::applicationDirPath();
    return {QStringLiteral(QUARNEL_DOC_DIR), QDir(program).filePath("../share/doc/quarnel"),
            program};
}

QString help_document(const QStringList& folders) {
    for (const char* name : {"manual.html", "README.md"}) {
        for (const QString& folder : folders) {
            const QFileInfo file(QDir(folder).filePath(name));
            if (file.isFile()) {
                return file.absoluteFilePath();
            }
        }
    }
    return {};
}

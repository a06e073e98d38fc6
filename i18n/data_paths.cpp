/*
 * Works out where the language and settings files are read from, before the application object
 * exists. The language file is looked for in an ordered list of places: the current folder first,
 * then each data folder. The settings file is taken from the current folder when it exists there,
 * and otherwise from a per-user configuration folder.
 */
#include "i18n/data_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include "platform/program_folders.h"

namespace {

const char* const language_file_name = "language.ini";
const char* const settings_file_name = "Quarnel.ini";
const char* const settings_folder_name = "quarnel";

// A folder that happens to carry the file's name does not count, so the search moves on past it.
bool is_file(const QString& path) {
    const QFileInfo info(path);
    return info.exists() && !info.isDir();
}

}  // namespace

QStringList language_file_candidates() {
    QStringList candidates;
    candidates << QDir::current().absoluteFilePath(language_file_name);
    // The folders come from the kernel's word on the program, not the application object,
    // which does not exist yet when the settings and texts are loaded.
    for (const std::string& folder : data_folders()) {
        candidates << QDir(QFile::decodeName(folder.c_str())).absoluteFilePath(language_file_name);
    }
    return candidates;
}

QString language_file_path() {
    const QStringList candidates = language_file_candidates();
    for (const QString& candidate : candidates) {
        if (is_file(candidate)) {
            return candidate;
        }
    }
    // The list is never empty here, since the current folder's path is always added first.
    return candidates.first();
}

QString settings_file_path() {
    const QString local = QDir::current().absoluteFilePath(settings_file_name);
    if (is_file(local)) {
        return local;
    }
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    // The per-user path is returned whether or not the file exists yet.
    return QDir(config).absoluteFilePath(QString(settings_folder_name) + "/" + settings_file_name);
}

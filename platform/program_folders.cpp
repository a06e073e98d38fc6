/*
 * Finds the folder of the running program and the folders to search for its shipped data, in
 * search order.
 */
#include "platform/program_folders.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

// Both come from the build: the installed data folder, and the way from the installed
// program's folder to it.
#ifndef QUARNEL_DATA_DIR
#define QUARNEL_DATA_DIR "/usr/local/share/quarnel"
#endif
#ifndef QUARNEL_DATA_DIR_FROM_PROGRAM
#define QUARNEL_DATA_DIR_FROM_PROGRAM "../share/quarnel"
#endif

std::string program_folder() {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    // A failed read of /proc/self/exe gives "", which data_folders then skips.
    return error ? std::string() : program.parent_path().string();
}

std::vector<std::string> data_folders() {
    namespace fs = std::filesystem;
    std::vector<std::string> folders;
    auto add = [&folders](const fs::path& folder) {
        // The normalised text is the duplicate key, so bin/../share and share collapse into one,
        // and an empty path adds nothing.
        const std::string text = folder.lexically_normal().string();
        if (!text.empty() && std::find(folders.begin(), folders.end(), text) == folders.end()) {
            folders.push_back(text);
        }
    };
    const std::string beside = program_folder();
    if (!beside.empty()) {
        add(fs::path(beside));
        // With the default relative path, a program in /opt/p/bin adds a folder under /opt/p/share
        // once normalised.
        add(fs::path(beside) / QUARNEL_DATA_DIR_FROM_PROGRAM);
    }
    add(fs::path(QUARNEL_DATA_DIR));
    return folders;
}

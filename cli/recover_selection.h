#pragma once

#include <QStringView>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

// Which found files `--include GLOB` and `--id N[,N…]` ask to recover. With neither, every
// file; else the files that any of them selects. A glob without "/" is matched against the
// file's name, one with "/" against its whole path as listed; case is ignored (FAT names
// have none). Folders are made as their files need them.
struct recover_selection_s {
    std::vector<std::string> globs;  // UTF-8
    std::set<uint64_t> ids;

    bool everything() const { return globs.empty() && ids.empty(); }
    bool selects(uint64_t id, QStringView name, QStringView path) const;
};

// Adds "N[,N…]" to `ids`. False when it is not a list of decimal numbers.
bool parse_id_list(const std::string& text, std::set<uint64_t>& ids);

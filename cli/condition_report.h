#pragma once

#include <QJsonObject>
#include <cstdint>
#include <string>

#include "cli/scan_session.h"

// Exit status of a recovery that wrote files known to hold other files' data
// (--include-damaged); a failure (1) comes first.
constexpr int exit_damaged_written = 3;

// The found file's condition as the listing shows it: "intact", "partly 40%",
// "overwritten", "unknown"; "-" for a folder.
std::string condition_column(const found_item_s& item);

// Adds "condition" (and, when its clusters were judged, "clusters", "clusters_in_use" and
// "overwritten_share") to a file's JSON object.
void add_condition(QJsonObject& entry, const found_item_s& item);

// How many files of each condition were written.
struct condition_counts_s {
    uint64_t intact = 0;
    uint64_t partly = 0;
    uint64_t overwritten = 0;
    uint64_t unknown = 0;

    void add(file_condition state);
    uint64_t damaged() const { return partly + overwritten; }
    // "10 intact, 1 partly overwritten, 1 overwritten" (kinds with none left out; "unknown"
    // only when some are).
    std::string text() const;
    QJsonObject json() const;
};

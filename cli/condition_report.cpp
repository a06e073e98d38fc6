/*
 * Turns a found file's judged condition into the listing's column text and into JSON fields, and
 * tallies how many written files fall into each condition for the closing summary. Folders carry
 * no condition, so both the column and the JSON leave them out.
 */
#include "cli/condition_report.h"

#include <cmath>
#include <cstdio>

std::string condition_column(const found_item_s& item) {
    if (item.folder) {
        return "-";
    }
    if (item.condition.state == file_condition::partly_overwritten) {
        // Never "0%" or "100%" for a file that is only partly overwritten.
        int percent = int(std::lround(file_condition_share(item.condition) * 100.0));
        // The clamp comes after rounding, so a share of 0.004 rounds to 0 and shows as "partly
        // 1%", and a share of 0.996 rounds to 100 and shows as "partly 99%".
        percent = percent < 1 ? 1 : (percent > 99 ? 99 : percent);
        return "partly " + std::to_string(percent) + "%";
    }
    return file_condition_name(item.condition.state);
}

void add_condition(QJsonObject& entry, const found_item_s& item) {
    if (item.folder) {
        return;
    }
    entry["condition"] = file_condition_name(item.condition.state);
    // The cluster figures are added only when the clusters were judged and there is at least one,
    // so an unknown or empty file gets just its condition name.
    if (item.condition.state != file_condition::unknown && item.condition.clusters > 0) {
        entry["clusters"] = static_cast<qint64>(item.condition.clusters);
        entry["clusters_in_use"] = static_cast<qint64>(item.condition.in_use);
        entry["overwritten_share"] = file_condition_share(item.condition);
    }
}

void condition_counts_s::add(file_condition state) {
    switch (state) {
        case file_condition::intact:
            ++intact;
            break;
        case file_condition::partly_overwritten:
            ++partly;
            break;
        case file_condition::overwritten:
            ++overwritten;
            break;
        case file_condition::unknown:
            ++unknown;
            break;
    }
}

std::string condition_counts_s::text() const {
    std::string out;
    auto put = [&out](uint64_t count, const char* what) {
        if (count == 0) {
            return;
        }
        // The separator goes before every part but the first, and kinds with a zero count are
        // skipped. For example, 10 intact and 1 overwritten give "10 intact, 1 overwritten", and
        // all zeros give an empty string.
        out += (out.empty() ? "" : ", ") + std::to_string(count) + " " + what;
    };
    put(intact, "intact");
    put(partly, "partly overwritten");
    put(overwritten, "overwritten");
    put(unknown, "not judged");
    return out;
}

// Unlike text(), this always holds all four kinds, zeros included.
QJsonObject condition_counts_s::json() const {
    return QJsonObject{{"intact", static_cast<qint64>(intact)},
                       {"partly overwritten", static_cast<qint64>(partly)},
                       {"overwritten", static_cast<qint64>(overwritten)},
                       {"unknown", static_cast<qint64>(unknown)}};
}

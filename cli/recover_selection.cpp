/*
 * Decides whether a find is chosen for recovery, either by its id or by a shell-style pattern, and
 * parses comma-separated lists of ids.
 */
#include "cli/recover_selection.h"

#include <fnmatch.h>

#include <QByteArray>
#include <algorithm>
#include <cerrno>
#include <cstdlib>

bool recover_selection_s::selects(uint64_t id, QStringView name, QStringView path) const {
    if (everything() || ids.count(id) != 0) {
        return true;
    }
    const QByteArray name_text = name.toUtf8();
    const QByteArray path_text = path.toUtf8();
    for (const std::string& glob : globs) {
        // A pattern containing a slash is matched against the whole path and any other against the
        // name alone, ignoring letter case in both.
        const bool whole_path = glob.find('/') != std::string::npos;
        const QByteArray& subject = whole_path ? path_text : name_text;
        if (::fnmatch(glob.c_str(), subject.constData(), FNM_CASEFOLD) == 0) {
            return true;
        }
    }
    return false;
}

bool parse_id_list(const std::string& text, std::set<uint64_t>& ids) {
    size_t at = 0;
    // Using "<=" lets the part after the last comma be read. A trailing comma or empty text gives
    // an empty part and the parse fails; "3,17" reads 3, then 17.
    while (at <= text.size()) {
        const size_t comma = std::min(text.find(',', at), text.size());
        const std::string part = text.substr(at, comma - at);
        // More than 20 digits cannot fit; a 20-digit value above the uint64 maximum is caught by
        // the ERANGE check below.
        if (part.empty() || part.size() > 20 ||
            part.find_first_not_of("0123456789") != std::string::npos) {
            return false;
        }
        errno = 0;
        const unsigned long long value = std::strtoull(part.c_str(), nullptr, 10);
        if (errno == ERANGE) {
            return false;
        }
        ids.insert(uint64_t(value));
        at = comma + 1;
    }
    return true;
}

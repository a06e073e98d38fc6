/*
 * Formats a timestamp as a local calendar date for display.
 */
#include "results/models/date_text.h"

#include <ctime>
#include <limits>

QString local_date_text(int64_t seconds) {
    // Checked before the cast so a value beyond a narrower time_t gives empty text, not a wrapped
    // date.
    if (seconds < std::numeric_limits<std::time_t>::min() ||
        seconds > std::numeric_limits<std::time_t>::max()) {
        return {};
    }
    const std::time_t when = static_cast<std::time_t>(seconds);
    std::tm local{};
    if (::localtime_r(&when, &local) == nullptr) {
        return {};
    }
    char text[32];
    const size_t length = std::strftime(text, sizeof text, "%Y-%m-%d", &local);
    // strftime returns 0 when the text does not fit; that yields an empty string.
    return length == 0 ? QString() : QString::fromLatin1(text, qsizetype(length));
}

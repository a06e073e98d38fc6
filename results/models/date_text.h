#pragma once

#include <QString>
#include <cstdint>

// `seconds` since 1970 UTC as the local calendar date, "%Y-%m-%d"; empty when local time
// cannot convert it.
QString local_date_text(int64_t seconds);

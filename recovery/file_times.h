#pragma once

#include <QString>
#include <cstdint>

// Gives a recovered file the times its file system recorded (seconds since 1970 UTC; 0 for
// unknown, which leaves that time as the write left it). 0, or -1 when they cannot be set.
int set_recovered_times(const QString& target, int64_t modified, int64_t accessed);

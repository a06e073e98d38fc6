/*
 * Turns a file_condition into its display text, and judges a file's condition from how many of its
 * clusters are in use now and whether its first one is.
 */
#include "engines/file_condition.h"

const char* file_condition_name(file_condition state) {
    switch (state) {
        case file_condition::intact:
            return "intact";
        case file_condition::partly_overwritten:
            return "partly overwritten";
        case file_condition::overwritten:
            return "overwritten";
        case file_condition::unknown:
            break;
    }
    return "unknown";
}

file_condition_s judge_file_condition(uint64_t clusters, uint64_t in_use, bool first_in_use) {
    file_condition_s out;
    out.clusters = clusters;
    // A count above `clusters` is clamped: 7 in use of 5 gives 5, so the file counts as
    // overwritten.
    out.in_use = in_use < clusters ? in_use : clusters;
    if (out.in_use == 0) {
        out.state = file_condition::intact;
    } else if (first_in_use || out.in_use == clusters) {
        out.state = file_condition::overwritten;
    } else {
        out.state = file_condition::partly_overwritten;
    }
    return out;
}

#pragma once

#include <QString>
#include <cstdint>
#include <string>

#include "discovery/volume_item.h"

class raw_recovery_c;

// What came of opening a saved deep-scan result for recovery.
enum class raw_load_e {
    loaded,           // the records kept are in the engine; `device` is where they are read
    not_a_result,     // unreadable, or not a ".sav" result
    damaged,          // more impossible records than raw_result_tolerated_rejections
    device_missing,   // nothing here has the stored device path
    image_too_small,  // the image named instead is smaller than the finds reach
    past_device,      // too many finds lie beyond the device's end: damaged, or another device
};

struct raw_load_s {
    raw_load_e status = raw_load_e::not_a_result;
    QString stored;      // the device path the result holds
    std::string device;  // the device or image the finds are read from
    location_s where;    // that device's place
    uint64_t device_bytes = 0;
    uint64_t past_device = 0;  // finds dropped because they lie beyond the device's end
};

// Opens the saved result at `path` into `engine` the one way every front end does: reads its
// records and fragment map (impossible records left out), finds its device by the stored
// path — or takes `image` instead when it is given and large enough for every find — and
// drops the finds that lie beyond that device's end. The engine's volume is left to the
// caller; on any status but loaded the engine's records are not to be used.
raw_load_s load_raw_result(raw_recovery_c& engine, const QString& path,
                           const std::string& image = {});

// Why a load did not succeed, in the words both front ends show (the command line after its
// name, the results page under its "could not be opened" box): empty once loaded. `path` is
// the result file.
QString raw_load_problem(const raw_load_s& load, const raw_recovery_c& engine, const QString& path);

// What a successful load left out (damaged records, finds beyond the device's end), or
// empty when it kept every record.
QString raw_load_left_out(const raw_recovery_c& engine, const QString& path);

/*
 * Opens a saved deep-scan result into a raw_recovery_c and reports how that went, then words that
 * outcome for the user. load_raw_result has the engine read the file, picks the device to read
 * from (a given image, or the device found by the stored path), measures it, and has the engine
 * drop the finds beyond its end. raw_load_problem and raw_load_left_out read the engine's
 * rejection counters, so they are meaningful only after that load.
 */
#include "engines/raw_result_load.h"

#include <QFile>

#include "engines/raw_recovery.h"
#include "libs/sigscan/sigscan.h"
#include "platform/platform_backend.h"
#include "recovery/saved_device.h"

namespace {

// Bytes `device` holds, or 0 when it cannot be opened.
uint64_t bytes_of(const std::string& device) {
    sc_handle handle = sc_open(device.c_str());
    // A device that cannot be opened counts as 0 bytes, so any find on it then lies past its end.
    const uint64_t bytes = handle ? sc_size(handle) : 0;
    sc_close(handle);
    return bytes;
}

}  // namespace

raw_load_s load_raw_result(raw_recovery_c& engine, const QString& path, const std::string& image) {
    raw_load_s out;
    out.stored = engine.load_result(path);
    // An empty path means load_result refused the file; the rejection count tells why: with the
    // limit of 3, four rejected records give damaged, none give not_a_result.
    if (out.stored.isEmpty()) {
        out.status = engine.rejected_records() > raw_result_tolerated_rejections
                         ? raw_load_e::damaged
                         : raw_load_e::not_a_result;
        return out;
    }
    if (!image.empty()) {
        // The image was moved or renamed: it stands in for the recorded device once it is
        // large enough to hold every find.
        out.device = image;
        out.device_bytes = bytes_of(image);
        // The image must reach the farthest find: finds ending at byte 10000 on an 8000-byte image
        // give image_too_small, as does an image whose place cannot be resolved.
        if (resolve_location(image, out.where) != 0 || out.device_bytes < engine.records_end()) {
            out.status = raw_load_e::image_too_small;
            return out;
        }
    } else {
        // The stored path is turned into the local file-name encoding before it is matched against
        // the saved devices.
        if (find_saved_device(QFile::encodeName(out.stored).toStdString(), out.device, out.where) !=
            0) {
            out.status = raw_load_e::device_missing;
            return out;
        }
        out.device_bytes = bytes_of(out.device);
    }
    const uint64_t rejected_before = engine.rejected_records();
    // The drop adds to the same counter the load used, so the difference counts only finds past
    // the device: 2 before and 5 after gives 3.
    const int32_t kept = engine.drop_records_past(out.device_bytes);
    out.past_device = engine.rejected_records() - rejected_before;
    out.status = kept == 0 ? raw_load_e::loaded : raw_load_e::past_device;
    return out;
}

QString raw_load_problem(const raw_load_s& load, const raw_recovery_c& engine,
                         const QString& path) {
    // Turned back into a QString so it can fill the messages below.
    const QString device = QFile::decodeName(load.device.c_str());
    switch (load.status) {
        case raw_load_e::loaded:
            return {};
        case raw_load_e::damaged:
            return QStringLiteral(
                       "%1 is damaged: %2 of its %3 records cannot be finds (no size, "
                       "or an extension that is not 1 to 8 letters or digits); "
                       "nothing was loaded")
                .arg(path)
                .arg(engine.rejected_records())
                .arg(engine.stored_records());
        case raw_load_e::not_a_result:
            return QStringLiteral(
                       "%1 is not a deep-scan result (a 256-byte header and whole "
                       "32-byte records are expected)")
                .arg(path);
        case raw_load_e::image_too_small:
            return QStringLiteral(
                       "%1 holds %2 bytes, but the finds of %3 reach byte %4: it is "
                       "not the image the result was saved from (%5); nothing was "
                       "read")
                .arg(device)
                .arg(load.device_bytes)
                .arg(path)
                .arg(engine.records_end())
                .arg(load.stored);
        case raw_load_e::device_missing:
            return QStringLiteral("the result was saved from %1, which is not here")
                .arg(load.stored);
        case raw_load_e::past_device:
            return QStringLiteral(
                       "%1 of the %2 finds of %3 lie beyond the end of %4 (%5 bytes): "
                       "the result is damaged or was saved from another device; "
                       "nothing was read")
                .arg(load.past_device)
                .arg(engine.stored_records())
                .arg(path, device)
                .arg(load.device_bytes);
    }
    return {};
}

QString raw_load_left_out(const raw_recovery_c& engine, const QString& path) {
    // The count covers both the damaged records the load dropped and the finds beyond the device's
    // end.
    if (engine.rejected_records() == 0) {
        return {};
    }
    return QStringLiteral("%1 damaged record(s) of %2 were left out")
        .arg(engine.rejected_records())
        .arg(path);
}

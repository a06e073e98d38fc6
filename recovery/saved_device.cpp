/*
 * Matches a device path stored in saved results against the devices and volumes present now,
 * comparing paths as text once one trailing separator is dropped.
 */
#include "recovery/saved_device.h"

namespace {

QStringView without_trailing_separator(QStringView path) {
    if (!path.isEmpty() && (path.back() == u'/' || path.back() == u'\\')) {
        path.chop(1);
    }
    return path;
}

}  // namespace

bool same_device_path(QStringView a, QStringView b) {
    // a is tested after trimming, so "" or a lone "/" never matches anything, not even itself.
    a = without_trailing_separator(a);
    return !a.isEmpty() && a == without_trailing_separator(b);
}

int find_saved_device(const std::string& stored, std::string& device, location_s& where) {
    if (resolve_location(stored, where) != 0) {
        return -1;
    }
    device = stored;
    return 0;
}

qsizetype volume_index_of(const QList<volume_item_s>& volumes, QStringView device) {
    for (qsizetype i = 0; i < volumes.size(); ++i) {
        if (same_device_path(volumes[i].volume_path, device)) {
            return i;
        }
    }
    return -1;
}

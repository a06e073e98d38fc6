/*
 * Builds the process-wide volume list from platform probes and resolves a record to a location
 * before it is opened or checked. volume_location is the shared first step of open_volume_item and
 * check_volume_item. A record with a listed location uses it, and one made from a path alone is
 * looked up again. A failed lookup stops both functions before any medium check.
 */
#include "discovery/volume_item.h"

#include <algorithm>

#include "platform/medium_check.h"
#include "platform/platform_backend.h"

QList<volume_item_s> volume_list;

volume_item_s volume_item_from_probe(const volume_probe_s& probe) {
    volume_item_s item;
    item.device_name = QString::fromStdString(probe.device_name);
    item.volume_path = QString::fromStdString(probe.volume_path);
    item.label = QString::fromStdString(probe.label);
    item.file_system = QString::fromStdString(probe.file_system);
    item.root_path = QString::fromStdString(probe.root_path);
    item.total_bytes = probe.total_bytes;
    item.free_bytes = probe.free_bytes;
    item.free_known = probe.free_known;
    item.partition_number = probe.partition_number;
    item.disk_number = probe.disk_number;
    item.readable = probe.readable;
    item.location = location_of(probe);
    return item;
}

int volume_location(const volume_item_s& volume, location_s& out, std::string& why) {
    why.clear();
    // A nonzero disk_size marks a location taken from a listing; 0 marks a record made from a path
    // alone.
    if (volume.location.disk_size != 0) {
        out = volume.location;
        return 0;
    }
    // volume_path is tried before device_name, empty paths are skipped, and the first that
    // resolves wins.
    for (const QString& path : {volume.volume_path, volume.device_name}) {
        if (!path.isEmpty() && resolve_location(path.toStdString(), out) == 0) {
            return 0;
        }
    }
    const QString& name = volume.volume_path.isEmpty() ? volume.device_name : volume.volume_path;
    why = QStringLiteral("'%1' is not a volume, disk or image that can be found now")
              .arg(name)
              .toStdString();
    return -1;
}

std::unique_ptr<block_source_c> open_volume_item(const volume_item_s& volume, std::string& why) {
    location_s where;
    if (volume_location(volume, where, why) != 0) {
        return nullptr;
    }
    return open_checked(where, why);
}

int check_volume_item(const volume_item_s& volume, std::string& why) {
    location_s where;
    if (volume_location(volume, where, why) != 0) {
        return -1;
    }
    return check_location(where, why);
}

int enumerate_volumes() {
    volume_list.clear();
    int status = 0;
    std::vector<volume_probe_s> probes = list_volumes(&status);
    // Probes that come with a failed status are still listed. Only a failure with nothing found
    // leaves the list empty, without its header row.
    if (status != 0 && probes.empty()) {
        return -1;
    }
    std::vector<volume_item_s> items;
    for (const volume_probe_s& probe : probes) {
        // Probes with a negative partition or disk number are left out.
        if (probe.partition_number < 0 || probe.disk_number < 0) {
            continue;
        }
        items.push_back(volume_item_from_probe(probe));
    }
    // Ascending by root path, compared by UTF-16 code units.
    std::stable_sort(
        items.begin(), items.end(),
        [](const volume_item_s& a, const volume_item_s& b) { return a.root_path < b.root_path; });
    // The header row is appended after sorting, so it stays at element 0 whatever the root paths
    // are.
    volume_list.append(volume_item_s{});
    for (const volume_item_s& item : items) {
        volume_list.append(item);
    }
    return 0;
}

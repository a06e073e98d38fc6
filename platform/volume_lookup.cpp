/*
 * Turns a name the user gives into a disk or volume of one listing by comparing spellings of the
 * name with listed paths. spellings yields the name without one trailing slash and, when
 * different, its resolved form with any image @N suffix kept; find_disk_named and
 * find_volume_named test these against disk paths, and against volume paths and device names.
 * look_up_volume tries the name as a disk first, then as a volume, and reports which case it met.
 */
#include "platform/volume_lookup.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>

namespace {

std::string without_trailing_slash(std::string path) {
    // Only one slash or backslash is dropped, and a lone "/" stays as it is.
    if (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) {
        path.pop_back();
    }
    return path;
}

bool is_regular_file(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string real_path(const std::string& path) {
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

// The image file a name leads to ("" when none), and the "@N" after it ("" when none).
void split_image_name(const std::string& name, std::string& image, std::string& suffix) {
    image.clear();
    suffix.clear();
    if (is_regular_file(name)) {
        image = name;
        return;
    }
    // Split at the last '@' only when what precedes it is an existing regular file, so a device
    // node, or a name starting with '@', gets no suffix.
    size_t at = name.rfind('@');
    if (at != std::string::npos && at > 0 && is_regular_file(name.substr(0, at))) {
        image = name.substr(0, at);
        suffix = name.substr(at);
    }
}

// Every spelling of `name` a listing may hold: as given, and with links and relative parts
// of the file it leads to resolved (an image's listed path is absolute).
std::vector<std::string> spellings(const std::string& given) {
    const std::string name = without_trailing_slash(given);
    std::vector<std::string> out{name};
    std::string image, suffix;
    split_image_name(name, image, suffix);
    // Only the file part is resolved, since IMAGE@N names no file on disk: run in /srv,
    // img/d.img@2 also yields /srv/img/d.img@2.
    std::string real = image.empty() ? real_path(name) : real_path(image) + suffix;
    if (real != name) {
        out.push_back(real);
    }
    return out;
}

bool any_of(const std::vector<std::string>& names, const std::string& path) {
    for (const std::string& name : names) {
        // An empty listed path never matches, and a listed path also loses one trailing slash
        // before comparing.
        if (!path.empty() && without_trailing_slash(path) == name) {
            return true;
        }
    }
    return false;
}

std::vector<volume_probe_s> volumes_on(const disk_listing_s& listing, const std::string& disk) {
    std::vector<volume_probe_s> out;
    for (const volume_probe_s& v : listing.volumes) {
        if (v.disk_path == disk) {
            out.push_back(v);
        }
    }
    return out;
}

}  // namespace

int add_named_image(const std::string& name) {
    std::string image, suffix;
    split_image_name(without_trailing_slash(name), image, suffix);
    if (image.empty()) {
        return -1;
    }
    return add_image(image);
}

int find_disk_named(const disk_listing_s& listing, const std::string& name, disk_probe_s& out) {
    if (name.empty()) {
        return -1;
    }
    const std::vector<std::string> names = spellings(name);
    for (const disk_probe_s& disk : listing.disks) {
        if (any_of(names, disk.path)) {
            out = disk;
            return 0;
        }
    }
    return -1;
}

int find_volume_named(const disk_listing_s& listing, const std::string& name, volume_probe_s& out) {
    if (name.empty()) {
        return -1;
    }
    const std::vector<std::string> names = spellings(name);
    for (const volume_probe_s& v : listing.volumes) {
        if (any_of(names, v.volume_path) || any_of(names, v.device_name)) {
            out = v;
            return 0;
        }
    }
    return -1;
}

volume_lookup_s look_up_volume(const disk_listing_s& listing, const std::string& name,
                               int32_t partition) {
    volume_lookup_s found;
    if (find_disk_named(listing, name, found.disk) == 0) {
        // Choices are gathered by disk path, in listing order.
        found.choices = volumes_on(listing, found.disk.path);
        for (const volume_probe_s& v : found.choices) {
            if (partition >= 0 && v.partition_number == partition) {
                found.volume = v;
                found.result = lookup_e::volume;
                return found;
            }
        }
        if (found.choices.empty()) {
            found.result = lookup_e::no_volume;
        } else if (partition >= 0) {
            found.result = lookup_e::no_such_partition;
        } else if (found.choices.size() == 1) {
            found.volume = found.choices.front();
            found.result = lookup_e::volume;
        } else {
            found.result = lookup_e::choose_partition;
        }
        return found;
    }
    // Neither a disk nor a volume: the result stays unknown.
    if (find_volume_named(listing, name, found.volume) != 0) {
        return found;
    }
    // The holding disk is looked up only to fill `disk`; when it is not found, `disk` stays
    // default.
    find_disk_named(listing, found.volume.disk_path, found.disk);
    found.choices = volumes_on(listing, found.volume.disk_path);
    // A named volume is returned even when its partition number differs from the one asked for,
    // with the result saying so.
    found.result = partition >= 0 && partition != found.volume.partition_number
                       ? lookup_e::other_partition
                       : lookup_e::volume;
    return found;
}

int look_up_disk(const disk_listing_s& listing, const std::string& name, disk_probe_s& out) {
    if (find_disk_named(listing, name, out) == 0) {
        return 0;
    }
    volume_probe_s volume;
    if (find_volume_named(listing, name, volume) != 0) {
        return -1;
    }
    // A volume name leads to its disk through the volume's recorded disk_path in the same listing.
    return find_disk_named(listing, volume.disk_path, out);
}

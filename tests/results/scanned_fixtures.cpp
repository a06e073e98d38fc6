/*
 * Builds engines that have finished scanning test images. Each helper gets a volume, either from
 * the platform's volume list or by hand for the NTFS and deep-scan fixtures, and hands it to an
 * engine. It then starts the engine and waits for its thread to end, so callers get complete
 * results. The demo image is unpacked once per process into a scratch folder and shared by every
 * call.
 */
#include "tests/results/scanned_fixtures.h"

#include <cstdlib>

#include "engines/fat/sector_access.h"
#include "platform/platform_backend.h"
#include "tests/support/fixture.h"

std::string demo_image() {
    static const std::string path = [] {
        const std::string copy = scratch_dir("demo") + "/demo.img";
        run_command("gzip -dc " +
                    shell_quote(std::string(QUARNEL_SOURCE_DIR) + "/demo/demo.img.gz") + " > " +
                    shell_quote(copy));
        return copy;
    }();
    return path;
}

// The listed volume of `image` (partition `partition`, 0 for a whole-image volume).
volume_item_s volume_of(const std::string& image, int partition) {
    add_image(image);
    for (const volume_probe_s& v : list_volumes()) {
        // A volume belongs to the image when its device name is the image path itself or that path
        // followed by "@", so another image whose path merely starts with it is not taken.
        if ((v.device_name == image || v.device_name.rfind(image + "@", 0) == 0) &&
            v.partition_number == partition) {
            return volume_item_from_probe(v);
        }
    }
    // An empty volume is returned when no listed volume matches.
    return {};
}

namespace {

template <typename engine_t>
std::unique_ptr<engine_t> scanned(const volume_item_s& volume) {
    auto engine = std::make_unique<engine_t>();
    engine->set_volume(volume);
    engine->start();
    engine->wait();
    return engine;
}

scanned_fat_s scan_fat(const std::string& image, int partition) {
    scanned_fat_s out;
    out.volume = volume_of(image, partition);
    open_sector_drives();
    out.engine = std::make_unique<fat_recovery_c>();
    out.engine->set_trace(false);
    out.engine->set_volume(out.volume);
    out.engine->start();
    out.engine->wait();
    return out;
}

// Points the state folder at a scratch directory before each NTFS scan; the directory is made once
// and reused.
void private_log_folder() {
    static const std::string state = scratch_dir("ntfs-state");
    setenv("XDG_STATE_HOME", state.c_str(), 1);
}

}  // namespace

scanned_fat_s scan_fat_fixture(const std::string& name) {
    return scan_fat(fixture_path(name), 0);
}

scanned_fat_s scan_demo_fat() {
    return scan_fat(demo_image(), 1);
}

scanned_ntfs_s scan_ntfs_fixture(const std::string& name) {
    private_log_folder();
    scanned_ntfs_s out;
    const std::string image = fixture_path(name);
    out.volume.device_name = QString::fromStdString(image);
    out.volume.volume_path = out.volume.device_name;
    out.volume.root_path = out.volume.device_name;
    out.volume.file_system = "NTFS";
    out.engine = scanned<ntfs_recovery_c>(out.volume);
    return out;
}

scanned_ntfs_s scan_demo_ntfs() {
    private_log_folder();
    scanned_ntfs_s out;
    out.volume = volume_of(demo_image(), 2);
    out.engine = scanned<ntfs_recovery_c>(out.volume);
    return out;
}

scanned_deep_s scan_deep_fixture(const std::string& name) {
    sc_load_config("/nonexistent/Quarnel.conf");
    scanned_deep_s out;
    out.volume.volume_path = QString::fromStdString(fixture_path(name));
    out.engine = scanned<raw_recovery_c>(out.volume);
    return out;
}

std::string fat_fixture_content(const std::string& name, size_t size) {
    const std::string unit = name + "|";
    std::string bytes;
    while (bytes.size() < size) {
        // The unit repeats until size bytes are filled: for "a.txt" and size 8 the unit is
        // "a.txt|" and the result is "a.txt|a."; size 0 gives an empty string.
        bytes.push_back(unit[bytes.size() % unit.size()]);
    }
    return bytes;
}

// FAT mount, the full scan of the folder tree with the search of lost clusters (deleted
// folders' continuations, the sweep of free clusters, lost folders and `_orphaned`), the
// recovery of every found file, and then the reader's pieces the search relies on: FAT
// values read in large pieces must equal those read one by one, and every cluster goes
// through the folder shape test. The volume is the fuzzer's bytes, zeros after them up to the
// size the boot sector gives.
#include <QFile>
#include <QString>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engines/fat/fat_folder.h"
#include "engines/fat/folder_shape.h"
#include "engines/fat/sector_access.h"
#include "engines/fat_recovery.h"
#include "fuzz/harness.h"

namespace {

// Runs the scan on the calling thread: no thread per input.
class inline_fat_scan_c : public fat_recovery_c {
public:
    using fat_recovery_c::run;
};

// Clusters checked one by one after the scan: enough to reach past the first FAT sectors.
constexpr uint32_t checked_clusters = 4096;

void check_reader_pieces() {
    static fat_volume_s volume;
    f_attach(0, &volume);
    folder_cursor_s cursor;
    if (f_opendir(cursor, "/") != fat_ok) {
        return;
    }
    const uint32_t count = std::min<uint32_t>(volume.fat_entries, checked_clusters);
    std::vector<uint32_t> values(count);
    if (read_fat_range(volume, 0, count, values.data()) == fat_ok) {
        for (uint32_t c = 0; c < count; ++c) {
            uint32_t one = read_fat_entry(volume, c);
            if (one != fat_read_failed && one != values[c]) {
                std::abort();  // the sweep would see another FAT than the walk
            }
        }
    }
    std::vector<uint8_t> bytes(cluster_bytes(volume));
    for (uint32_t c = 2; c < count; ++c) {
        if (read_clusters(volume, c, 1, bytes.data()) == fat_ok) {
            folder_shape_s shape = test_folder_shape(volume, c, bytes.data());
            bool data_out_of_order =
                shape.first_data > shape.last_data || shape.last_data >= volume.fat_entries;
            if (shape.folder ? data_out_of_order : (shape.dot_pair || shape.full)) {
                std::abort();
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const QString target = QString::fromStdString(fuzz_scratch_dir() + "/recovered");
    install_sector_drive(
        0, std::make_shared<zero_tail_source_c>(data, size, fat_declared_bytes(data, size)));
    inline_fat_scan_c engine;
    engine.set_trace(false);
    volume_item_s volume;
    volume.volume_path = QStringLiteral("memory:0");
    volume.root_path = QStringLiteral("/media/fuzz/");
    engine.set_volume(volume);
    engine.run();
    for (const auto& [id, record] : engine.records()) {
        std::wstring path;
        engine.entry_path(id, path);
        if ((record.entry.attr & fat_attr_folder) == 0 || id == fat_orphaned_id) {
            engine.recover_file(id, target);
        }
        // Every record hangs below the root: `_orphaned` takes what would not.
        uint32_t parent = record.entry.parent_id;
        for (size_t steps = 0; id != 0 && parent != 0; ++steps) {
            auto up = engine.records().find(parent);
            if (up == engine.records().end() || steps > engine.records().size()) {
                std::abort();
            }
            parent = up->second.entry.parent_id;
        }
    }
    QFile::remove(target);
    check_reader_pieces();
    return 0;
}

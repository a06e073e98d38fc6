/*
 * Runs a FAT recovery engine over a built image held as in-memory sector drive 0, then looks up
 * what the scan recorded by key.
 */
#include "tests/engines/fat/built_image_scan.h"

#include <gtest/gtest.h>

#include "engines/fat/sector_access.h"

void scan_built_image(fat_recovery_c& engine, fat_image_builder_c& image) {
    install_sector_drive(0, image.source());
    volume_item_s volume;
    volume.volume_path = QStringLiteral("memory:0");
    volume.root_path = QStringLiteral("/media/card/");
    engine.set_volume(volume);
    engine.start();
    // ASSERT_TRUE returns only from this helper, so a caller whose scan timed out keeps running
    // its own checks.
    ASSERT_TRUE(engine.wait(120000));
}

const fat_entry_s* record(fat_recovery_c& engine, uint32_t key) {
    auto found = engine.records().find(key);
    return found == engine.records().end() ? nullptr : &found->second.entry;
}

#pragma once

#include <memory>
#include <string>

#include "discovery/volume_item.h"
#include "engines/fat_recovery.h"
#include "engines/ntfs_recovery.h"
#include "engines/raw_recovery.h"

// Engines that have scanned the committed fixtures, for the model tests.
struct scanned_fat_s {
    volume_item_s volume;
    std::unique_ptr<fat_recovery_c> engine;
};
struct scanned_ntfs_s {
    volume_item_s volume;
    std::unique_ptr<ntfs_recovery_c> engine;
};
struct scanned_deep_s {
    volume_item_s volume;
    std::unique_ptr<raw_recovery_c> engine;
};

// A private copy of the bundled demo image, made once per test process.
std::string demo_image();
// The listed volume of `image` (partition `partition`, 0 for a whole-image volume); the
// image is added to the platform's list first.
volume_item_s volume_of(const std::string& image, int partition);

// FAT fixture `name` (e.g. "fat/fat16.img") or partition `partition` of the demo image.
scanned_fat_s scan_fat_fixture(const std::string& name);
scanned_fat_s scan_demo_fat();
scanned_ntfs_s scan_ntfs_fixture(const std::string& name);
scanned_ntfs_s scan_demo_ntfs();
scanned_deep_s scan_deep_fixture(const std::string& name);

// What the FAT fixture script puts in a file: its name repeated ("NAME|NAME|…"), cut.
std::string fat_fixture_content(const std::string& name, size_t size);

#pragma once

#include <cstdint>

#include "engines/fat_recovery.h"
#include "tests/engines/fat/fat_image_builder.h"

// Installs a built image as sector drive 0 and has `engine` scan it to the end (a gtest
// failure when it does not end within two minutes).
void scan_built_image(fat_recovery_c& engine, fat_image_builder_c& image);

// The entry the scan recorded under `key`, or nullptr.
const fat_entry_s* record(fat_recovery_c& engine, uint32_t key);

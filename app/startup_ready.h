#pragma once

#include <atomic>

// 1 once the start-up worker has built the disk and volume lists; never reset. Until then
// the main window stays on its home page.
extern std::atomic<int> startup_ready;

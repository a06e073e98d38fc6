#pragma once

#include <atomic>

// 1 while a scan engine's thread runs, set and cleared by the scan and results page. The
// main window reads it to ask before leaving a running scan.
extern std::atomic<int> scan_running;

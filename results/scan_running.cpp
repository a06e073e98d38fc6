/*
 * Defines the shared scan flag, starting at 0: no scan runs.
 */
#include "results/scan_running.h"

std::atomic<int> scan_running{0};

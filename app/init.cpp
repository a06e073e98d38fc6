#include "app/init.h"

#include "app/startup_ready.h"
#include "discovery/drive_item.h"
#include "discovery/volume_item.h"
#include "engines/fat/sector_access.h"

std::atomic<int> startup_ready{0};

void init_c::run() {
    // The disk-preparation tool of other systems has no counterpart here: nothing to start.
    enumerate_volumes();
    enumerate_drives();
    open_sector_drives();
    startup_ready = 1;
    emit init_finished();
}

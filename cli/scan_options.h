#pragma once

#include <QString>
#include <string>
#include <vector>

#include "cli/recover_selection.h"
#include "platform/platform_backend.h"

// Everything `quarnel-cli scan` was asked to do.
struct scan_options_s {
    std::string source;       // as given
    location_s location;      // resolved volume (or whole disk with --whole-disk)
    std::string volume_path;  // platform volume path of the location (empty for a whole disk)
    std::string file_system;  // of the volume, as list_volumes names it
    bool deep = false;
    bool whole_disk = false;
    bool json = false;
    bool flat = false;
    bool force = false;
    // Also write the files known to be partly or wholly overwritten.
    bool include_damaged = false;
    bool lost_clusters = true;      // FAT: also search the lost clusters of deleted folders
    QString recover_dir;            // empty: list only
    recover_selection_s selection;  // --include, --id: which files to recover
    QString save_path;              // --save FILE.sav (deep scan only)
};

// Runs a deep scan as `scan --deep` asks. Returns the exit status (0, 1).
int run_deep_scan(const scan_options_s& options);

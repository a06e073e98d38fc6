#pragma once

#include <QString>
#include <cstdint>

// Why the last recover_file on this thread failed, kept like errno: the engine clears it
// when it starts a file and fills it before it returns non-zero. One per thread, so that a
// preview on the UI thread and an export on its worker never see each other's.
enum class recover_failure_e : uint8_t {
    none,          // no reason recorded (a damaged record, a run list leaving the volume, …)
    source_read,   // reading the scanned disk or image failed or ended early
    target_write,  // creating or writing the target file failed
};

struct recover_error_s {
    recover_failure_e kind = recover_failure_e::none;
    int error_number = 0;  // errno of the failed call; 0 when the source simply ended
    uint64_t offset = 0;   // source_read: bytes of the file copied before the failure, or
                           // the device offset that failed when `on_device`
    bool on_device = false;
};

// This thread's record.
recover_error_s& last_recover_error();
void clear_recover_error();
void set_target_write_error(int error_number);
void set_source_read_error(int error_number, uint64_t offset, bool on_device);

// What became of one file after an engine's recover_file returned `status`, with the
// partial file handled the same way for every front end: a file whose write failed is
// removed (its bytes end where the target gave out, not where the data does), an empty one
// is removed whatever the reason, and a partly read one is kept, said so in the reason.
struct recover_outcome_s {
    bool written = false;      // complete
    bool target_full = false;  // ENOSPC or EDQUOT: nothing more will fit, stop now
    QString reason;            // why not, for the user (empty when written)
};
recover_outcome_s finish_recovered_file(int32_t status, const QString& target);

// Why a folder of the target could not be made (errno of mkdir), as an outcome.
recover_outcome_s folder_failure(int error_number);

// "the target folder is full: 12 of 91 files written"
QString target_full_message(uint64_t written, uint64_t total);

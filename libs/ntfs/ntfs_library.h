#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

// Our NTFS reader: walks the file records of one volume, one entry per call, and writes an
// entry's data stream to a file. Plain C++, reads the volume through the platform layer.

// One file record as the scanner hands it out. 576 bytes, the layout the engine stores.
struct ntfs_entry_s {
    uint64_t entry_id;   // file record number (48 bits); the root folder is 5
    uint64_t parent_id;  // record number of the folder; ntfs_orphan_parent when unknown
    uint64_t size;       // size of the unnamed data stream in bytes
    int64_t date2;       // creation, seconds since 1970-01-01 UTC
    uint8_t reserved1[8];
    int64_t date1;        // last modification, seconds since 1970-01-01 UTC
    uint32_t flags;       // ntfs_flag_*
    uint8_t name_source;  // ntfs_name_*: where the name was found
    uint8_t reserved2[3];
    char16_t name[260];  // zero-terminated
};
static_assert(sizeof(ntfs_entry_s) == 576, "the entry is 576 bytes");
static_assert(offsetof(ntfs_entry_s, date1) == 40 && offsetof(ntfs_entry_s, flags) == 48 &&
                  offsetof(ntfs_entry_s, name) == 56,
              "entry layout");

constexpr uint32_t ntfs_flag_folder = 0x01;
constexpr uint32_t ntfs_flag_file = 0x02;
constexpr uint32_t ntfs_flag_deleted = 0x80;
// Only a name is left: an index still lists the entry, but its record holds another file now,
// so its data is gone. entry_id is then the whole file reference the index gave (sequence
// number in the top 16 bits), which no record number reaches.
constexpr uint32_t ntfs_flag_record_reused = 0x100;

// Where an entry's name was found, for a record that lost its own $FILE_NAME.
enum : uint8_t {
    ntfs_name_own = 0,               // the record's own $FILE_NAME
    ntfs_name_from_extension = 1,    // a freed extension record of the record
    ntfs_name_from_index_entry = 2,  // a removed entry left in its folder's index
    ntfs_name_from_index_key = 3,  // the same, its reference overwritten: matched by creation time
};

// parent_id of an entry whose folder record now belongs to another file (or is unreadable):
// a 48-bit number no volume reaches.
constexpr uint64_t ntfs_orphan_parent = 0x0000FFFFFFFFFFFFULL;

class ntfs_volume_c;
class ntfs_cluster_bitmap_c;
struct ntfs_scan_state_s;

// The scan context. Owned by the caller; one volume at a time.
struct ntfs_context_s {
    ntfs_context_s();
    ~ntfs_context_s();
    ntfs_context_s(const ntfs_context_s&) = delete;
    ntfs_context_s& operator=(const ntfs_context_s&) = delete;

    int32_t open = 0;            // non-zero while a volume is open
    uint64_t records_total = 0;  // file records the MFT holds
    uint64_t records_done = 0;   // records the walk has passed
    // Set by the caller: once it holds non-zero, the search for lost names that follows the
    // walk ends early (one call of ntfs_scan_next may read every folder's index).
    const std::atomic<int32_t>* stop = nullptr;
    std::shared_ptr<ntfs_volume_c> volume;
    std::unique_ptr<ntfs_scan_state_s> scan;
    std::unique_ptr<ntfs_cluster_bitmap_c> bitmap;  // read once the first file is judged
    // After a failed ntfs_recover_file: errno of the call that failed (0 when none did,
    // e.g. a damaged record) and the bytes of the file that reached the target before it.
    int32_t error_number = 0;
    uint64_t bytes_written = 0;
};

// Results of ntfs_scan_startup and ntfs_recover_file.
enum : int32_t {
    ntfs_ok = 0,
    ntfs_err_open = -1,        // the device cannot be opened or read
    ntfs_err_not_ntfs = -2,    // neither boot sector describes an NTFS volume
    ntfs_err_bad_mft = -3,     // the MFT's own record or run list is unusable
    ntfs_err_no_volume = -4,   // no volume is open in this context
    ntfs_err_bad_record = -5,  // the entry's record is missing or damaged
    ntfs_err_encrypted = -6,   // the stream is encrypted: its bytes would be garbage
    ntfs_err_bad_runs = -7,    // run list damaged or leaving the volume
    ntfs_err_read = -8,        // a read of the volume failed
    ntfs_err_target = -9,      // the target file cannot be created or written
    ntfs_err_no_data = -10,    // the entry has no unnamed data stream (a folder)
};

// Opens the volume at `device` (a location the platform layer resolves) and starts the walk.
// Returns 0, or a negative ntfs_err_* code (the context is then closed).
int ntfs_scan_startup(const char* device, ntfs_context_s* context);

// Fills `entry` with the next base record that has a name. Once every record was read, the
// deleted records that lost their $FILE_NAME follow: named from the names the volume still
// holds elsewhere (freed extension records, removed entries in folder indexes), or, for a
// folder that stays nameless, with an empty name and ntfs_orphan_parent; then the entries
// only an index still names (ntfs_flag_record_reused). Returns 1, or 0 at the end.
int ntfs_scan_next(ntfs_context_s* context, ntfs_entry_s* entry);

// Writes the unnamed data stream of record `entry_id` to `target` (replacing it).
// Returns 0 on success or a negative ntfs_err_* code; on failure the target is left only
// when some of its data was written. `written_out`, when given, receives a status word
// (1 when any data reached the target).
int ntfs_recover_file(ntfs_context_s* context, uint64_t entry_id, const char* target,
                      uint32_t* written_out);

// How much of a file's stored data lies in clusters that the volume's $Bitmap marks in use.
struct ntfs_data_use_s {
    uint64_t clusters = 0;  // clusters holding its data (holes and space after its end left out)
    uint64_t in_use = 0;
    bool record_in_use = false;  // its record belongs to a live file now
};

// Fills `out` for record `entry_id`. Resident data lies in the record itself: it has no
// clusters. 0, or a negative ntfs_err_* code (the record, its runs or the bitmap cannot be
// read).
int ntfs_data_use(ntfs_context_s* context, uint64_t entry_id, ntfs_data_use_s* out);

// Closes the volume and clears the context. Safe on a closed context.
void ntfs_scan_close(ntfs_context_s* context);

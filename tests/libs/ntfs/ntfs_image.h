#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "libs/ntfs/ntfs_library.h"

// Helpers shared by the NTFS library tests: the fixtures' manifests, the entries a scan
// hands out, and byte offsets inside an image for hand-made damage.

struct manifest_line_s {
    std::string state;  // live, deleted or orphan
    uint64_t size = 0;
    std::string sha256;
    std::string path;  // relative to the root, '/'-separated, UTF-8
};
std::vector<manifest_line_s> read_manifest(const std::string& name);

// Every entry of a scan, by record number. Fails the test when startup fails.
std::map<uint64_t, ntfs_entry_s> scan_all(ntfs_context_s& context);
// The same over an image in memory; empty (and the startup result in `startup`) on failure.
std::map<uint64_t, ntfs_entry_s> scan_image(std::vector<uint8_t> bytes, int* startup = nullptr);

std::string utf8_name(const ntfs_entry_s& entry);

// "folder/sub/name" up to the root, or "" when the chain breaks or loops.
std::string entry_path(const std::map<uint64_t, ntfs_entry_s>& entries, uint64_t id);

// Record number of the entry at `path`, or UINT64_MAX.
uint64_t find_entry(const std::map<uint64_t, ntfs_entry_s>& entries, const std::string& path);

// Byte offset of record `number` in an image whose MFT starts contiguously.
uint64_t record_offset(const std::vector<uint8_t>& image, uint64_t number);
uint32_t record_size_of(const std::vector<uint8_t>& image);

// Offset (inside the image) of the first attribute of `type` in record `number`, or 0.
uint64_t attribute_offset(const std::vector<uint8_t>& image, uint64_t number, uint32_t type);

// Writes `bytes` at `offset` inside the multi-sector block (a file record or an index block)
// that starts at `block_at` of the image and is `block_size` long, keeping its fix-ups valid:
// the bytes that fall on a sector's last two go to the update-sequence array.
void patch_block(std::vector<uint8_t>& image, uint64_t block_at, uint32_t block_size,
                 uint32_t offset, const std::vector<uint8_t>& bytes);

// A $FILE_NAME value: parent reference, all four times `time` (Windows file time), the
// directory bit when `dir`, the name in the POSIX namespace.
std::vector<uint8_t> file_name_value(uint64_t parent, const std::u16string& name, uint64_t time,
                                     bool dir);
// An index entry of a $I30 index: the child's reference, then its $FILE_NAME value.
std::vector<uint8_t> index_entry(uint64_t child, uint64_t parent, const std::u16string& name,
                                 uint64_t time, bool dir);

// Image offsets of every copy of `text` in UTF-16.
std::vector<uint64_t> find_utf16(const std::vector<uint8_t>& image, const std::u16string& text);

// The header fields of record `number`: sequence number and bytes in use.
uint16_t record_sequence(const std::vector<uint8_t>& image, uint64_t number);
uint32_t record_bytes_in_use(const std::vector<uint8_t>& image, uint64_t number);

// Writes into the unused end of folder record `a` an index entry that names folder `b` (as
// `b_name`) its child, and the other way round, both newer than any other name they have:
// a loop of parents made of stale index entries alone.
void make_slack_loop(std::vector<uint8_t>& image, uint64_t a, const std::u16string& a_name,
                     uint64_t b, const std::u16string& b_name);

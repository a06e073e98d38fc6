#pragma once

#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <unordered_map>

// Where the rest of a deep-scan find lies when the file was stored in two pieces. Its record
// holds the first piece's start and the size of both pieces together, so that a ".sav" file
// keeps its layout; the second piece's place is kept beside it in "NAME.sav.frag".
struct raw_fragment_s {
    uint64_t first_size = 0;    // bytes of the first piece, from the record's start offset
    uint64_t second_start = 0;  // device offset of the remaining size - first_size bytes
};

using raw_fragment_map = std::unordered_map<uint64_t, raw_fragment_s>;  // by record index

// What loading a result found of its fragment map.
enum class raw_fragment_map_e {
    none,     // nothing was loaded (a scan's own result)
    loaded,   // read and checked; finds in two pieces are recovered whole
    missing,  // no NAME.sav.frag beside the result
    invalid,  // damaged, of an unknown version, or written for another result: ignored
};

// "NAME.sav.frag", little-endian:
//   0  8 bytes   "QRNLFRAG"
//   8  u32       version (1)
//  12  u32       zero
//  16  u64       size of the ".sav" file it belongs to
//  24  u32       CRC-32 of that file's bytes
//  28  u32       zero
//  32  u64       N, the number of entries
//  40  N x 24    record index, first piece's size, second piece's device offset
//  then u32      CRC-32 of every byte before it
constexpr char raw_fragment_suffix[] = ".frag";
constexpr uint32_t raw_fragment_version = 1;
constexpr size_t raw_fragment_header_bytes = 40;
constexpr size_t raw_fragment_entry_bytes = 24;

// The companion file's bytes for `fragments`, bound to the ".sav" bytes' size and CRC-32.
QByteArray raw_fragment_map_bytes(const raw_fragment_map& fragments, uint64_t sav_size,
                                  uint32_t sav_crc);
// Reads a companion file. loaded with `out` filled, or invalid (and `out` empty) when the
// bytes are damaged, of another version or bound to another ".sav".
raw_fragment_map_e raw_fragment_map_parse(const QByteArray& bytes, uint64_t sav_size,
                                          uint32_t sav_crc, raw_fragment_map& out);

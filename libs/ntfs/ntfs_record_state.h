#pragma once

#include <cstdint>
#include <vector>

#include "libs/ntfs/ntfs_layout.h"

// What the walk keeps of every file record: its header once fix-ups passed, and what it
// learnt of the record on the way.
struct ntfs_record_state_s {
    uint16_t sequence = 0;
    uint8_t bits = 0;
};
constexpr uint8_t state_valid = 0x01;   // fix-ups and header passed
constexpr uint8_t state_in_use = 0x02;  // the record's in-use flag
constexpr uint8_t state_folder = 0x04;  // a base record of a folder
constexpr uint8_t state_lost = 0x08;    // deleted, and without a name of its own

// Whether `reference` still names the record whose state is `s`: the sequence numbers agree,
// or the record was freed after the reference was made (freeing a record bumps its sequence
// number, skipping zero) and is still free.
inline bool reference_matches(ntfs_record_state_s s, uint64_t reference) {
    if ((s.bits & state_valid) == 0) {
        return false;
    }
    const uint16_t sequence =
        static_cast<uint16_t>(reference >> ntfs_layout::reference_sequence_shift);
    if (s.sequence == sequence) {
        return true;
    }
    const uint16_t before = s.sequence == 1 ? 0xFFFF : static_cast<uint16_t>(s.sequence - 1);
    const bool freed_once = sequence == before || (s.sequence == 1 && sequence == 0);
    return freed_once && (s.bits & state_in_use) == 0;
}

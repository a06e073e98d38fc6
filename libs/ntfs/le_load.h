/*
 * Reads and writes little-endian integers at any byte offset of a buffer. Each loader picks its
 * path at compile time. On other byte orders the bytes are shifted into place, and ld_u64 joins
 * two ld_u32 halves, low half first.
 */
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

// Little-endian loaders for on-disk fields. Callers check the bounds first. On a
// little-endian machine each is one unaligned load.
inline uint16_t ld_u16(const uint8_t* p) {
    if constexpr (std::endian::native == std::endian::little) {
        uint16_t v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

inline uint32_t ld_u32(const uint8_t* p) {
    if constexpr (std::endian::native == std::endian::little) {
        uint32_t v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

inline uint64_t ld_u64(const uint8_t* p) {
    if constexpr (std::endian::native == std::endian::little) {
        uint64_t v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    return static_cast<uint64_t>(ld_u32(p)) | (static_cast<uint64_t>(ld_u32(p + 4)) << 32);
}

// Stores the low byte first on every machine, so it needs no byte-order branch, and ld_u16 reads
// back the same value.
inline void st_u16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

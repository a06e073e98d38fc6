/*
 * Writes and reads the fragment map beside a ".sav" file. raw_fragment_map_bytes lays out the
 * header, one 24-byte entry per fragment and a closing CRC-32 of all earlier bytes.
 * raw_fragment_map_parse checks that layout, its binding to the ".sav" size and CRC, and each
 * entry before filling the map.
 */
#include "engines/raw_fragment_map.h"

#include <zlib.h>

#include <cstring>

namespace {

constexpr char magic[8] = {'Q', 'R', 'N', 'L', 'F', 'R', 'A', 'G'};
constexpr size_t version_at = 8;
constexpr size_t sav_size_at = 16;
constexpr size_t sav_crc_at = 24;
constexpr size_t count_at = 32;
constexpr size_t crc_bytes = 4;

// Appends the low `bytes` bytes of value, lowest first: put(out, 0x0102, 2) appends 0x02, then
// 0x01.
void put(QByteArray& out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out.append(static_cast<char>(value >> (8 * i)));
    }
}

// Reads little-endian, starting from the highest byte so each shift makes room for the next lower
// one; the caller must ensure at + bytes lies inside `in`.
uint64_t get(const QByteArray& in, size_t at, int bytes) {
    uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) {
        value = value << 8 | static_cast<uint8_t>(in[static_cast<qsizetype>(at) + i]);
    }
    return value;
}

uint32_t crc_of(const QByteArray& bytes, size_t length) {
    return static_cast<uint32_t>(crc32(crc32(0, nullptr, 0),
                                       reinterpret_cast<const Bytef*>(bytes.constData()),
                                       static_cast<uInt>(length)));
}

}  // namespace

QByteArray raw_fragment_map_bytes(const raw_fragment_map& fragments, uint64_t sav_size,
                                  uint32_t sav_crc) {
    QByteArray out(magic, sizeof magic);
    put(out, raw_fragment_version, 4);
    put(out, 0, 4);
    put(out, sav_size, 8);
    put(out, sav_crc, 4);
    put(out, 0, 4);
    put(out, fragments.size(), 8);
    for (const auto& [index, fragment] : fragments) {
        put(out, index, 8);
        put(out, fragment.first_size, 8);
        put(out, fragment.second_start, 8);
    }
    // The CRC covers the magic, the header and every entry; parse recomputes it over size - 4
    // bytes.
    put(out, crc_of(out, static_cast<size_t>(out.size())), 4);
    return out;
}

raw_fragment_map_e raw_fragment_map_parse(const QByteArray& bytes, uint64_t sav_size,
                                          uint32_t sav_crc, raw_fragment_map& out) {
    out.clear();
    const size_t size = static_cast<size_t>(bytes.size());
    if (size < raw_fragment_header_bytes + crc_bytes ||
        std::memcmp(bytes.constData(), magic, sizeof magic) != 0 ||
        get(bytes, version_at, 4) != raw_fragment_version) {
        return raw_fragment_map_e::invalid;
    }
    const uint64_t count = get(bytes, count_at, 8);
    // Size is at least 44 here, so this cannot wrap; two entries give 40 + 48 + 4 = 92 bytes.
    const size_t body = size - raw_fragment_header_bytes - crc_bytes;
    if (body % raw_fragment_entry_bytes != 0 || count != body / raw_fragment_entry_bytes ||
        get(bytes, size - crc_bytes, 4) != crc_of(bytes, size - crc_bytes) ||
        get(bytes, sav_size_at, 8) != sav_size || get(bytes, sav_crc_at, 4) != sav_crc) {
        return raw_fragment_map_e::invalid;
    }
    for (uint64_t i = 0; i < count; ++i) {
        const size_t at =
            raw_fragment_header_bytes + static_cast<size_t>(i) * raw_fragment_entry_bytes;
        raw_fragment_s fragment{get(bytes, at + 8, 8), get(bytes, at + 16, 8)};
        // A zero-sized first piece or a repeated record index makes the whole map invalid, and
        // `out` is emptied.
        if (fragment.first_size == 0 || !out.emplace(get(bytes, at, 8), fragment).second) {
            out.clear();
            return raw_fragment_map_e::invalid;
        }
    }
    return raw_fragment_map_e::loaded;
}

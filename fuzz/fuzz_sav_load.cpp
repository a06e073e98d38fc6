// The ".sav" loader with its fragment map. An input whose first byte has its high bit clear
// is a scan-result file on its own (no map beside it). Otherwise it is a flags byte, a 16-bit
// little-endian length L, L bytes of scan-result file, then entries of the fragment map (24
// bytes each), which the harness writes as NAME.sav.frag, bound to the result unless flag 1
// says otherwise and with one byte flipped when flag 2 says so. Every loaded record is then
// looked up by its index as the listing and the recovery do, with its pieces.
#include <zlib.h>
#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engines/raw_recovery.h"
#include "fuzz/harness.h"

namespace {

constexpr uint8_t with_map = 0x80;
constexpr uint8_t unbound_map = 0x01;
constexpr uint8_t flipped_map = 0x02;

void write_file(const std::string& path, const uint8_t* data, size_t size) {
    FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr || std::fwrite(data, 1, size, out) != size || std::fclose(out) != 0) {
        std::abort();
    }
}

uint64_t le64(const uint8_t* p) {
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i) {
        value = value << 8 | p[i];
    }
    return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = fuzz_scratch_dir() + "/result.sav";
    static const std::string map_path = path + raw_fragment_suffix;
    std::remove(map_path.c_str());
    if (size >= 3 && (data[0] & with_map)) {
        const uint8_t flags = data[0];
        const size_t length = std::min<size_t>(size - 3, data[1] | data[2] << 8);
        const uint8_t* sav = data + 3;
        write_file(path, sav, length);
        raw_fragment_map entries;
        for (size_t at = 3 + length; at + 24 <= size; at += 24) {
            entries[le64(data + at)] = {le64(data + at + 8), le64(data + at + 16)};
        }
        uint32_t crc = static_cast<uint32_t>(crc32(0, sav, static_cast<uInt>(length)));
        QByteArray map =
            raw_fragment_map_bytes(entries, length + ((flags & unbound_map) ? 1 : 0), crc);
        if ((flags & flipped_map) && !map.isEmpty()) {
            map[map.size() / 2] = static_cast<char>(map[map.size() / 2] ^ 0x40);
        }
        write_file(map_path, reinterpret_cast<const uint8_t*>(map.constData()),
                   static_cast<size_t>(map.size()));
    } else {
        write_file(path, data, size);
    }
    raw_recovery_c engine;
    QString device = engine.load_result(QString::fromStdString(path));
    if (device.isEmpty()) {
        if (!engine.records().empty() || engine.fragment_map_status() != raw_fragment_map_e::none) {
            std::abort();  // a refused file must leave nothing behind
        }
        return 0;
    }
    for (const raw_record_s& record : engine.records()) {
        if (engine.find_record(record.index) == nullptr) {
            std::abort();  // every loaded find must be reachable by its index
        }
        raw_record_extension(record);
        raw_fragment_s fragment;
        if (engine.find_fragment(record.index, fragment)) {
            const raw_record_s* first = engine.find_record(record.index);
            // A kept map fits its records: the first piece is part of the find.
            if (engine.fragment_map_status() != raw_fragment_map_e::loaded ||
                fragment.first_size == 0 || fragment.first_size >= first->size) {
                std::abort();
            }
        }
    }
    for (const auto& [extension, indexes] : engine.by_extension()) {
        for (uint64_t index : indexes) {
            engine.find_record(index);
        }
    }
    engine.fragment_map_note(QString::fromStdString(path));
    return 0;
}

/*
 * Test helpers for the NTFS library: they read fixture manifests, scan an image into a map keyed
 * by entry id, and rebuild UTF-8 paths by following parent ids up to record 5. The remaining
 * functions read boot-sector and record-header fields directly from the image bytes. record_offset
 * and every function built on it assume the MFT starts at one contiguous run. patch_block,
 * file_name_value and index_entry let a test write hand-made $I30 entries into a record, which
 * make_slack_loop does to build a parent loop.
 */
#include "tests/libs/ntfs/ntfs_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "libs/ntfs/le_load.h"
#include "libs/ntfs/ntfs_layout.h"
#include "libs/ntfs/ntfs_source_startup.h"
#include "platform/memory_source.h"

using namespace ntfs_layout;

// Each line holds four tab-separated fields: state, size, sha256, and then the path, which takes
// the rest of the line.
std::vector<manifest_line_s> read_manifest(const std::string& name) {
    // If the fixture file cannot be opened, the first getline fails and the function returns an
    // empty vector.
    std::ifstream in(std::string(QUARNEL_SOURCE_DIR) + "/tests/fixtures/ntfs/" + name);
    std::vector<manifest_line_s> lines;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        manifest_line_s m;
        std::string size;
        std::getline(fields, m.state, '\t');
        std::getline(fields, size, '\t');
        std::getline(fields, m.sha256, '\t');
        std::getline(fields, m.path);
        m.size = std::stoull(size);
        lines.push_back(m);
    }
    return lines;
}

std::map<uint64_t, ntfs_entry_s> scan_all(ntfs_context_s& context) {
    std::map<uint64_t, ntfs_entry_s> entries;
    ntfs_entry_s entry{};
    // A later entry with an entry_id already in the map replaces the earlier one.
    while (ntfs_scan_next(&context, &entry) != 0) {
        entries[entry.entry_id] = entry;
        // The entry is reset so that fields the next call leaves unwritten do not keep the
        // previous entry's values.
        entry = ntfs_entry_s{};
    }
    return entries;
}

std::map<uint64_t, ntfs_entry_s> scan_image(std::vector<uint8_t> bytes, int* startup) {
    ntfs_context_s context;
    const int r =
        ntfs_scan_startup_source(std::make_shared<memory_source_c>(std::move(bytes)), &context);
    if (startup != nullptr) {
        *startup = r;
    }
    // When startup fails, the caller gets an empty map and can read the failure code through
    // `startup`.
    return r == 0 ? scan_all(context) : std::map<uint64_t, ntfs_entry_s>{};
}

std::string utf8_name(const ntfs_entry_s& entry) {
    std::string out;
    // The name is read as at most 260 UTF-16 units and stops at the first zero unit.
    for (size_t i = 0; i < 260 && entry.name[i] != 0; ++i) {
        uint32_t c = entry.name[i];
        // A high surrogate is joined with the next unit. For example, 0xD83D followed by 0xDE00
        // gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which is then written as four bytes.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < 260) {
            c = 0x10000 + ((c - 0xD800) << 10) + (entry.name[i + 1] - 0xDC00);
            ++i;
        }
        // The UTF-8 length depends on the code point. For example, 0xE9 is below 0x800, so it
        // becomes two bytes: 0xC0|3 = 0xC3 and 0x80|0x29 = 0xA9.
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::string entry_path(const std::map<uint64_t, ntfs_entry_s>& entries, uint64_t id) {
    std::string path;
    // The walk is capped at 64 levels, so a loop of parents returns "" instead of spinning
    // forever.
    for (int depth = 0; depth < 64; ++depth) {
        auto it = entries.find(id);
        if (it == entries.end()) {
            return {};
        }
        // Record 5 ends the walk and its own name is never added. Asking for id 5 itself therefore
        // yields "".
        if (id == 5) {
            return path;
        }
        // Each parent's name is put in front of the path built so far, so the result reads from
        // the top folder down to the entry.
        path = path.empty() ? utf8_name(it->second) : utf8_name(it->second) + "/" + path;
        id = it->second.parent_id;
    }
    return {};
}

// Every entry's path is rebuilt in turn. Among equal paths, the lowest entry id wins.
uint64_t find_entry(const std::map<uint64_t, ntfs_entry_s>& entries, const std::string& path) {
    for (const auto& [id, entry] : entries) {
        if (entry_path(entries, id) == path) {
            return id;
        }
    }
    return UINT64_MAX;
}

uint32_t record_size_of(const std::vector<uint8_t>& image) {
    // The clusters-per-record byte is signed. A positive value counts clusters; a negative value
    // -n means 2^n bytes, so 0xF6 (-10) gives 1024.
    const int8_t cpr = static_cast<int8_t>(image[boot_clusters_per_record]);
    const uint32_t cluster =
        ld_u16(&image[boot_bytes_per_sector]) * image[boot_sectors_per_cluster];
    return cpr > 0 ? cluster * static_cast<uint32_t>(cpr) : 1u << -cpr;
}

uint64_t record_offset(const std::vector<uint8_t>& image, uint64_t number) {
    const uint32_t cluster =
        ld_u16(&image[boot_bytes_per_sector]) * image[boot_sectors_per_cluster];
    // For example, with 512-byte sectors and 8 sectors per cluster, an MFT at cluster 4 and
    // 1024-byte records, record 64 starts at 16384 + 65536 = 81920.
    return ld_u64(&image[boot_mft_lcn]) * cluster + number * record_size_of(image);
}

uint64_t attribute_offset(const std::vector<uint8_t>& image, uint64_t number, uint32_t type) {
    const uint64_t rec = record_offset(image, number);
    uint64_t pos = rec + ld_u16(&image[rec + rec_first_attribute]);
    // The walk stops with 0 at the end marker, at a zero length that could not advance, or when it
    // reaches the record's end.
    while (pos + 8 < rec + record_size_of(image)) {
        const uint32_t t = ld_u32(&image[pos]);
        if (t == type_end) {
            return 0;
        }
        if (t == type) {
            return pos;
        }
        const uint32_t length = ld_u32(&image[pos + attr_length]);
        if (length == 0) {
            return 0;
        }
        pos += length;
    }
    return 0;
}

void patch_block(std::vector<uint8_t>& image, uint64_t block_at, uint32_t block_size,
                 uint32_t offset, const std::vector<uint8_t>& bytes) {
    uint8_t* block = &image[block_at];
    const uint32_t usa_offset = ld_u16(block + rec_usa_offset);
    // The array count includes the check value, so a 1024-byte block with a count of 3 has
    // 512-byte sectors.
    const uint32_t stride = block_size / (ld_u16(block + rec_usa_count) - 1u);
    for (size_t i = 0; i < bytes.size(); ++i) {
        const uint32_t at = offset + static_cast<uint32_t>(i);
        const uint32_t in_sector = at % stride;
        // On disk, the last two bytes of each sector hold the check value, and their real contents
        // sit in the array. For example, with a stride of 512, offset 510 goes to usa_offset + 2
        // and offset 1023 goes to usa_offset + 5.
        if (in_sector >= stride - 2) {
            block[usa_offset + 2 + 2 * (at / stride) + (in_sector - (stride - 2))] = bytes[i];
        } else {
            block[at] = bytes[i];
        }
    }
}

std::vector<uint8_t> file_name_value(uint64_t parent, const std::u16string& name, uint64_t time,
                                     bool dir) {
    // The buffer starts zeroed, so every field that is not set below, such as the sizes, stays 0.
    std::vector<uint8_t> v(fn_name + 2 * name.size(), 0);
    auto put64 = [&v](size_t at, uint64_t x) {
        for (int i = 0; i < 8; ++i) {
            v[at + static_cast<size_t>(i)] = static_cast<uint8_t>(x >> (8 * i));
        }
    };
    put64(fn_parent_reference, parent);
    for (uint32_t at : {fn_creation_time, fn_modification_time, fn_change_time, fn_access_time}) {
        put64(at, time);
    }
    // Plain files get the 0x20 attribute bit; folders get the directory flag instead.
    put64(fn_flags, dir ? fn_flag_directory : 0x20);
    v[fn_name_length] = static_cast<uint8_t>(name.size());
    v[fn_namespace] = namespace_posix;
    for (size_t i = 0; i < name.size(); ++i) {
        st_u16(&v[fn_name + 2 * i], static_cast<uint16_t>(name[i]));
    }
    return v;
}

std::vector<uint8_t> index_entry(uint64_t child, uint64_t parent, const std::u16string& name,
                                 uint64_t time, bool dir) {
    const std::vector<uint8_t> key = file_name_value(parent, name, time, dir);
    // The entry length is rounded up to a multiple of 8, so a 92-byte total becomes 96. The
    // entry's flags stay zero.
    std::vector<uint8_t> e((ie_key + key.size() + 7) & ~size_t(7), 0);
    for (int i = 0; i < 8; ++i) {
        e[ie_file_reference + static_cast<size_t>(i)] = static_cast<uint8_t>(child >> (8 * i));
    }
    st_u16(&e[ie_length], static_cast<uint16_t>(e.size()));
    st_u16(&e[ie_key_length], static_cast<uint16_t>(key.size()));
    std::copy(key.begin(), key.end(), e.begin() + ie_key);
    return e;
}

std::vector<uint64_t> find_utf16(const std::vector<uint8_t>& image, const std::u16string& text) {
    std::vector<uint8_t> needle;
    for (char16_t c : text) {
        // Each character is added low byte first, which matches the little-endian UTF-16 stored on
        // disk.
        needle.push_back(static_cast<uint8_t>(c));
        needle.push_back(static_cast<uint8_t>(c >> 8));
    }
    std::vector<uint64_t> at;
    for (auto it = image.begin();
         (it = std::search(it, image.end(), needle.begin(), needle.end())) != image.end(); ++it) {
        at.push_back(static_cast<uint64_t>(it - image.begin()));
    }
    return at;
}

uint16_t record_sequence(const std::vector<uint8_t>& image, uint64_t number) {
    return ld_u16(&image[record_offset(image, number) + rec_sequence]);
}

uint32_t record_bytes_in_use(const std::vector<uint8_t>& image, uint64_t number) {
    return ld_u32(&image[record_offset(image, number) + rec_bytes_in_use]);
}

void make_slack_loop(std::vector<uint8_t>& image, uint64_t a, const std::u16string& a_name,
                     uint64_t b, const std::u16string& b_name) {
    // 2098-01-01: newer than the volume's own names, still a plausible time.
    constexpr uint64_t newer = (4039372800ull + 11644473600ull) * 10000000ull;
    // The references as they were while both folders lived: one generation back.
    const uint64_t a_ref = a | (uint64_t(record_sequence(image, a) - 1) << 48);
    const uint64_t b_ref = b | (uint64_t(record_sequence(image, b) - 1) << 48);
    const uint32_t rs = record_size_of(image);
    // Each entry is written at the record's bytes in use rounded up to 8, which lies beyond what
    // the header counts as used. patch_block keeps the record's fix-ups valid while doing so.
    patch_block(image, record_offset(image, a), rs, (record_bytes_in_use(image, a) + 7) & ~7u,
                index_entry(b_ref, a_ref, b_name, newer, true));
    patch_block(image, record_offset(image, b), rs, (record_bytes_in_use(image, b) + 7) & ~7u,
                index_entry(a_ref, b_ref, a_name, newer, true));
}

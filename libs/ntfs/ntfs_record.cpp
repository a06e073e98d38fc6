/*
 * Checks and decodes the multi-sector blocks of an NTFS volume. apply_fixups verifies the
 * update-sequence array and puts back, in place, the two bytes each sector's tail lent to it. Only
 * after that do the bytes match what was written, so parse_record_header and parse_record expect a
 * block it accepted. parse_record walks the attributes to the end marker, bounding every offset by
 * the record's bytes-in-use. The views it fills point into the caller's buffer and stay valid only
 * while that buffer does.
 */
#include "libs/ntfs/ntfs_record.h"

#include <cstring>

#include "libs/ntfs/le_load.h"
#include "libs/ntfs/ntfs_layout.h"

using namespace ntfs_layout;

int apply_fixups(uint8_t* block, uint32_t size, const char (&magic)[5]) {
    // Only the four signature characters are compared; the fifth character of `magic` is the
    // terminator.
    if (size < 512 || std::memcmp(block + rec_magic, magic, 4) != 0) {
        return -1;
    }
    const uint32_t usa_offset = ld_u16(block + rec_usa_offset);
    const uint32_t usa_count = ld_u16(block + rec_usa_count);
    // The array holds the sequence word and one word per sector, so there must be at least two
    // words. It must be even-aligned, start past the count field, and fit in the block.
    if (usa_count < 2 || (usa_offset & 1) != 0 || usa_offset < rec_usa_count + 2 ||
        usa_offset + 2 * usa_count > size) {
        return -1;
    }
    // Example: a 1024-byte record with usa_count 3 has 2 sectors and a stride of 512.
    const uint32_t sectors = usa_count - 1;
    if (size % sectors != 0) {
        return -1;
    }
    const uint32_t stride = size / sectors;
    // The stride must be a power of two of at least 256, and the whole array must lie inside the
    // first sector.
    if (stride < 256 || (stride & (stride - 1)) != 0 || usa_offset + 2 * usa_count > stride) {
        return -1;
    }
    // Every sector tail is checked before any is changed, so a failing block is left exactly as it
    // was read.
    const uint16_t usn = ld_u16(block + usa_offset);
    for (uint32_t i = 0; i < sectors; ++i) {
        uint8_t* tail = block + (i + 1) * stride - 2;
        if (ld_u16(tail) != usn) {
            return -1;
        }
    }
    for (uint32_t i = 0; i < sectors; ++i) {
        uint8_t* tail = block + (i + 1) * stride - 2;
        // The i-th saved word follows the sequence word in the array.
        std::memcpy(tail, block + usa_offset + 2 + 2 * i, 2);
    }
    return 0;
}

int apply_record_fixups(uint8_t* record, uint32_t record_size) {
    return apply_fixups(record, record_size, "FILE");
}

int parse_record_header(const uint8_t* record, uint32_t record_size, uint16_t& sequence,
                        uint16_t& flags, uint64_t& base_reference) {
    // Reads only header fields and does not check fix-ups or signature; callers must pass a block
    // that apply_fixups accepted.
    if (record_size < rec_header_min) {
        return -1;
    }
    sequence = ld_u16(record + rec_sequence);
    flags = ld_u16(record + rec_flags);
    base_reference = ld_u64(record + rec_base_reference);
    return 0;
}

int parse_record(const uint8_t* record, uint32_t record_size, ntfs_record_s& out) {
    out.attributes.clear();
    if (parse_record_header(record, record_size, out.sequence, out.flags, out.base_reference) !=
        0) {
        return -1;
    }
    // The walk is bounded by the bytes in use, not by the allocated record size.
    uint32_t limit = ld_u32(record + rec_bytes_in_use);
    if (limit > record_size || limit < rec_header_min) {
        return -1;
    }
    uint32_t pos = ld_u16(record + rec_first_attribute);
    if (pos < rec_header_min || pos >= limit) {
        return -1;
    }
    // Every attribute is at least 16 bytes long, so the walk ends within the record.
    while (true) {
        // The end marker needs only its four type bytes, so this is tested before the 16-byte
        // minimum of a real attribute.
        if (pos + 4 > limit) {
            return -1;
        }
        const uint8_t* a = record + pos;
        const uint32_t type = ld_u32(a + attr_type);
        if (type == type_end) {
            out.end_offset = pos;
            return 0;
        }
        if (pos + 16 > limit) {
            return -1;
        }
        const uint32_t length = ld_u32(a + attr_length);
        // Since pos + 16 <= limit, `limit - pos` cannot wrap. The 16-byte minimum makes every step
        // advance.
        if (length < 16 || length > limit - pos) {
            return -1;
        }
        ntfs_attribute_s attr;
        attr.type = type;
        attr.non_resident = a[attr_non_resident] != 0;
        attr.name_length = a[attr_name_length];
        attr.flags = ld_u16(a + attr_flags);
        attr.instance = ld_u16(a + attr_instance);
        if (attr.name_length != 0) {
            const uint32_t name_offset = ld_u16(a + attr_name_offset);
            // The name is counted in UTF-16 units and must lie wholly inside the attribute.
            if (name_offset + 2u * attr.name_length > length) {
                return -1;
            }
            attr.name_bytes = a + name_offset;
        }
        if (!attr.non_resident) {
            if (length < attr_resident_min) {
                return -1;
            }
            const uint32_t value_length = ld_u32(a + attr_value_length);
            const uint32_t value_offset = ld_u16(a + attr_value_offset);
            // The offset is checked against the length first, so the subtraction cannot wrap and
            // the value cannot reach past the attribute.
            if (value_offset > length || value_length > length - value_offset) {
                return -1;
            }
            attr.value = a + value_offset;
            attr.value_length = value_length;
        } else {
            if (length < attr_non_resident_min) {
                return -1;
            }
            const uint32_t pairs = ld_u16(a + attr_mapping_pairs);
            // The mapping pairs must start after the non-resident header and leave at least one
            // byte before the attribute ends.
            if (pairs >= length || pairs < attr_non_resident_min) {
                return -1;
            }
            attr.lowest_vcn = ld_u64(a + attr_lowest_vcn);
            attr.highest_vcn = ld_u64(a + attr_highest_vcn);
            attr.compression_unit = a[attr_compression_unit];
            attr.allocated_size = ld_u64(a + attr_allocated_size);
            attr.data_size = ld_u64(a + attr_data_size);
            attr.initialized_size = ld_u64(a + attr_initialized_size);
            attr.mapping_pairs = a + pairs;
            attr.mapping_pairs_length = length - pairs;
        }
        // The attribute keeps pointers into `record`, not copies.
        out.attributes.push_back(attr);
        // Because length <= limit - pos, pos never passes limit.
        pos += length;
    }
}

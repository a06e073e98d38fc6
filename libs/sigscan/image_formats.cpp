// Structure readers for still images: JPEG, PNG, GIF, BMP, TIFF and the netpbm family.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <set>

#include "libs/sigscan/byte_order.h"
#include "libs/sigscan/format_readers.h"
#include "libs/sigscan/jpeg_gap_search.h"

using namespace sc_bytes;

namespace {

// JPEG markers.
constexpr uint8_t jpeg_marker_prefix = 0xFF;
constexpr uint8_t jpeg_soi = 0xD8;
constexpr uint8_t jpeg_eoi = 0xD9;
constexpr uint8_t jpeg_sos = 0xDA;
constexpr uint8_t jpeg_rst0 = 0xD0;
constexpr uint8_t jpeg_rst7 = 0xD7;
constexpr uint8_t jpeg_tem = 0x01;
constexpr uint8_t jpeg_first_segment = 0xC0;
constexpr uint8_t jpeg_dri = 0xDD;
constexpr uint64_t jpeg_soi_bytes = 2;
constexpr size_t jpeg_scan_chunk = 256 * 1024;
// Frame header fields, after the marker and its length.
constexpr size_t jpeg_frame_height_at = 1;
constexpr size_t jpeg_frame_width_at = 3;
constexpr size_t jpeg_frame_components_at = 5;
constexpr size_t jpeg_frame_fixed_bytes = 6;
constexpr size_t jpeg_max_components = 4;
constexpr size_t jpeg_max_frame_bytes = jpeg_frame_fixed_bytes + 3 * jpeg_max_components;

// The start-of-frame markers span C0 to CF, except C4, C8 and CC, which the JPEG standard gives to
// other segments.
bool jpeg_is_frame(uint8_t marker) {
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// Start-of-image, then a marker at or above C0. An end-of-image straight after the start is
// refused as an empty image.
bool jpeg_probe(const uint8_t* p, size_t n) {
    return n >= 4 && p[0] == 0xFF && p[1] == jpeg_soi && p[2] == 0xFF && p[3] >= 0xC0 &&
           p[3] != jpeg_eoi;
}

// What the marker walk learns of a JPEG for its quick check.
struct jpeg_walk_s {
    // Set from a DRI segment; 0 means no restart markers are expected.
    uint32_t restart_interval = 0;
    uint64_t mcus = 0;  // MCUs of a file coded in one scan, 0 when unknown
    size_t components = 0;
    size_t scans = 0;
    uint64_t restarts = 0;  // restart markers in the scans' data
    // Which of RST0 to RST7 the scan expects next; it wraps modulo 8.
    uint8_t next_restart = 0;
};

// Reads the frame header at `pos` (just after its marker) for the number of MCUs.
void jpeg_read_frame(carve_view_c& view, uint64_t pos, jpeg_walk_s& walk) {
    // Sized for the largest read below: the fixed fields plus three bytes for each of at most four
    // components.
    uint8_t frame[jpeg_max_frame_bytes];
    if (!view.read(pos, frame, jpeg_frame_fixed_bytes)) {
        return;
    }
    const size_t count = frame[jpeg_frame_components_at];
    const uint64_t height = be16(frame + jpeg_frame_height_at);
    const uint64_t width = be16(frame + jpeg_frame_width_at);
    // The count read first decides how many component bytes to read. The cap of four keeps the
    // second read within the buffer.
    if (count == 0 || count > jpeg_max_components ||
        !view.read(pos, frame, jpeg_frame_fixed_bytes + 3 * count)) {
        return;
    }
    uint64_t h_max = 1;
    uint64_t v_max = 1;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t sampling = frame[jpeg_frame_fixed_bytes + 3 * i + 1];
        // The high nibble is the horizontal sampling factor, the low one the vertical. Both maxima
        // start at 1, so a zero factor cannot lead to a division by zero.
        h_max = std::max<uint64_t>(h_max, sampling >> 4);
        v_max = std::max<uint64_t>(v_max, sampling & 15);
    }
    walk.components = count;
    // One component: its blocks; several, interleaved: MCUs of h_max x v_max blocks.
    if (count == 1) {
        // Example: a 100x50 greyscale image has 13 * 7 = 91 MCUs. A 4:2:0 image of the same size
        // has h_max = v_max = 2, giving 7 * 4 = 28 MCUs.
        walk.mcus = ((width + 7) / 8) * ((height + 7) / 8);
    } else {
        walk.mcus =
            ((width + 8 * h_max - 1) / (8 * h_max)) * ((height + 8 * v_max - 1) / (8 * v_max));
    }
}

// The first whole sector in the n bytes at p (relative offset `pos`, of a file that starts at
// `start` on the device) that holds a single byte value, or UINT64_MAX.
uint64_t jpeg_constant_sector(uint64_t start, uint64_t pos, const uint8_t* p, uint64_t n) {
    // The offset within p of the first sector boundary on the device. Example: start 1000 and pos
    // 100 give sc_align_sector(1100) = 1536, so at = 436.
    uint64_t at = sc_align_sector(start + pos) - start - pos;
    for (; at + sc_sector_bytes <= n; at += sc_sector_bytes) {
        const uint8_t* sector = p + at;
        // Two words decide for nearly every sector of real data.
        if (sector[0] != sector[sc_sector_bytes - 1] || sector[0] != sector[sc_sector_bytes / 2]) {
            continue;
        }
        if (std::all_of(sector, sector + sc_sector_bytes,
                        [first = sector[0]](uint8_t b) { return b == first; })) {
            return pos + at;
        }
    }
    return UINT64_MAX;
}

// Skips entropy-coded data from `pos`; returns the offset of the next real marker, or the
// place where the data stops being what a valid scan holds (a restart marker out of turn,
// the limit, another file's start) with `cut` set.
uint64_t jpeg_skip_scan(carve_view_c& view, uint64_t pos, jpeg_walk_s& walk, bool& cut) {
    cut = false;
    // Each scan restarts its count at RST0.
    walk.next_restart = 0;
    for (;;) {
        if (view.stopped()) {
            cut = true;
            return pos;
        }
        size_t got = 0;
        const uint8_t* p = view.span(pos, jpeg_scan_chunk, got);
        // Fewer than two bytes means the limit or the end of readable data, so the scan is cut
        // where the bytes end.
        if (got < 2) {
            cut = true;
            return pos + got;
        }
        size_t i = 0;
        uint64_t marker_at = UINT64_MAX;
        bool out_of_turn = false;
        while (i + 1 < got) {
            // Searching only up to got - 1 keeps p[i + 1] readable. When nothing is found, the
            // last byte is kept for the next chunk, so an FF at a chunk edge is not missed.
            const void* hit = std::memchr(p + i, jpeg_marker_prefix, got - 1 - i);
            if (!hit) {
                i = got - 1;
                break;
            }
            i = static_cast<size_t>(static_cast<const uint8_t*>(hit) - p);
            uint8_t next = p[i + 1];
            if (next >= jpeg_rst0 && next <= jpeg_rst7) {
                // Restart markers must come in the order RST0 to RST7, repeating. One out of turn
                // ends the scan as cut.
                if (next != jpeg_rst0 + walk.next_restart) {
                    marker_at = pos + i;
                    out_of_turn = true;
                    break;
                }
                walk.next_restart = (walk.next_restart + 1) & 7;
                ++walk.restarts;
                i += 2;
                continue;
            }
            // FF 00 is a stuffed data byte and FF FF a fill byte. Stepping by one lets the second
            // FF be examined as a prefix.
            if (next == 0x00 || next == jpeg_marker_prefix) {
                i += 1;
                continue;
            }
            marker_at = pos + i;
            break;
        }
        // Only the bytes before the marker just found are checked for constant sectors and other
        // files' starts.
        uint64_t scanned_to = marker_at != UINT64_MAX ? marker_at : pos + i;
        // A sector of one byte value (zeroed or erased clusters) is never a scan's data.
        uint64_t constant = jpeg_constant_sector(view.start(), pos, p, scanned_to - pos);
        if (constant != UINT64_MAX) {
            cut = true;
            return constant;
        }
        uint64_t fence = view.next_file_start(pos, scanned_to);
        if (fence != UINT64_MAX) {
            cut = true;
            return fence;
        }
        if (marker_at != UINT64_MAX) {
            // A real marker ends the scan normally, unless it was a restart marker out of turn.
            cut = out_of_turn;
            return marker_at;
        }
        // No marker in this chunk, so the next chunk is read from where the search stopped.
        pos += i;
    }
}

bool jpeg_carve(carve_view_c& view, carve_result_s& out) {
    uint8_t head[4];
    if (!view.read(0, head, sizeof head) || !jpeg_probe(head, sizeof head)) {
        return false;
    }
    // The segment walk starts right after the start-of-image marker.
    uint64_t pos = jpeg_soi_bytes;
    bool seen_frame = false;
    bool seen_scan = false;
    bool ended = false;  // at the end-of-image marker
    jpeg_walk_s walk;
    for (;;) {
        uint8_t m[6];
        // Anything but a marker prefix where a segment should start ends the walk with `ended`
        // still false.
        if (!view.read(pos, m, 2) || m[0] != jpeg_marker_prefix) {
            break;
        }
        uint8_t marker = m[1];
        if (marker == jpeg_marker_prefix) {  // fill byte
            pos += 1;
            continue;
        }
        if (marker == jpeg_eoi) {
            // An end-of-image before both a frame and a scan is not an image at all, so it is
            // refused rather than cut.
            if (!seen_frame || !seen_scan) {
                return false;
            }
            pos += 2;
            ended = true;
            break;
        }
        // TEM and the restart markers stand alone, with no length field.
        if (marker == jpeg_tem || (marker >= jpeg_rst0 && marker <= jpeg_rst7)) {
            pos += 2;
            continue;
        }
        // Other markers below C0, and a second start-of-image, end the walk.
        if (marker < jpeg_first_segment || marker == jpeg_soi) {
            break;
        }
        if (!view.read(pos + 2, m + 2, 2)) {
            break;
        }
        uint16_t length = be16(m + 2);
        // The length counts its own two bytes, so anything below 2 is corrupt.
        if (length < 2) {
            break;
        }
        // Only the first frame header is read for the MCU count.
        if (jpeg_is_frame(marker) && !seen_frame) {
            jpeg_read_frame(view, pos + 4, walk);
        }
        // A DRI segment is 4 bytes long and carries the 16-bit restart interval.
        if (marker == jpeg_dri && length == 4 && view.read(pos + 4, m + 4, 2)) {
            walk.restart_interval = be16(m + 4);
        }
        seen_frame = seen_frame || jpeg_is_frame(marker);
        // Skips the marker and its segment. Example: an APP0 segment of length 16 moves pos on by
        // 18.
        pos += 2 + length;
        if (marker == jpeg_sos) {
            if (!seen_frame) {
                return false;
            }
            seen_scan = true;
            ++walk.scans;
            bool cut = false;
            // The entropy-coded data follows the SOS header. A cut there ends the walk unfinished.
            pos = jpeg_skip_scan(view, pos, walk, cut);
            if (cut) {
                break;
            }
        }
        if (view.stopped()) {
            break;
        }
    }
    if (!seen_scan) {
        return false;
    }
    // The quick check: the walk reached the end-of-image marker, and a file coded in one
    // scan with restart intervals holds as many restart markers as its MCUs call for.
    bool restarts_ok = walk.restart_interval == 0 || walk.scans != 1 || walk.mcus == 0 ||
                       walk.restarts == (walk.mcus - 1) / walk.restart_interval;
    if (ended && restarts_ok) {
        out.size = pos;
        return true;
    }
    // A suspect: decode it, and look for its second piece when it was stored in two.
    if (!view.stopped()) {
        jpeg_repair_s repair = sc_jpeg_repair(view);
        // A repair that ends beyond what the view may hand out is ignored.
        if (repair.kind != jpeg_repair_s::kind_e::none && repair.size <= view.limit()) {
            out.size = repair.size;
            if (repair.kind == jpeg_repair_s::kind_e::split) {
                out.first_size = repair.first_size;
                out.second_at = repair.second_at;
            }
            return true;
        }
    }
    // Cut short or damaged: keep what is there when the image data began.
    out.size = ended ? pos : sc_partial_end(view, jpeg_soi_bytes, std::min(pos, view.limit()));
    // Still accepted, because a scan was seen.
    return true;
}

// PNG chunks.
constexpr uint64_t png_signature_bytes = 8;
constexpr uint32_t png_ihdr_length = 13;
constexpr uint32_t png_max_chunk = 0x7FFFFFFF;
constexpr uint64_t png_chunk_overhead = 12;  // length, type, CRC

// Each of the four type bytes must be an ASCII letter; this rejects most random bytes that happen
// to follow a chunk.
bool png_chunk_type_ok(const uint8_t* t) {
    for (int i = 0; i < 4; ++i) {
        if (!std::isalpha(t[i])) {
            return false;
        }
    }
    return true;
}

bool png_probe(const uint8_t* p, size_t n) {
    // The signature, then IHDR's length of 13 and its type, which must be the first chunk.
    return n >= 16 && std::memcmp(p, "\x89PNG\r\n\x1a\n", 8) == 0 &&
           be32(p + 8) == png_ihdr_length && std::memcmp(p + 12, "IHDR", 4) == 0;
}

bool png_carve(carve_view_c& view, carve_result_s& out) {
    uint8_t head[16];
    if (!view.read(0, head, sizeof head) || !png_probe(head, sizeof head)) {
        return false;
    }
    uint64_t pos = png_signature_bytes;
    for (;;) {
        uint8_t chunk[8];
        // Lengths above 2^31 - 1 are not valid PNG chunk lengths.
        if (!view.read(pos, chunk, sizeof chunk) || !png_chunk_type_ok(chunk + 4) ||
            be32(chunk) > png_max_chunk) {
            break;
        }
        // Chunks are skipped by length, and the CRC is not checked. Example: after the signature,
        // IHDR moves pos from 8 to 8 + 12 + 13 = 33.
        pos += png_chunk_overhead + be32(chunk);
        if (std::memcmp(chunk + 4, "IEND", 4) == 0) {
            // An IEND that ends past the limit is treated like a cut-short file.
            if (pos > view.limit()) {
                break;
            }
            out.size = pos;
            return true;
        }
    }
    out.size = sc_partial_end(view, png_signature_bytes, std::min(pos, view.limit()));
    // A partial file counts only when it reaches past the signature and a whole IHDR chunk, that
    // is 33 bytes.
    return out.size > png_signature_bytes + png_chunk_overhead + png_ihdr_length;
}

// GIF blocks.
constexpr uint64_t gif_screen_descriptor_end = 13;
constexpr uint8_t gif_color_table_flag = 0x80;
constexpr uint8_t gif_extension = 0x21;
constexpr uint8_t gif_image = 0x2C;
constexpr uint8_t gif_trailer = 0x3B;
constexpr uint64_t gif_image_descriptor_bytes = 10;

uint64_t gif_color_table_bytes(uint8_t flags) {
    // The table holds 2^(n+1) RGB entries, n being the low three bits. Example: flags 0x87 give 3
    // << 8 = 768 bytes.
    return (flags & gif_color_table_flag) ? 3ull << ((flags & 7) + 1) : 0;
}

bool gif_probe(const uint8_t* p, size_t n) {
    // The logical screen's width and height must both be non-zero.
    return n >= 13 && (std::memcmp(p, "GIF87a", 6) == 0 || std::memcmp(p, "GIF89a", 6) == 0) &&
           le16(p + 6) != 0 && le16(p + 8) != 0;
}

// Skips a chain of data sub-blocks; false when it runs off the view.
bool gif_skip_sub_blocks(carve_view_c& view, uint64_t& pos) {
    // Only the length bytes are read, so data past the view's end is noticed only at the next
    // read.
    for (;;) {
        uint8_t length = 0;
        if (!view.read(pos, &length, 1)) {
            return false;
        }
        pos += 1 + length;
        if (length == 0) {
            return true;
        }
    }
}

bool gif_carve(carve_view_c& view, carve_result_s& out) {
    uint8_t head[13];
    if (!view.read(0, head, sizeof head) || !gif_probe(head, sizeof head)) {
        return false;
    }
    // Blocks start after the 13-byte header and the global colour table, whose size comes from the
    // packed byte at offset 10.
    uint64_t pos = gif_screen_descriptor_end + gif_color_table_bytes(head[10]);
    bool seen_image = false;
    for (;;) {
        uint8_t kind = 0;
        if (!view.read(pos, &kind, 1) || view.stopped()) {
            break;
        }
        if (kind == gif_trailer) {
            out.size = pos + 1;
            // A trailer before any image is refused.
            return seen_image;
        }
        if (kind == gif_extension) {
            // The introducer and its label, then the extension's sub-blocks.
            pos += 2;
        } else if (kind == gif_image) {
            uint8_t descriptor[gif_image_descriptor_bytes];
            if (!view.read(pos, descriptor, sizeof descriptor)) {
                break;
            }
            // The 10-byte descriptor, its local colour table, and the one-byte minimum code size,
            // then the image data as sub-blocks.
            pos += gif_image_descriptor_bytes + gif_color_table_bytes(descriptor[9]) + 1;
            seen_image = true;
        } else {
            break;
        }
        if (!gif_skip_sub_blocks(view, pos)) {
            break;
        }
    }
    if (!seen_image) {
        return false;
    }
    // No trailer was reached, so the file is cut at the first other file's start after the header.
    out.size = sc_partial_end(view, gif_screen_descriptor_end, std::min(pos, view.limit()));
    return true;
}

// BMP file and info headers.
constexpr size_t bmp_file_size_at = 2;
constexpr size_t bmp_pixels_at = 10;
constexpr size_t bmp_info_size_at = 14;
constexpr size_t bmp_core_width_at = 18;  // 16-bit fields of the old 12-byte header
constexpr size_t bmp_core_height_at = 20;
constexpr size_t bmp_core_planes_at = 22;
constexpr size_t bmp_core_bits_at = 24;
constexpr size_t bmp_width_at = 18;  // 32-bit fields of the 40-byte and later headers
constexpr size_t bmp_height_at = 22;
constexpr size_t bmp_planes_at = 26;
constexpr size_t bmp_bits_at = 28;
constexpr size_t bmp_compression_at = 30;
constexpr size_t bmp_probe_bytes = 54;
constexpr uint32_t bmp_rgb = 0;
constexpr uint32_t bmp_bitfields = 3;

bool bmp_check(const uint8_t* p, size_t n, uint64_t& size) {
    if (n < bmp_probe_bytes || p[0] != 'B' || p[1] != 'M') {
        return false;
    }
    uint32_t file_size = le32(p + bmp_file_size_at);
    uint32_t pixels = le32(p + bmp_pixels_at);
    uint32_t info = le32(p + bmp_info_size_at);
    int64_t width = 0;
    int64_t height = 0;
    uint16_t planes = 0;
    uint16_t bits = 0;
    uint32_t compression = bmp_rgb;
    // The 12-byte core header has 16-bit unsigned fields. The other accepted sizes share the
    // 32-bit layout.
    if (info == 12) {
        width = le16(p + bmp_core_width_at);
        height = le16(p + bmp_core_height_at);
        planes = le16(p + bmp_core_planes_at);
        bits = le16(p + bmp_core_bits_at);
    } else if (info == 40 || info == 52 || info == 56 || info == 64 || info == 108 || info == 124) {
        // Width and height are signed; a negative height marks a top-down image.
        width = static_cast<int32_t>(le32(p + bmp_width_at));
        height = static_cast<int32_t>(le32(p + bmp_height_at));
        planes = le16(p + bmp_planes_at);
        bits = le16(p + bmp_bits_at);
        compression = le32(p + bmp_compression_at);
    } else {
        return false;
    }
    bool bits_ok = bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16 || bits == 24 ||
                   bits == 32 || bits == 64;
    if (planes != 1 || !bits_ok || width <= 0 || height == 0 || compression > 13 ||
        pixels < 14 + info || pixels >= file_size) {
        return false;
    }
    if (compression == bmp_rgb || compression == bmp_bitfields) {
        // Rows are padded to whole 4-byte words. Example: width 3 at 24 bits is 72 bits, so (72 +
        // 31) / 32 = 3 words, or 12 bytes.
        uint64_t row = ((static_cast<uint64_t>(width) * bits + 31) / 32) * 4;
        uint64_t rows = static_cast<uint64_t>(height < 0 ? -height : height);
        uint64_t needed = pixels + row * rows;
        // Writers pad the pixel array by a few bytes at most.
        if (needed > file_size || file_size - needed > 4096) {
            return false;
        }
    }
    size = file_size;
    return true;
}

bool bmp_probe(const uint8_t* p, size_t n) {
    uint64_t size = 0;
    return bmp_check(p, n, size);
}

bool bmp_carve(carve_view_c& view, carve_result_s& out) {
    uint8_t head[bmp_probe_bytes];
    uint64_t size = 0;
    if (!view.read(0, head, sizeof head) || !bmp_check(head, sizeof head, size)) {
        return false;
    }
    // The size comes from the header alone, clamped to the view's limit.
    out.size = std::min(size, view.limit());
    return true;
}

// TIFF image file directories.
constexpr size_t tiff_first_ifd_at = 4;
constexpr uint64_t tiff_header_bytes = 8;
constexpr uint64_t tiff_entry_bytes = 12;
constexpr uint16_t tiff_max_entries = 4096;
constexpr size_t tiff_max_ifds = 512;
constexpr uint32_t tiff_max_array = 1u << 20;
constexpr uint16_t tag_strip_offsets = 273;
constexpr uint16_t tag_strip_counts = 279;
constexpr uint16_t tag_tile_offsets = 324;
constexpr uint16_t tag_tile_counts = 325;
constexpr uint16_t tag_sub_ifds = 330;
constexpr uint16_t tag_jpeg_offset = 513;
constexpr uint16_t tag_jpeg_length = 514;
constexpr uint16_t tag_exif_ifd = 34665;
constexpr uint16_t tag_gps_ifd = 34853;
constexpr uint16_t type_short = 3;
constexpr uint16_t type_long = 4;
constexpr uint16_t type_ifd = 13;

uint32_t tiff_type_width(uint16_t type) {
    // Byte widths by field type. Any type the table does not cover gives 0.
    static const uint8_t widths[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
    return type < sizeof widths ? widths[type] : 0;
}

bool tiff_probe(const uint8_t* p, size_t n) {
    if (n < tiff_header_bytes) {
        return false;
    }
    bool little = p[0] == 'I';
    // An 'I' first byte means little-endian; anything else is read as big-endian.
    uint32_t first = little ? le32(p + tiff_first_ifd_at) : be32(p + tiff_first_ifd_at);
    // The first directory must lie past the header at an even offset.
    return first >= tiff_header_bytes && (first & 1) == 0;
}

struct tiff_walk_s {
    carve_view_c& view;
    bool little;
    // The furthest byte any directory, value or data block reaches so far; it becomes the file's
    // size.
    uint64_t end = tiff_header_bytes;
    uint16_t u16(const uint8_t* p) const { return little ? le16(p) : be16(p); }
    uint32_t u32(const uint8_t* p) const { return little ? le32(p) : be32(p); }

    // Values of an entry as 32-bit numbers (SHORT or LONG arrays).
    bool values(const uint8_t* entry, std::vector<uint32_t>& out) {
        uint16_t type = u16(entry + 2);
        uint32_t count = u32(entry + 4);
        uint32_t width = tiff_type_width(type);
        // Only SHORT, LONG and IFD arrays are decoded, and the count cap bounds the allocation.
        if ((type != type_short && type != type_long && type != type_ifd) ||
            count > tiff_max_array) {
            return false;
        }
        out.clear();
        if (count == 0) {
            return true;  // an empty array: nothing to read, not even in the entry
        }
        std::vector<uint8_t> raw(static_cast<size_t>(count) * width);
        // Values of up to four bytes sit in the entry's own value field.
        if (raw.size() <= 4) {
            std::memcpy(raw.data(), entry + 8, raw.size());
        } else if (!view.read(u32(entry + 8), raw.data(), raw.size())) {
            return false;
        }
        out.resize(count);
        for (uint32_t i = 0; i < count; ++i) {
            // SHORT entries are 2 bytes wide; LONG and IFD entries are 4.
            out[i] = width == 2 ? u16(raw.data() + i * 2) : u32(raw.data() + i * 4);
        }
        return true;
    }
};

bool tiff_carve(carve_view_c& view, carve_result_s& out) {
    uint8_t head[tiff_header_bytes + 4];
    if (!view.read(0, head, sizeof head) || !tiff_probe(head, sizeof head)) {
        return false;
    }
    tiff_walk_s walk{view, head[0] == 'I'};
    // A stack of directory offsets, visited depth-first. `visited` stops loops, and tiff_max_ifds
    // bounds the work.
    std::vector<uint32_t> pending{walk.u32(head + tiff_first_ifd_at)};
    std::set<uint32_t> visited;
    size_t ifds = 0;
    while (!pending.empty() && ifds < tiff_max_ifds && !view.stopped()) {
        uint32_t ifd = pending.back();
        pending.pop_back();
        if (ifd < tiff_header_bytes || !visited.insert(ifd).second) {
            continue;
        }
        uint8_t count_bytes[2];
        if (!view.read(ifd, count_bytes, 2)) {
            // An unreadable first directory refuses the file; a later one is skipped.
            if (ifds == 0) {
                return false;
            }
            continue;
        }
        uint16_t count = walk.u16(count_bytes);
        if (count == 0 || count > tiff_max_entries) {
            if (ifds == 0) {
                return false;
            }
            continue;
        }
        // The entries, followed by the 4-byte offset of the next directory.
        std::vector<uint8_t> entries(count * tiff_entry_bytes + 4);
        if (!view.read(ifd + 2, entries.data(), entries.size())) {
            if (ifds == 0) {
                return false;
            }
            continue;
        }
        ++ifds;
        // The directory itself counts toward the file's end.
        walk.end = std::max<uint64_t>(walk.end, ifd + 2 + entries.size());
        std::vector<uint32_t> offsets, counts, tile_offsets, tile_counts;
        uint64_t jpeg_offset = 0;
        uint64_t jpeg_length = 0;
        for (uint16_t i = 0; i < count; ++i) {
            const uint8_t* e = entries.data() + i * tiff_entry_bytes;
            uint16_t tag = walk.u16(e);
            uint16_t type = walk.u16(e + 2);
            uint32_t width = tiff_type_width(type);
            if (width == 0) {
                // An unknown type in the very first entry refuses the file; later ones are
                // skipped.
                if (ifds == 1 && i == 0) {
                    return false;
                }
                continue;
            }
            uint64_t bytes = static_cast<uint64_t>(walk.u32(e + 4)) * width;
            if (bytes > 4) {
                // Values wider than four bytes are stored at the offset in the entry and extend
                // the end.
                walk.end = std::max<uint64_t>(walk.end, walk.u32(e + 8) + bytes);
            }
            std::vector<uint32_t> list;
            switch (tag) {
                case tag_strip_offsets:
                    walk.values(e, offsets);
                    break;
                case tag_strip_counts:
                    walk.values(e, counts);
                    break;
                case tag_tile_offsets:
                    walk.values(e, tile_offsets);
                    break;
                case tag_tile_counts:
                    walk.values(e, tile_counts);
                    break;
                case tag_jpeg_offset:
                    jpeg_offset = walk.u32(e + 8);
                    break;
                case tag_jpeg_length:
                    jpeg_length = walk.u32(e + 8);
                    break;
                case tag_sub_ifds:
                case tag_exif_ifd:
                case tag_gps_ifd:
                    // Sub-directory, Exif and GPS pointers queue further directories.
                    if (walk.values(e, list)) {
                        pending.insert(pending.end(), list.begin(), list.end());
                    }
                    break;
                default:
                    break;
            }
        }
        // Offsets and counts are paired by index. Extra entries in the longer list are ignored.
        for (size_t k = 0; k < std::min(offsets.size(), counts.size()); ++k) {
            walk.end = std::max<uint64_t>(walk.end, uint64_t{offsets[k]} + counts[k]);
        }
        for (size_t k = 0; k < std::min(tile_offsets.size(), tile_counts.size()); ++k) {
            walk.end = std::max<uint64_t>(walk.end, uint64_t{tile_offsets[k]} + tile_counts[k]);
        }
        // A JPEG stream inside the file extends the end when both its offset and its length are
        // set.
        if (jpeg_offset && jpeg_length) {
            walk.end = std::max(walk.end, jpeg_offset + jpeg_length);
        }
        // Directories chain through the offset after their entries; 0 ends the chain.
        uint32_t next = walk.u32(entries.data() + count * tiff_entry_bytes);
        if (next) {
            pending.push_back(next);
        }
    }
    if (ifds == 0) {
        return false;
    }
    out.size = std::min(walk.end, view.limit());
    // 'C' 'R' right after the header gives the file the cr2 extension.
    if (head[8] == 'C' && head[9] == 'R') {
        out.extension = "cr2";
    }
    return true;
}

// Netpbm: "P4", "P5" or "P6", then width, height and (but for P4) the largest value in
// ASCII, then one whitespace byte and the raster.
constexpr size_t pnm_header_max = 512;

bool pnm_header(const uint8_t* p, size_t n, uint64_t& size, char& kind) {
    // The magic must be P4, P5 or P6 followed by whitespace.
    if (n < 8 || p[0] != 'P' || p[1] < '4' || p[1] > '6' || !std::isspace(p[2])) {
        return false;
    }
    kind = static_cast<char>(p[1]);
    // P4 has no largest-value field.
    int fields_wanted = kind == '4' ? 2 : 3;
    uint64_t fields[3] = {0, 0, 0};
    size_t i = 2;
    for (int f = 0; f < fields_wanted; ++f) {
        for (;;) {  // whitespace and comments
            while (i < n && std::isspace(p[i])) {
                ++i;
            }
            if (i < n && p[i] == '#') {
                while (i < n && p[i] != '\n') {
                    ++i;
                }
                continue;
            }
            break;
        }
        size_t digits = 0;
        // At most nine digits per field keep every field below 10^9, so the raster size below fits
        // in 64 bits.
        while (i < n && std::isdigit(p[i]) && digits < 9) {
            fields[f] = fields[f] * 10 + static_cast<uint64_t>(p[i] - '0');
            ++i;
            ++digits;
        }
        // Each field must be non-zero and be followed by whitespace within the bytes read.
        if (digits == 0 || i >= n || !std::isspace(p[i]) || fields[f] == 0) {
            return false;
        }
    }
    ++i;  // the single whitespace byte before the raster
    uint64_t width = fields[0];
    uint64_t height = fields[1];
    uint64_t max_value = fields[2];
    if (kind != '4' && max_value > 65535) {
        return false;
    }
    // Largest values above 255 take two bytes per sample. Example: a P6 of 640x480 with 255 needs
    // 921600 raster bytes.
    uint64_t sample = max_value > 255 ? 2 : 1;
    uint64_t raster = kind == '4'   ? (width + 7) / 8 * height
                      : kind == '5' ? width * height * sample
                                    : width * height * sample * 3;
    size = i + raster;
    return true;
}

bool pnm_probe(const uint8_t* p, size_t n) {
    uint64_t size = 0;
    char kind = 0;
    return pnm_header(p, n, size, kind);
}

bool pnm_carve(carve_view_c& view, carve_result_s& out) {
    size_t got = 0;
    // The header must fit in the first 512 bytes of the candidate.
    const uint8_t* p = view.span(0, pnm_header_max, got);
    uint64_t size = 0;
    char kind = 0;
    if (!p || !pnm_header(p, got, size, kind)) {
        return false;
    }
    out.size = std::min(size, view.limit());
    // The extension follows the magic digit: P4, P5 or P6.
    out.extension = kind == '4' ? "pbm" : kind == '5' ? "pgm" : "ppm";
    return true;
}

}  // namespace

const format_reader_s jpeg_reader = {"jpg", jpeg_probe, jpeg_carve};
const format_reader_s png_reader = {"png", png_probe, png_carve};
const format_reader_s gif_reader = {"gif", gif_probe, gif_carve};
const format_reader_s bmp_reader = {"bmp", bmp_probe, bmp_carve};
const format_reader_s tiff_reader = {"tif", tiff_probe, tiff_carve};
const format_reader_s pnm_reader = {"pnm", pnm_probe, pnm_carve};

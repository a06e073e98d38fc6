// Structure reader for GIMP's XCF: a tree of headers linked by pointers, then the pixel tiles.
// The file ends with whatever lies furthest: a header, or the last tile, whose length only its
// decoding tells (tiles carry no length of their own).
#include <zlib.h>

#include <cctype>
#include <cstring>
#include <vector>

#include "libs/sigscan/byte_order.h"
#include "libs/sigscan/format_readers.h"

using namespace sc_bytes;

namespace {

constexpr size_t xcf_version_at = 9;
constexpr uint64_t xcf_magic_bytes = 14;
constexpr uint64_t xcf_canvas_bytes = 12;  // width, height, colour mode
constexpr uint32_t xcf_precision_version = 4;
constexpr uint32_t xcf_wide_pointer_version = 11;
constexpr uint32_t xcf_max_side = 524288;
constexpr size_t xcf_max_list = 1u << 20;
constexpr size_t xcf_max_properties = 100000;
constexpr size_t xcf_max_drawables = 100000;
constexpr uint32_t xcf_prop_end = 0;
constexpr uint32_t xcf_prop_colormap = 1;
constexpr uint32_t xcf_prop_compression = 17;
constexpr uint32_t xcf_max_colors = 256;
constexpr uint8_t xcf_compress_none = 0;
constexpr uint8_t xcf_compress_rle = 1;
constexpr uint8_t xcf_compress_zlib = 2;
constexpr uint32_t xcf_tile_side = 64;
constexpr uint32_t xcf_max_bpp = 16;  // RGBA in 32-bit floats
// Levels after the first are empty stand-ins: width, height and a zero that the writer keeps
// 32 bits wide even in files with 64-bit pointers.
constexpr uint64_t xcf_dummy_level_bytes = 12;
// Run-length opcodes.
constexpr uint8_t rle_long_same = 127;
constexpr uint8_t rle_long_different = 128;
constexpr size_t rle_feed_bytes = 64 * 1024;
constexpr size_t zlib_feed_bytes = 64 * 1024;

struct xcf_tile_s {
    uint64_t at = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t bpp = 0;
};

struct xcf_walk_s {
    carve_view_c& view;
    bool wide = false;
    uint8_t compression = xcf_compress_none;
    uint64_t end = 0;       // furthest byte of any header read
    xcf_tile_s furthest{};  // the tile that starts furthest into the file
    bool tiles_known = true;
    bool ok = true;
    size_t drawables = 0;

    uint32_t u32(uint64_t at) {
        uint8_t b[4];
        if (!view.read(at, b, 4)) {
            ok = false;
            return 0;
        }
        end = std::max(end, at + 4);
        return be32(b);
    }
    uint64_t pointer(uint64_t at) {
        if (!wide) {
            return u32(at);
        }
        uint8_t b[8];
        if (!view.read(at, b, 8)) {
            ok = false;
            return 0;
        }
        end = std::max(end, at + 8);
        return be64(b);
    }
    uint64_t pointer_bytes() const { return wide ? 8 : 4; }
    // A zero-terminated pointer list at `at`; returns the offset after it.
    uint64_t pointers(uint64_t at, std::vector<uint64_t>& out) {
        for (size_t i = 0; ok && i < xcf_max_list; ++i, at += pointer_bytes()) {
            uint64_t p = pointer(at);
            if (p == 0) {
                return at + pointer_bytes();
            }
            if (p < xcf_magic_bytes || p >= view.limit()) {
                break;
            }
            out.push_back(p);
        }
        ok = false;
        return at;
    }
    // Properties up to the end marker; returns the offset after it. The image's list also
    // gives the tiles' compression.
    uint64_t properties(uint64_t at, bool image) {
        for (size_t i = 0; ok && i < xcf_max_properties; ++i) {
            uint32_t type = u32(at);
            uint64_t length = u32(at + 4);
            at += 8;
            if (!ok || length > view.limit()) {
                break;
            }
            if (type == xcf_prop_end) {
                return at;
            }
            if (image && type == xcf_prop_colormap) {
                // Some old writers stored n + 4 as its length; the payload is 3n + 4 bytes.
                uint32_t colors = u32(at);
                if (colors > xcf_max_colors) {
                    break;
                }
                length = 4 + 3 * uint64_t{colors};
            } else if (image && type == xcf_prop_compression && length >= 1) {
                uint8_t kind = 0;
                if (!view.read(at, &kind, 1)) {
                    break;
                }
                compression = kind;
            }
            at += length;
            end = std::max(end, at);
        }
        ok = false;
        return at;
    }
    void level(uint64_t at, uint32_t bpp, bool first) {
        uint32_t width = u32(at);
        uint32_t height = u32(at + 4);
        if (!first) {
            u32(at + 8);
            end = std::max(end, at + xcf_dummy_level_bytes);
            return;
        }
        std::vector<uint64_t> tiles;
        pointers(at + 8, tiles);
        uint64_t columns = (uint64_t{width} + xcf_tile_side - 1) / xcf_tile_side;
        uint64_t rows = (uint64_t{height} + xcf_tile_side - 1) / xcf_tile_side;
        bool shaped = ok && width > 0 && height > 0 && tiles.size() == columns * rows;
        for (size_t k = 0; k < tiles.size(); ++k) {
            if (tiles[k] < furthest.at) {
                continue;
            }
            furthest.at = tiles[k];
            if (!shaped) {
                tiles_known = false;
                continue;
            }
            tiles_known = true;
            uint64_t column = k % columns;
            uint64_t row = k / columns;
            furthest.width =
                column + 1 < columns ? xcf_tile_side : width - static_cast<uint32_t>(column * 64);
            furthest.height =
                row + 1 < rows ? xcf_tile_side : height - static_cast<uint32_t>(row * 64);
            furthest.bpp = bpp;
        }
    }
    void hierarchy(uint64_t at) {
        u32(at);
        u32(at + 4);
        uint32_t bpp = u32(at + 8);
        if (bpp == 0 || bpp > xcf_max_bpp) {
            ok = false;
            return;
        }
        std::vector<uint64_t> levels;
        pointers(at + 12, levels);
        for (size_t i = 0; ok && i < levels.size(); ++i) {
            level(levels[i], bpp, i == 0);
        }
    }
    // A layer (width, height, type, name, ...) or a channel (width, height, name, ...).
    void drawable(uint64_t at, bool layer) {
        if (++drawables > xcf_max_drawables) {
            ok = false;
            return;
        }
        uint64_t name_at = at + (layer ? 12 : 8);
        uint32_t name_length = u32(name_at);
        if (!ok || name_length > view.limit()) {
            ok = false;
            return;
        }
        uint64_t after = properties(name_at + 4 + name_length, false);
        uint64_t hierarchy_at = pointer(after);
        uint64_t mask_at = layer ? pointer(after + pointer_bytes()) : 0;
        if (ok && hierarchy_at) {
            hierarchy(hierarchy_at);
        }
        if (ok && mask_at) {
            drawable(mask_at, false);
        }
    }
};

// Reads a tile's bytes one at a time through the view.
struct xcf_cursor_s {
    carve_view_c& view;
    uint64_t pos;
    const uint8_t* p = nullptr;
    size_t left = 0;
    bool next(uint8_t& byte) {
        if (left == 0) {
            p = view.span(pos, rle_feed_bytes, left);
            if (left == 0) {
                return false;
            }
        }
        byte = *p++;
        --left;
        ++pos;
        return true;
    }
};

// End of a run-length coded tile: one stream per byte of the pixel, each of width * height
// bytes, no operation running across two streams. 0 when the data is not such a tile.
uint64_t xcf_rle_end(carve_view_c& view, const xcf_tile_s& tile) {
    const uint64_t pixels = uint64_t{tile.width} * tile.height;
    xcf_cursor_s in{view, tile.at};
    for (uint32_t stream = 0; stream < tile.bpp; ++stream) {
        uint64_t made = 0;
        while (made < pixels) {
            uint8_t op = 0;
            uint8_t b1 = 0;
            uint8_t b2 = 0;
            uint64_t count = 0;
            bool copy = false;
            if (!in.next(op)) {
                return 0;
            }
            if (op < rle_long_same) {
                count = uint64_t{op} + 1;
            } else if (op == rle_long_same || op == rle_long_different) {
                if (!in.next(b1) || !in.next(b2)) {
                    return 0;
                }
                count = uint64_t{b1} << 8 | b2;
                copy = op == rle_long_different;
            } else {
                count = 256 - uint64_t{op};
                copy = true;
            }
            if (count == 0 || made + count > pixels) {
                return 0;
            }
            // A run of one value carries one byte; a run of different values all of them.
            for (uint64_t i = 0, n = copy ? count : 1; i < n; ++i) {
                uint8_t ignored = 0;
                if (!in.next(ignored)) {
                    return 0;
                }
            }
            made += count;
        }
    }
    return in.pos;
}

// End of a zlib-compressed tile: one complete zlib stream of width * height * bpp bytes.
uint64_t xcf_zlib_end(carve_view_c& view, const xcf_tile_s& tile) {
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) {
        return 0;
    }
    const uint64_t raw = uint64_t{tile.width} * tile.height * tile.bpp;
    std::vector<uint8_t> sink(static_cast<size_t>(raw) + 1);
    stream.next_out = sink.data();
    stream.avail_out = static_cast<uInt>(sink.size());
    uint64_t pos = tile.at;
    int status = Z_OK;
    while (status == Z_OK) {
        size_t got = 0;
        const uint8_t* p = view.span(pos, zlib_feed_bytes, got);
        if (got == 0) {
            break;
        }
        stream.next_in = const_cast<Bytef*>(p);
        stream.avail_in = static_cast<uInt>(got);
        status = inflate(&stream, Z_NO_FLUSH);
        pos += got - stream.avail_in;
        if (status == Z_BUF_ERROR || (status == Z_OK && stream.avail_out == 0)) {
            status = Z_DATA_ERROR;  // more pixels than the tile holds
        }
    }
    bool whole = status == Z_STREAM_END && stream.total_out == raw;
    inflateEnd(&stream);
    return whole ? pos : 0;
}

// Where the tile's data ends; 0 when it cannot be told.
uint64_t xcf_tile_end(carve_view_c& view, const xcf_tile_s& tile, uint8_t compression) {
    if (tile.width == 0 || tile.height == 0 || tile.width > xcf_tile_side ||
        tile.height > xcf_tile_side) {
        return 0;
    }
    switch (compression) {
        case xcf_compress_none: {
            uint64_t end = tile.at + uint64_t{tile.width} * tile.height * tile.bpp;
            return end <= view.limit() ? end : 0;
        }
        case xcf_compress_rle:
            return xcf_rle_end(view, tile);
        case xcf_compress_zlib:
            return xcf_zlib_end(view, tile);
        default:
            return 0;
    }
}

bool xcf_probe(const uint8_t* p, size_t n) {
    return n >= xcf_magic_bytes && std::memcmp(p, "gimp xcf ", 9) == 0 &&
           p[xcf_magic_bytes - 1] == 0;
}

bool xcf_carve(carve_view_c& view, carve_result_s& out) {
    uint8_t head[xcf_magic_bytes + xcf_canvas_bytes];
    if (!view.read(0, head, sizeof head) || !xcf_probe(head, sizeof head)) {
        return false;
    }
    uint32_t version = 0;
    if (head[xcf_version_at] == 'v') {
        for (size_t i = xcf_version_at + 1; i < xcf_magic_bytes - 1; ++i) {
            if (!std::isdigit(head[i])) {
                return false;
            }
            version = version * 10 + static_cast<uint32_t>(head[i] - '0');
        }
    } else if (std::memcmp(head + xcf_version_at, "file", 4) != 0) {
        return false;
    }
    uint32_t width = be32(head + xcf_magic_bytes);
    uint32_t height = be32(head + xcf_magic_bytes + 4);
    uint32_t base_type = be32(head + xcf_magic_bytes + 8);
    if (width == 0 || height == 0 || width > xcf_max_side || height > xcf_max_side ||
        base_type > 2) {
        return false;
    }
    xcf_walk_s walk{view};
    walk.wide = version >= xcf_wide_pointer_version;
    uint64_t at = xcf_magic_bytes + xcf_canvas_bytes + (version >= xcf_precision_version ? 4 : 0);
    at = walk.properties(at, true);
    std::vector<uint64_t> layers, channels;
    at = walk.pointers(at, layers);
    walk.pointers(at, channels);
    for (uint64_t layer : layers) {
        if (walk.ok && !view.stopped()) {
            walk.drawable(layer, true);
        }
    }
    for (uint64_t channel : channels) {
        if (walk.ok && !view.stopped()) {
            walk.drawable(channel, false);
        }
    }
    if (walk.end <= xcf_magic_bytes + xcf_canvas_bytes) {
        return false;
    }
    const xcf_tile_s& last = walk.furthest;
    if (walk.ok && last.at < walk.end) {
        out.size = std::min(walk.end, view.limit());  // the tiles lie before some header
        return true;
    }
    uint64_t tile_end =
        walk.ok && walk.tiles_known ? xcf_tile_end(view, last, walk.compression) : 0;
    if (tile_end != 0) {
        out.size = std::min(tile_end, view.limit());
        return true;
    }
    // A structure that cannot be followed to its end: up to where the next file starts.
    out.size = sc_partial_end(view, std::max(walk.end, last.at) + 1, view.limit());
    return true;
}

}  // namespace

const format_reader_s xcf_reader = {"xcf", xcf_probe, xcf_carve};

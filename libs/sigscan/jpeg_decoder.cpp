/*
 * Checks whether a byte stream is a well-formed Huffman-coded JPEG (baseline, extended sequential
 * or progressive) by walking its headers and entropy-coded data without producing pixels.
 * jpeg_source_c maps decoder positions onto a carve view: positions before the first piece's end
 * are read in place or from a cache, and later ones are shifted to second_at. jpeg_decoder_c reads
 * the headers up to the first scan, then decode_to_end walks MCUs, restart markers and later scans
 * until EOI. Along the way it can record checkpoints, the decoder state at sector boundaries,
 * which restore() returns to in trial mode, undoing coefficient-map changes. decode_until then
 * runs a trial up to a position and puts back the tables and scan it changed.
 */
#include "libs/sigscan/jpeg_decoder.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>

#include "libs/sigscan/carve_view.h"
#include "libs/sigscan/format_reader.h"

namespace {

// Markers.
constexpr uint8_t marker_prefix = 0xFF;
constexpr uint8_t marker_soi = 0xD8;
constexpr uint8_t marker_eoi = 0xD9;
constexpr uint8_t marker_sos = 0xDA;
constexpr uint8_t marker_dqt = 0xDB;
constexpr uint8_t marker_dri = 0xDD;
constexpr uint8_t marker_dht = 0xC4;
constexpr uint8_t marker_sof0 = 0xC0;  // baseline
constexpr uint8_t marker_sof1 = 0xC1;  // extended sequential
constexpr uint8_t marker_sof2 = 0xC2;  // progressive
constexpr uint8_t marker_rst0 = 0xD0;
constexpr uint8_t marker_app0 = 0xE0;
constexpr uint8_t marker_app15 = 0xEF;
constexpr uint8_t marker_com = 0xFE;

// Largest span refill asks the view for at a time; a span in the first piece is also clipped to
// that piece's end.
constexpr size_t source_chunk_bytes = 64 * 1024;
// The first piece is cached only when at most this many bytes of it remain (1 MiB).
constexpr size_t max_first_piece_cache = 1u << 20;
// Huffman codes of up to this many bits are resolved by a single lookup in a table indexed by the
// next 9 bits.
constexpr int fast_bits = 9;
constexpr size_t max_components = 4;
// Limit on the sum of h*v over the components of an interleaved scan, checked in read_scan.
constexpr uint32_t max_blocks_per_mcu = 10;
constexpr int coefficients = 64;
// At most this many checkpoints at sectors whose bytes are all equal are kept per scan.
constexpr size_t max_constant_starts = 2;
// A progressive image keeps a 64-bit map per block: larger ones (over 170 megapixels) are left.
constexpr uint64_t max_progressive_blocks = 1u << 22;
// Largest successive-approximation bit position a progressive scan header may give.
constexpr int max_approximation = 13;
// Bytes compared before a whole sector is read in constant_sector.
constexpr size_t constant_probe_bytes = 16;

// Every code from 0xC0 to 0xCF starts a frame except DHT and the two other codes in that range
// that are excluded here.
bool is_frame_marker(uint8_t m) {
    return m >= 0xC0 && m <= 0xCF && m != marker_dht && m != 0xC8 && m != 0xCC;
}

// A marker that may stand between two scans or before the end of the image.
bool may_follow_scan(uint8_t m) {
    return m == marker_eoi || m == marker_sos || m == marker_dht || m == marker_dqt ||
           m == marker_dri || m == marker_com || (m >= marker_app0 && m <= marker_app15);
}

// The n lowest bits set (n from 0 to 64).
uint64_t low_bits(int n) {
    // For example, n = 3 gives 0b111. The n >= 64 case is separate because shifting a 64-bit value
    // by 64 is undefined.
    return n >= 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1;
}

// Turns a size-bit magnitude into a signed difference: a value whose top bit is clear is negative.
// With size 3, value 2 gives 2 - 8 + 1 = -5 and value 5 stays 5. Callers pass only size >= 1.
int32_t extend(uint32_t value, int size) {
    return value < (1u << (size - 1)) ? static_cast<int32_t>(value) - (1 << size) + 1
                                      : static_cast<int32_t>(value);
}

}  // namespace

// Drops any buffered bytes so the next read refills under the new mapping. The first-piece cache
// is left as it was.
void jpeg_source_c::set_layout(const jpeg_layout_s& layout) {
    layout_ = layout;
    avail_ = 0;
}

// Reads the bytes from `from` to the end of the first piece into memory. This happens only when
// first_size is set (not UINT64_MAX), `from` lies inside it and at most 1 MiB remain. For example,
// first_size 5000 and from 1000 cache 4000 bytes. A failed read leaves the cache empty, so refill
// reads in place.
void jpeg_source_c::cache_first_piece(uint64_t from) {
    cache_.clear();
    if (layout_.first_size == UINT64_MAX || from >= layout_.first_size ||
        layout_.first_size - from > max_first_piece_cache) {
        return;
    }
    cache_.resize(static_cast<size_t>(layout_.first_size - from));
    if (!view_.read(from, cache_.data(), cache_.size())) {
        cache_.clear();
        return;
    }
    cache_from_ = from;
    avail_ = 0;
}

// Reads straight from the view at pos, not through the layout mapping. It is true only when the
// whole sector was read and every byte equals the first.
bool jpeg_source_c::constant_sector(uint64_t pos) {
    uint8_t sector[sc_sector_bytes];
    // Most sectors differ within their first bytes: only those that do not are read whole.
    bool constant =
        view_.read(pos, sector, constant_probe_bytes) &&
        std::all_of(sector, sector + constant_probe_bytes,
                    [&](uint8_t b) { return b == sector[0]; }) &&
        view_.read(pos, sector, sizeof sector) &&
        std::all_of(sector, sector + sizeof sector, [&](uint8_t b) { return b == sector[0]; });
    avail_ = 0;  // the view may have moved its window
    return constant;
}

// Only moves the position; the next read refills from the new place.
void jpeg_source_c::seek(uint64_t pos) {
    pos_ = pos;
    avail_ = 0;
}

// Positions before first_size map to themselves and come from the cache when it covers them,
// otherwise from a view span clipped to the first piece's end. Later positions are shifted: with
// first_size 1000 and second_at 5000, pos_ 1200 reads view offset 5200. When first_size is
// UINT64_MAX, every position maps to itself. The result is false when the view yields no bytes.
bool jpeg_source_c::refill() {
    uint64_t rel = pos_;
    uint64_t piece_left = UINT64_MAX;
    if (pos_ < layout_.first_size) {
        const uint64_t cache_end = cache_from_ + cache_.size();
        if (pos_ >= cache_from_ && pos_ < cache_end) {
            p_ = cache_.data() + (pos_ - cache_from_);
            avail_ = static_cast<size_t>(std::min(cache_end, layout_.first_size) - pos_);
            return true;
        }
        piece_left = layout_.first_size - pos_;
    } else {
        rel = layout_.second_at + (pos_ - layout_.first_size);
    }
    size_t got = 0;
    p_ = view_.span(rel, static_cast<size_t>(std::min<uint64_t>(source_chunk_bytes, piece_left)),
                    got);
    avail_ = got;
    return got > 0;
}

// Expects 0xFF and skips any fill 0xFF bytes after it. A following value of zero or below is
// rejected: a stuffed 0x00 is not a marker, and a negative value means the data ended.
bool jpeg_decoder_c::read_marker(uint8_t& marker) {
    if (in_.next() != marker_prefix) {
        return false;
    }
    int m = in_.next();
    while (m == marker_prefix) {  // fill bytes
        m = in_.next();
    }
    if (m <= 0) {
        return false;
    }
    marker = static_cast<uint8_t>(m);
    return true;
}

// The length counts its own two bytes, so values under 2 are invalid. For example, 0x00 0x10 gives
// 16, with 14 bytes of payload after it.
bool jpeg_decoder_c::read_segment_length(uint32_t& length) {
    int hi = in_.next();
    int lo = in_.next();
    if (hi < 0 || lo < 0) {
        return false;
    }
    length = static_cast<uint32_t>(hi << 8 | lo);
    return length >= 2;
}

// Succeeds only when at least one byte exists after the skipped span, so a segment that runs to
// the end of the data fails.
bool jpeg_decoder_c::skip(uint32_t bytes) {
    in_.seek(in_.pos() + bytes);
    return in_.peek() >= 0;
}

// Reads an SOF header: precision, height, width and component count, then three bytes per
// component. The length must match exactly, e.g. 17 for three components. A second frame is
// rejected because components_ is no longer empty. Each component's size is its sampling share of
// the image, rounded up to whole 8x8 blocks: width 100 with h_max 2 and h 1 gives 50 pixels and 7
// blocks across. A progressive frame also gets one zeroed 64-bit map per block, where bit k is set
// once coefficient k has become nonzero.
bool jpeg_decoder_c::read_frame(uint32_t length) {
    uint8_t head[6];
    for (uint8_t& b : head) {
        int c = in_.next();
        if (c < 0) {
            return false;
        }
        b = static_cast<uint8_t>(c);
    }
    precision_ = head[0];
    height_ = static_cast<uint32_t>(head[1] << 8 | head[2]);
    width_ = static_cast<uint32_t>(head[3] << 8 | head[4]);
    size_t count = head[5];
    if ((precision_ != 8 && precision_ != 12) || height_ == 0 || width_ == 0 || count == 0 ||
        count > max_components || length != 8 + 3 * count || !components_.empty()) {
        return false;
    }
    for (size_t i = 0; i < count; ++i) {
        int id = in_.next();
        int sampling = in_.next();
        int quant = in_.next();
        if (id < 0 || sampling < 0 || quant < 0) {
            return false;
        }
        component_s c;
        c.id = static_cast<uint8_t>(id);
        c.h = static_cast<uint8_t>(sampling >> 4);
        c.v = static_cast<uint8_t>(sampling & 15);
        if (c.h < 1 || c.h > 4 || c.v < 1 || c.v > 4) {
            return false;
        }
        components_.push_back(c);
        h_max_ = std::max(h_max_, c.h);
        v_max_ = std::max(v_max_, c.v);
    }
    // The total is over all components; for progressive frames it is checked against
    // max_progressive_blocks before the maps are allocated.
    uint64_t blocks = 0;
    for (component_s& c : components_) {
        uint64_t w = (uint64_t{width_} * c.h + h_max_ - 1) / h_max_;
        uint64_t h = (uint64_t{height_} * c.v + v_max_ - 1) / v_max_;
        c.blocks_w = (w + 7) / 8;
        c.blocks_h = (h + 7) / 8;
        blocks += c.blocks_w * c.blocks_h;
    }
    coefficient_maps_.clear();
    if (progressive_) {
        if (blocks > max_progressive_blocks) {
            return false;
        }
        for (const component_s& c : components_) {
            coefficient_maps_.emplace_back(static_cast<size_t>(c.blocks_w * c.blocks_h), 0);
        }
    }
    return true;
}

// A DHT segment may hold several tables, each led by a byte whose high nibble is the class (0 DC,
// 1 AC) and whose low nibble is the slot 0 to 3. The loop runs until the segment's end. The final
// equality rejects tables whose counts run past the declared length.
bool jpeg_decoder_c::read_tables(uint32_t length) {
    uint64_t end = in_.pos() + length - 2;
    while (in_.pos() < end) {
        int kind = in_.next();
        if (kind < 0 || (kind >> 4) > 1 || (kind & 15) > 3) {
            return false;
        }
        std::array<uint8_t, 17> counts{};
        size_t total = 0;
        for (int len = 1; len <= 16; ++len) {
            int c = in_.next();
            if (c < 0) {
                return false;
            }
            counts[static_cast<size_t>(len)] = static_cast<uint8_t>(c);
            total += static_cast<size_t>(c);
        }
        if (total > 256) {
            return false;
        }
        huffman_s& t = (kind >> 4) ? ac_tables_[kind & 15] : dc_tables_[kind & 15];
        t = huffman_s{};
        for (size_t i = 0; i < total; ++i) {
            int c = in_.next();
            if (c < 0) {
                return false;
            }
            t.values[i] = static_cast<uint8_t>(c);
        }
        // Canonical codes: each length's codes follow the previous length's, doubled.
        int32_t code = 0;
        // k is the index into values in code order. offset[len] = k - code, so offset plus a code
        // of that length gives its value's index. With two 2-bit codes (0 and 1), code becomes 4
        // at length 3 and k is 2, so offset[3] = -2 and code 4 maps to index 2.
        int32_t k = 0;
        for (int len = 1; len <= 16; ++len) {
            t.offset[static_cast<size_t>(len)] = k - code;
            for (int i = 0; i < counts[static_cast<size_t>(len)]; ++i, ++code, ++k) {
                if (code >= (1 << len)) {
                    return false;  // more codes than fit in this length
                }
                // A code of len bits fills every 9-bit prefix that begins with it: a 3-bit code
                // fills 64 entries with len << 8 | value. Lengths are at least 1, so an entry of 0
                // always means the code is longer than 9 bits.
                if (len <= fast_bits) {
                    const int spread = fast_bits - len;
                    for (int x = 0; x < (1 << spread); ++x) {
                        t.fast[static_cast<size_t>(code << spread | x)] =
                            static_cast<uint16_t>(len << 8 | t.values[static_cast<size_t>(k)]);
                    }
                }
            }
            // A length with no codes gets -1, so the comparison in decode_held never matches at
            // that length.
            t.max_code[static_cast<size_t>(len)] = counts[static_cast<size_t>(len)] ? code - 1 : -1;
            code <<= 1;
        }
        t.present = true;
    }
    return in_.pos() == end;
}

// Reads an SOS header: the count, then an (id, table-selector) pair per component, then the
// spectral start, end and approximation byte. The length must be 6 + 2*count, e.g. 12 for three
// components. Each id must name a frame component, which is then marked coded.
bool jpeg_decoder_c::read_scan(uint32_t length) {
    int count = in_.next();
    if (count < 1 || static_cast<size_t>(count) > max_components ||
        length != 6 + 2 * static_cast<uint32_t>(count)) {
        return false;
    }
    scan_ = scan_s{};
    scan_.count = static_cast<size_t>(count);
    uint32_t blocks = 0;
    for (size_t i = 0; i < scan_.count; ++i) {
        int id = in_.next();
        int tables = in_.next();
        if (id < 0 || tables < 0) {
            return false;
        }
        auto found = std::find_if(components_.begin(), components_.end(),
                                  [id](const component_s& c) { return c.id == id; });
        if (found == components_.end() || (found->coded && !progressive_)) {
            return false;  // a sequential image codes each component once
        }
        found->coded = true;
        size_t index = static_cast<size_t>(found - components_.begin());
        uint8_t dc = static_cast<uint8_t>(tables >> 4);
        uint8_t ac = static_cast<uint8_t>(tables & 15);
        if (dc > 3 || ac > 3) {
            return false;
        }
        scan_.component[i] = index;
        scan_.dc[i] = dc;
        scan_.ac[i] = ac;
        blocks += uint32_t{found->h} * found->v;
    }
    int start = in_.next();
    int end = in_.next();
    int approximation = in_.next();
    if (start < 0 || end < 0 || approximation < 0) {
        return false;
    }
    scan_.spectral_start = start;
    scan_.spectral_end = end;
    scan_.approximation_high = approximation >> 4;
    scan_.approximation_low = approximation & 15;
    if (!progressive_) {
        if (start != 0 || end != coefficients - 1 || approximation != 0) {
            return false;
        }
    } else if (end >= coefficients || start > end || (start == 0 && end != 0) ||
               (start > 0 && scan_.count != 1) || scan_.approximation_high > max_approximation ||
               scan_.approximation_low > max_approximation) {
        return false;
    }
    // The tables the scan decodes with: DC for the DC's first pass, AC for any AC band.
    const bool needs_dc = start == 0 && scan_.approximation_high == 0;
    const bool needs_ac = !progressive_ || start > 0;
    for (size_t i = 0; i < scan_.count; ++i) {
        if ((needs_dc && !dc_tables_[scan_.dc[i]].present) ||
            (needs_ac && !ac_tables_[scan_.ac[i]].present)) {
            return false;
        }
    }
    // A single-component scan codes that component's blocks one per MCU. An interleaved scan
    // counts MCUs of 8*h_max by 8*v_max pixels: width 100 with h_max 2 gives 7 across.
    if (scan_.count == 1) {
        const component_s& c = components_[scan_.component[0]];
        scan_.mcus = c.blocks_w * c.blocks_h;
    } else {
        if (blocks > max_blocks_per_mcu) {
            return false;
        }
        uint64_t across = (uint64_t{width_} + 8u * h_max_ - 1) / (8u * h_max_);
        uint64_t down = (uint64_t{height_} + 8u * v_max_ - 1) / (8u * v_max_);
        scan_.mcus = across * down;
    }
    scan_start_ = in_.pos();
    state_ = state_s{};
    state_.pos = scan_start_;
    // In trial mode the first decoding's change records and checkpoints are kept, since restore()
    // still needs them.
    if (trying_) {
        return true;  // a trial past a scan's end: the first decoding's records stay
    }
    // A new scan starts its change records and checkpoints afresh.
    base_changes_.clear();
    trial_changes_.clear();
    base_applied_ = 0;
    checkpoints_.clear();
    constant_starts_.clear();
    // Checkpoints start at the first sector boundary at or after the scan's start, counted in
    // whole sectors from first_boundary_. With 512-byte sectors, first_boundary_ 0 and scan_start_
    // 1000, this gives 1024.
    if (checkpoint_count_ > 0) {
        next_boundary_ = first_boundary_;
        if (scan_start_ > next_boundary_) {
            next_boundary_ += (scan_start_ - next_boundary_ + sc_sector_bytes - 1) /
                              sc_sector_bytes * sc_sector_bytes;
        }
        last_mcu_start_ = state();
    }
    return true;
}

// Resets per-image state, requires SOI, then handles segments until the first SOS, whose header it
// reads before returning. Markers below SOF0, RST markers, SOI and EOI are rejected here because
// they carry no length. Application, comment, DQT and other segments are skipped by their length.
bool jpeg_decoder_c::read_headers() {
    in_.seek(0);
    components_.clear();
    dc_tables_ = {};
    ac_tables_ = {};
    restart_interval_ = 0;
    progressive_ = false;
    h_max_ = v_max_ = 1;
    if (in_.next() != marker_prefix || in_.next() != marker_soi) {
        return false;
    }
    for (;;) {
        uint8_t m = 0;
        uint32_t length = 0;
        if (!read_marker(m) || m < marker_sof0 || (m >= marker_rst0 && m <= marker_eoi) ||
            !read_segment_length(length)) {
            return false;
        }
        if (m == marker_sof0 || m == marker_sof1 || m == marker_sof2) {
            progressive_ = m == marker_sof2;
            if (!read_frame(length)) {
                return false;
            }
        } else if (is_frame_marker(m)) {
            return false;  // lossless or arithmetic-coded
        } else if (m == marker_dht) {
            if (!read_tables(length)) {
                return false;
            }
        } else if (m == marker_dri) {
            if (!read_restart_interval(length)) {
                return false;
            }
        } else if (m == marker_sos) {
            return !components_.empty() && read_scan(length);
        } else if (!skip(length - 2)) {
            return false;
        }
    }
}

// The payload is exactly two bytes. A value of 0 turns off the restart checks in the decoding
// loops.
bool jpeg_decoder_c::read_restart_interval(uint32_t length) {
    int hi = in_.next();
    int lo = in_.next();
    if (length != 4 || hi < 0 || lo < 0) {
        return false;
    }
    restart_interval_ = static_cast<uint32_t>(hi << 8 | lo);
    return true;
}

// Handles the segments between scans. It returns after reading the next scan header, or at EOI,
// where it succeeds only if every frame component appeared in some scan. A RST or any other marker
// outside may_follow_scan fails.
bool jpeg_decoder_c::read_markers(bool& eoi) {
    eoi = false;
    for (;;) {
        uint8_t m = 0;
        uint32_t length = 0;
        if (!read_marker(m) || !may_follow_scan(m)) {
            return false;
        }
        if (m == marker_eoi) {
            eoi = true;
            return std::all_of(components_.begin(), components_.end(),
                               [](const component_s& c) { return c.coded; });
        }
        if (!read_segment_length(length)) {
            return false;
        }
        if (m == marker_sos) {
            return read_scan(length);
        }
        if (m == marker_dht) {
            if (!read_tables(length)) {
                return false;
            }
        } else if (m == marker_dri) {
            if (!read_restart_interval(length)) {
                return false;
            }
        } else if (!skip(length - 2)) {
            return false;
        }
    }
}

// Tops up the bit buffer, most significant bit first, until it holds more than 56 bits. After a
// marker or the end of the data, zero bits are added and counted in padded, so need() is always
// met.
void jpeg_decoder_c::fill() {
    while (state_.count <= 56) {
        // Most of the time the next eight bytes are at hand: take those before any 0xFF at
        // once (a 0xFF byte of the word shows as a zero byte of its complement).
        size_t avail = 0;
        // The fast path takes up to eight bytes at once, up to the first 0xFF among them.
        const uint8_t* p = state_.marker ? nullptr : in_.at_hand(avail);
        if (avail >= 8) {
            uint64_t word = 0;
            std::memcpy(&word, p, sizeof word);
            if constexpr (std::endian::native == std::endian::little) {
                word = __builtin_bswap64(word);  // the first byte on top
            }
            const uint64_t inverse = ~word;
            // Flags zero bytes of the complement, i.e. 0xFF bytes of the word. The first flagged
            // byte from the top bounds the plain bytes: with bytes 12 34 FF …, countl_zero gives
            // 16, so plain is 2. A 0xFE just before a 0xFF can also be flagged, which only sends
            // that byte through the byte-at-a-time path.
            const uint64_t ff_bytes =
                (inverse - 0x0101010101010101ull) & ~inverse & 0x8080808080808080ull;
            const int plain = ff_bytes ? std::countl_zero(ff_bytes) / 8 : 8;
            // Only whole bytes that fit are taken. Because count is at most 56 here, take is at
            // least 1 unless a 0xFF comes first.
            const int take = std::min(plain, (64 - state_.count) / 8);
            if (take > 0) {
                // Keeps the first `take` bytes. Eight is handled separately because shifting by 64
                // bits is undefined.
                const uint64_t top = take == 8 ? word : word & ~(~0ull >> (8 * take));
                state_.bits |= top >> state_.count;
                state_.count += 8 * take;
                in_.advance(static_cast<size_t>(take));
                continue;
            }
        }
        if (!state_.marker) {
            int b = in_.next();
            if (b == marker_prefix) {
                if (in_.peek() == 0) {
                    in_.next();  // a stuffed 0xFF data byte
                } else {
                    // Stepping back leaves the 0xFF for read_marker in restart() or
                    // read_markers().
                    in_.seek(in_.pos() - 1);  // a marker: the scan's data ends here
                    state_.marker = true;
                    continue;
                }
            } else if (b < 0) {
                state_.marker = true;
                continue;
            }
            state_.bits |= static_cast<uint64_t>(b) << (56 - state_.count);
        } else {
            state_.padded += 8;  // past the data: zeros, which a valid MCU never needs
        }
        state_.count += 8;
    }
}

// The bit buffer in locals while a block is decoded, so that the compiler keeps it in
// registers; written back when the block is done.
class jpeg_decoder_c::bits_c {
public:
    // Copies the decoder's bit buffer into locals; the destructor writes them back. Until then
    // state_.bits and count are current only across need(), which syncs them around fill().
    explicit bits_c(jpeg_decoder_c& decoder)
        : decoder_(decoder), bits_(decoder.state_.bits), count_(decoder.state_.count) {}
    ~bits_c() {
        decoder_.state_.bits = bits_;
        decoder_.state_.count = count_;
    }
    bits_c(const bits_c&) = delete;
    bits_c& operator=(const bits_c&) = delete;

    // The next n bits (1 to 16) as a number.
    uint32_t take(int n) {
        need(n);
        // Returns the top n bits. Callers pass n >= 1, since n = 0 would shift by 64.
        const uint32_t value = static_cast<uint32_t>(bits_ >> (64 - n));
        bits_ <<= n;
        count_ -= n;
        return value;
    }
    // The next Huffman-coded value, or -1 for a code the table does not have.
    int decode(const huffman_s& table) {
        need(16);
        return decode_held(table);
    }
    // The same, when need() has made sure that 16 bits are there.
    int decode_held(const huffman_s& table) {
        // look holds the next 16 bits; the fast table is indexed by its top 9.
        const uint32_t look = static_cast<uint32_t>(bits_ >> 48);
        const uint16_t entry = table.fast[look >> (16 - fast_bits)];
        if (entry != 0) {
            const int length = entry >> 8;
            bits_ <<= length;
            count_ -= length;
            return entry & 0xFF;
        }
        // Longer codes are tried one length at a time, and a code matches when it is at most that
        // length's max_code. An index outside 0..255 comes from a malformed table and is reported
        // as -1.
        for (int length = fast_bits + 1; length <= 16; ++length) {
            const int32_t code = static_cast<int32_t>(look >> (16 - length));
            if (code <= table.max_code[static_cast<size_t>(length)]) {
                const int32_t index = table.offset[static_cast<size_t>(length)] + code;
                if (index < 0 || index > 255) {
                    return -1;
                }
                bits_ <<= length;
                count_ -= length;
                return table.values[static_cast<size_t>(index)];
            }
        }
        return -1;
    }
    // Drops n bits that need() has made sure are there.
    void drop_held(int n) {
        bits_ <<= n;
        count_ -= n;
    }
    // Whether bits past the end of the data were used (zeros put in after a marker).
    bool overran() const { return count_ < decoder_.state_.padded; }
    // Makes sure that n bits (up to 57) are in the buffer.
    void need(int n) {
        // fill() always leaves more than 56 bits, so any n up to 57 is met after one call.
        if (count_ < n) {
            decoder_.state_.bits = bits_;
            decoder_.state_.count = count_;
            decoder_.fill();
            bits_ = decoder_.state_.bits;
            count_ = decoder_.state_.count;
        }
    }

private:
    // The decoder whose state_ is read at construction and written on destruction.
    jpeg_decoder_c& decoder_;
    uint64_t bits_;
    int count_;
};

// Checks one block's structure without keeping its coefficients. The DC size category is decoded,
// then its extended difference is added to the component's predictor, which must stay within
// ±(2^(precision+3) - 1), e.g. ±2047 at 8 bits. Each AC symbol is a zero run (high nibble) and a
// size (low nibble), and its value bits are dropped unread. For example, at k = 1 the symbol 0x23
// moves k to 3, drops 3 bits and continues at 4.
bool jpeg_decoder_c::decode_block(size_t slot) {
    const int max_dc_size = precision_ + 3;
    const int max_ac_size = precision_ + 2;
    const int32_t dc_limit = (1 << (precision_ + 3)) - 1;
    bits_c in(*this);
    int size = in.decode(dc_tables_[scan_.dc[slot]]);
    if (size < 0 || size > max_dc_size) {
        return false;
    }
    int32_t& predictor = state_.dc[scan_.component[slot]];
    if (size > 0) {
        predictor += extend(in.take(size), size);
        if (predictor < -dc_limit || predictor > dc_limit) {
            return false;
        }
    }
    const huffman_s& ac = ac_tables_[scan_.ac[slot]];
    for (int k = 1; k < coefficients;) {
        // Thirty-two bits cover a code of up to 16 bits plus a value of at most precision + 2,
        // i.e. 14 bits.
        in.need(32);  // a code and its value, without checking again
        int rs = in.decode_held(ac);
        if (rs < 0) {
            return false;
        }
        int run = rs >> 4;
        size = rs & 15;
        if (size == 0) {
            if (run != 15) {
                break;  // end of block
            }
            // A run of sixteen zeros may end exactly at coefficient 64 but not beyond it.
            k += 16;
            if (k > coefficients) {
                return false;
            }
            continue;
        }
        k += run;
        if (k >= coefficients || size > max_ac_size) {
            return false;
        }
        in.drop_held(size);
        ++k;
    }
    return !in.overran();
}

// In a DC refinement pass (approximation_high > 0) each block carries a single bit. Otherwise it
// decodes like a sequential DC term, with the same predictor bound.
bool jpeg_decoder_c::decode_dc_first(size_t slot, bits_c& in) {
    if (scan_.approximation_high > 0) {
        in.take(1);  // one more bit of the DC
        return true;
    }
    const int32_t dc_limit = (1 << (precision_ + 3)) - 1;
    int size = in.decode(dc_tables_[scan_.dc[slot]]);
    if (size < 0 || size > precision_ + 3) {
        return false;
    }
    int32_t& predictor = state_.dc[scan_.component[slot]];
    if (size > 0) {
        predictor += extend(in.take(size), size);
    }
    return predictor >= -dc_limit && predictor <= dc_limit;
}

// Decodes one block of a first AC pass over the band from spectral start to end, setting bit k of
// the block's map for each nonzero coefficient. An end-of-band symbol with run r skips this block
// and 2^r - 1 plus r extra bits more blocks. For example, r = 2 with extra bits 01 skips four
// further blocks, counted down on later calls.
bool jpeg_decoder_c::decode_ac_first(uint64_t& map, bits_c& in) {
    if (state_.end_of_bands > 0) {
        --state_.end_of_bands;
        return true;
    }
    const huffman_s& ac = ac_tables_[scan_.ac[0]];
    for (int k = scan_.spectral_start; k <= scan_.spectral_end; ++k) {
        int rs = in.decode(ac);
        if (rs < 0) {
            return false;
        }
        int run = rs >> 4;
        int size = rs & 15;
        if (size != 0) {
            k += run;
            if (k > scan_.spectral_end || size > precision_ + 2) {
                return false;
            }
            in.take(size);
            map |= uint64_t{1} << k;
        } else if (run < 15) {
            // End of band, for this block and the next 2^run - 1 + extra bits.
            state_.end_of_bands = (1u << run) - 1;
            if (run > 0) {
                state_.end_of_bands += in.take(run);
            }
            return true;
        } else {
            k += 15;  // sixteen zeros
            if (k > scan_.spectral_end) {
                return false;
            }
        }
    }
    return true;
}

// Drops n bits (correction bits, whose values a check does not need), 16 at a time.
void jpeg_decoder_c::take_bits(bits_c& in, int n) {
    for (; n > 0; n -= 16) {
        in.take(std::min(n, 16));
    }
}

// Refines one block of a progressive AC band. A new coefficient has size 1 and brings a sign bit.
// A zero run counts only positions whose map bit is clear, and each already-nonzero coefficient
// passed on the way brings one correction bit. A run of 15 with size 0 passes sixteen clear
// positions. End-of-band sets a count of 2^run plus run extra bits that includes this block, and
// later blocks in that count read only their correction bits.
bool jpeg_decoder_c::decode_ac_refine(uint64_t& map, bits_c& in) {
    const huffman_s& ac = ac_tables_[scan_.ac[0]];
    int k = scan_.spectral_start;
    const int end = scan_.spectral_end;
    if (state_.end_of_bands == 0) {
        for (; k <= end; ++k) {
            int rs = in.decode(ac);
            if (rs < 0) {
                return false;
            }
            int run = rs >> 4;
            int size = rs & 15;
            if (size != 0) {
                if (size != 1) {
                    return false;  // a refining pass adds coefficients of one bit only
                }
                in.take(1);  // its sign
            } else if (run != 15) {
                state_.end_of_bands = 1u << run;
                if (run > 0) {
                    state_.end_of_bands += in.take(run);
                }
                break;
            }
            // Past the coefficients already there (each with a correction bit) and `run`
            // zeros, to the place of the new one.
            for (; k <= end; ++k) {
                // With run r, the loop stops at the (r+1)th clear position, which is where the new
                // coefficient goes.
                if ((map >> k) & 1) {
                    in.take(1);  // a correction bit
                } else if (--run < 0) {
                    break;
                }
            }
            if (size != 0) {
                if (k > end) {
                    return false;
                }
                map |= uint64_t{1} << k;
            }
        }
    }
    if (state_.end_of_bands > 0) {
        // A correction bit for each coefficient already there, from k to the band's end.
        if (k <= end) {
            // Counts the set map bits from k to the band's end. For example, with k = 5, end = 9
            // and bits 6 and 8 set, two correction bits are read.
            take_bits(in, std::popcount((map >> k) & low_bits(end - k + 1)));
        }
        --state_.end_of_bands;
    }
    return true;
}

// DC scans decode a whole MCU, which is one block when the scan has one component. AC scans always
// have one component, so the MCU number is also the block's index into that component's map. A map
// change goes to trial_changes_ in trial mode, and otherwise to base_changes_, with base_applied_
// marking how many of those are currently applied.
bool jpeg_decoder_c::decode_progressive_unit() {
    bits_c in(*this);
    if (scan_.spectral_start == 0) {
        if (scan_.count == 1) {
            return decode_dc_first(0, in) && !in.overran();
        }
        for (size_t slot = 0; slot < scan_.count; ++slot) {
            const component_s& c = components_[scan_.component[slot]];
            for (int i = 0; i < c.h * c.v; ++i) {
                if (!decode_dc_first(slot, in)) {
                    return false;
                }
            }
        }
        return !in.overran();
    }
    const size_t component = scan_.component[0];
    uint64_t& map = coefficient_maps_[component][static_cast<size_t>(state_.mcu)];
    const uint64_t before = map;
    const bool ok =
        scan_.approximation_high == 0 ? decode_ac_first(map, in) : decode_ac_refine(map, in);
    if (map != before) {
        map_change_s change{component, state_.mcu, before, map};
        if (trying_) {
            trial_changes_.push_back(change);
        } else {
            base_changes_.push_back(change);
            base_applied_ = base_changes_.size();
        }
    }
    return ok && !in.overran();
}

// Sequential images check every block of the MCU in scan order, h*v blocks per component.
bool jpeg_decoder_c::decode_mcu() {
    if (progressive_) {
        return decode_progressive_unit();
    }
    if (scan_.count == 1) {
        return decode_block(0);
    }
    for (size_t slot = 0; slot < scan_.count; ++slot) {
        const component_s& c = components_[scan_.component[slot]];
        for (int i = 0; i < c.h * c.v; ++i) {
            if (!decode_block(slot)) {
                return false;
            }
        }
    }
    return true;
}

// Before a restart marker, fewer than 8 real bits may remain, i.e. only padding in the last byte.
// The marker must be RSTn with n = (intervals completed - 1) mod 8: with an interval of 10, MCU 30
// expects RST2. The buffer and the DC predictors are then reset, since each interval decodes on
// its own.
bool jpeg_decoder_c::restart() {
    if (state_.count - state_.padded >= 8) {
        return false;  // data left before the marker
    }
    uint8_t m = 0;
    if (!read_marker(m)) {
        return false;
    }
    const uint64_t number = state_.mcu / restart_interval_ - 1;
    if (m != marker_rst0 + (number & 7)) {
        return false;
    }
    if (state_.end_of_bands != 0) {
        return false;  // a run of empty blocks never crosses a restart marker
    }
    state_.bits = 0;
    state_.count = 0;
    state_.padded = 0;
    state_.marker = false;
    state_.dc = {};
    return true;
}

// A scan ends cleanly when no whole byte of real data remains, no end-of-band run is pending, and
// the next byte starts a marker.
bool jpeg_decoder_c::scan_ends() {
    if (state_.count - state_.padded >= 8 || state_.end_of_bands != 0) {
        return false;
    }
    return in_.peek() == marker_prefix;
}

// Pairs the boundary with the state at the start of the last MCU begun before the input passed it,
// and keeps only the newest checkpoint_count_ pairs. Up to two boundaries whose sector is constant
// are also kept separately, and those are not dropped.
void jpeg_decoder_c::record_boundary() {
    checkpoints_.push_back({next_boundary_, last_mcu_start_});
    if (checkpoints_.size() > checkpoint_count_) {
        checkpoints_.pop_front();
    }
    if (constant_starts_.size() < max_constant_starts && in_.constant_sector(next_boundary_)) {
        constant_starts_.push_back({next_boundary_, last_mcu_start_});
    }
    next_boundary_ += sc_sector_bytes;
}

// Called before each MCU. in_.pos() counts bytes already moved into the bit buffer, so each
// boundary strictly before it gets the previous MCU's start, after which the current state becomes
// the newest start.
void jpeg_decoder_c::note_checkpoint() {
    const uint64_t pos = in_.pos();
    while (pos > next_boundary_) {
        record_boundary();
    }
    last_mcu_start_ = state();
}

// After a failure, every boundary up to and including pos still gets a checkpoint with the last
// MCU start.
void jpeg_decoder_c::flush_checkpoints(uint64_t pos) {
    if (checkpoint_count_ == 0) {
        return;
    }
    while (next_boundary_ <= pos) {
        record_boundary();
    }
}

// A count of 0 turns checkpoints off. Both values take effect at the next read_scan.
void jpeg_decoder_c::keep_checkpoints(size_t count, uint64_t first_boundary) {
    checkpoint_count_ = count;
    first_boundary_ = first_boundary;
}

// A sequential image with every component coded can only be followed by EOI.
bool jpeg_decoder_c::image_ends_after_scan() const {
    return !progressive_ && std::all_of(components_.begin(), components_.end(),
                                        [](const component_s& c) { return c.coded; });
}

// For example, with 10 base changes applied and a mark of 6, changes 9 down to 6 are set back to
// their before values. A later restore with a mark of 8 reapplies changes 6 and 7. Leaving the
// first decoding's changes in place lets repeated trials share one set of maps.
void jpeg_decoder_c::restore(const state_s& state) {
    // Back to the maps as the first decoding left them at the checkpoint: undo what trials
    // changed, then undo or redo that decoding's own changes up to its mark.
    auto set = [this](const map_change_s& change, uint64_t value) {
        coefficient_maps_[change.component][static_cast<size_t>(change.block)] = value;
    };
    for (auto it = trial_changes_.rbegin(); it != trial_changes_.rend(); ++it) {
        set(*it, it->before);
    }
    trial_changes_.clear();
    const size_t mark = std::min(state.map_mark, base_changes_.size());
    for (; base_applied_ > mark; --base_applied_) {
        set(base_changes_[base_applied_ - 1], base_changes_[base_applied_ - 1].before);
    }
    for (; base_applied_ < mark; ++base_applied_) {
        set(base_changes_[base_applied_], base_changes_[base_applied_].after);
    }
    trying_ = true;
    state_ = state;
    // A marker the filling had run into may belong to the bytes after the first piece, which
    // a trial replaces: forget it and the zeros put in after it, and read on.
    if (state_.marker) {
        state_.count -= state_.padded;
        state_.padded = 0;
        state_.marker = false;
    }
    // Input resumes at the state's byte position, which follows the bytes already held in its bit
    // buffer.
    in_.seek(state.pos);
}

// Decodes from the current state through later scans until EOI. It gives up once more than
// `budget` bytes past the starting position have been read. On failure, end is where reading
// stopped and checkpoints are flushed up to it; on EOI, end follows the marker. A restart check
// runs before each MCU at every nonzero multiple of the interval.
jpeg_decoder_c::result_e jpeg_decoder_c::decode_to_end(uint64_t& end, uint64_t budget) {
    const uint64_t stop_at = in_.pos() + budget;
    for (;;) {
        while (state_.mcu < scan_.mcus) {
            if (in_.pos() > stop_at) {
                end = in_.pos();
                return result_e::failed;
            }
            if (restart_interval_ != 0 && state_.mcu > 0 && state_.mcu % restart_interval_ == 0 &&
                !restart()) {
                break;
            }
            if (checkpoint_count_ > 0) {
                note_checkpoint();
            }
            if (!decode_mcu()) {
                break;
            }
            ++state_.mcu;
        }
        bool eoi = false;
        if (state_.mcu < scan_.mcus || !scan_ends() || !read_markers(eoi)) {
            end = in_.pos();
            flush_checkpoints(end);
            return result_e::failed;
        }
        if (eoi) {
            end = in_.pos();
            return result_e::complete;
        }
    }
}

// Succeeds when the input position reaches `until` or EOI comes first; an MCU or scan-end error
// before then fails. Unlike decode_to_end, it records no checkpoints and has no budget.
bool jpeg_decoder_c::decode_until(uint64_t until) {
    // A scan that ends before `until` is followed into the next one; what that changes of
    // the tables and the scan is put back afterwards, so that the next candidate starts from
    // the same place.
    struct context_s {
        // The state that read_markers may replace: tables, scan header, restart interval and the
        // components' coded flags.
        std::array<huffman_s, 4> dc_tables;
        std::array<huffman_s, 4> ac_tables;
        scan_s scan;
        uint64_t scan_start;
        uint32_t restart_interval;
        std::vector<component_s> components;
    };
    std::unique_ptr<context_s> saved;
    bool ok = false;
    for (;;) {
        while (state_.mcu < scan_.mcus && in_.pos() < until) {
            if (restart_interval_ != 0 && state_.mcu > 0 && state_.mcu % restart_interval_ == 0 &&
                !restart()) {
                break;
            }
            if (!decode_mcu()) {
                break;
            }
            ++state_.mcu;
        }
        if (in_.pos() >= until) {
            ok = true;
            break;
        }
        bool eoi = false;
        if (state_.mcu < scan_.mcus || !scan_ends()) {
            break;
        }
        // Saved only once, before the first read_markers call, so the state put back is the one
        // from before any later scan header.
        if (!saved) {
            saved = std::make_unique<context_s>(context_s{
                dc_tables_, ac_tables_, scan_, scan_start_, restart_interval_, components_});
        }
        if (!read_markers(eoi)) {
            break;
        }
        if (eoi) {
            ok = true;
            break;
        }
    }
    if (saved) {
        dc_tables_ = saved->dc_tables;
        ac_tables_ = saved->ac_tables;
        scan_ = saved->scan;
        scan_start_ = saved->scan_start;
        restart_interval_ = saved->restart_interval;
        components_ = saved->components;
    }
    return ok;
}

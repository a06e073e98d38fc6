#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

class carve_view_c;

// Where a JPEG's bytes are read from: its first `first_size` bytes from the file's start, the
// rest from `second_at` on (both relative to the start of the view). A file in one piece has
// first_size = UINT64_MAX.
struct jpeg_layout_s {
    uint64_t first_size = UINT64_MAX;
    uint64_t second_at = 0;
};

// The bytes of a JPEG in the order the decoder reads them, through the view, or through a
// copy of the end of the first piece (so that trying many second pieces does not make the
// view read the first piece again each time).
class jpeg_source_c {
public:
    explicit jpeg_source_c(carve_view_c& view) : view_(view) {}
    void set_layout(const jpeg_layout_s& layout);
    // Keeps the first piece's bytes from `from` to its end in memory.
    void cache_first_piece(uint64_t from);
    void seek(uint64_t pos);
    uint64_t pos() const { return pos_; }
    // The next byte, or -1 past the last readable byte.
    int next() {
        if (avail_ == 0 && !refill()) {
            return -1;
        }
        --avail_;
        ++pos_;
        return *p_++;
    }
    int peek() {
        if (avail_ == 0 && !refill()) {
            return -1;
        }
        return *p_;
    }
    // The bytes at hand from the position on (without reading), and moving past some of them.
    const uint8_t* at_hand(size_t& count) const {
        count = avail_;
        return p_;
    }
    void advance(size_t n) {
        p_ += n;
        avail_ -= n;
        pos_ += n;
    }
    // Forgets the bytes at hand, which another reader of the view may have replaced.
    void invalidate() { avail_ = 0; }
    // Whether the sector at `pos` (of a file in one piece) holds a single byte value, as
    // zeroed or erased clusters do and JPEG data never does.
    bool constant_sector(uint64_t pos);

private:
    bool refill();

    carve_view_c& view_;
    jpeg_layout_s layout_;
    uint64_t pos_ = 0;
    const uint8_t* p_ = nullptr;
    size_t avail_ = 0;
    uint64_t cache_from_ = 0;
    std::vector<uint8_t> cache_;
};

// A decoder of the entropy-coded data of a Huffman-coded JPEG, sequential (baseline or
// extended) or progressive, with any sampling, restart intervals and scans. It computes no
// pixels: it checks that every code, coefficient, run of empty blocks, restart marker and
// marker between scans is where a valid file has it, and says where the data stops being
// valid. For progressive files it keeps which coefficients each block has so far, as the
// refining scans need it.
class jpeg_decoder_c {
public:
    // The decoder's position inside a scan, at the start of an MCU.
    struct state_s {
        uint64_t pos = 0;  // next byte to read
        uint64_t bits = 0;
        int count = 0;   // bits in `bits`, from the top
        int padded = 0;  // of those, zero bits put in after a marker
        bool marker = false;
        uint64_t mcu = 0;  // MCUs (or blocks, in a scan of one component) done
        std::array<int32_t, 4> dc{};
        uint32_t end_of_bands = 0;  // progressive: blocks left in a run of empty ones
        size_t map_mark = 0;        // progressive: changes to the coefficient maps so far
    };
    // The state at the last MCU start whose bytes all lie before a sector boundary.
    struct checkpoint_s {
        uint64_t boundary = 0;
        state_s state;
    };
    enum class result_e { complete, failed };

    explicit jpeg_decoder_c(jpeg_source_c& source) : in_(source) {}

    // Reads the markers from the start of the file up to and with the first scan header.
    // False when this is not a JPEG the decoder follows (arithmetic coding, lossless, no
    // frame or tables, a height given only at the end, a progressive image of more than 4M
    // blocks) or its headers are cut.
    bool read_headers();
    // Decodes from the current state to the end of the image. complete: `end` is just after
    // the end-of-image marker. failed: `end` is where the data stopped being valid.
    // Stops early (failed) once `budget` bytes have been read.
    result_e decode_to_end(uint64_t& end, uint64_t budget);
    // Decodes until the reader passes `until` or the image ends, through the markers into
    // later scans (whose tables and headers are put back afterwards, as are the coefficient
    // maps at the next restore). False at the first invalid data.
    bool decode_until(uint64_t until);

    // The current state (at the start of an MCU between calls).
    state_s state() const {
        state_s now = state_;
        now.pos = in_.pos();
        now.map_mark = base_applied_;
        return now;
    }
    void restore(const state_s& state);
    // Keeps, while decoding, the checkpoints of the last `count` sector boundaries of the
    // current scan; `first_boundary` is the first of them in the file.
    void keep_checkpoints(size_t count, uint64_t first_boundary);
    const std::deque<checkpoint_s>& checkpoints() const { return checkpoints_; }
    // Checkpoints of the first few boundaries of the current scan where a constant sector
    // begins: zeroed clusters decode without error for a long way, so the point of failure
    // can lie far past the end of the first piece.
    const std::vector<checkpoint_s>& constant_starts() const { return constant_starts_; }
    // Where the current scan's entropy-coded data begins.
    uint64_t scan_data_start() const { return scan_start_; }
    // Whether only the end of the image can follow the current scan's data: a sequential
    // image whose components have all been coded.
    bool image_ends_after_scan() const;

private:
    struct huffman_s {
        bool present = false;
        std::array<uint16_t, 512> fast{};  // 9-bit lookup: length << 8 | value, 0 = longer
        std::array<int32_t, 18> max_code{};
        std::array<int32_t, 17> offset{};
        std::array<uint8_t, 256> values{};
    };
    struct component_s {
        uint8_t id = 0;
        uint8_t h = 1;
        uint8_t v = 1;
        bool coded = false;
        uint64_t blocks_w = 0;  // blocks of the component across and down the image
        uint64_t blocks_h = 0;
    };
    struct scan_s {
        size_t count = 0;
        std::array<size_t, 4> component{};
        std::array<uint8_t, 4> dc{};  // table numbers
        std::array<uint8_t, 4> ac{};
        uint64_t mcus = 0;
        int spectral_start = 0;
        int spectral_end = 63;
        int approximation_high = 0;
        int approximation_low = 0;
    };
    // A change to a block's coefficient map, to undo or redo it.
    struct map_change_s {
        size_t component;
        uint64_t block;
        uint64_t before;
        uint64_t after;
    };

    bool read_segment_length(uint32_t& length);
    bool skip(uint32_t bytes);
    bool read_frame(uint32_t length);
    bool read_tables(uint32_t length);
    bool read_restart_interval(uint32_t length);  // a DRI segment
    bool read_scan(uint32_t length);
    // Reads markers after a scan until the next scan header (true, `eoi` false) or the end of
    // the image (true, `eoi` true).
    bool read_markers(bool& eoi);
    bool read_marker(uint8_t& marker);

    // The bit buffer held in locals while a block is decoded (see the .cpp).
    class bits_c;
    friend class bits_c;
    void fill();
    bool decode_block(size_t slot);
    bool decode_mcu();
    bool decode_progressive_unit();
    bool decode_dc_first(size_t slot, bits_c& in);
    bool decode_ac_first(uint64_t& map, bits_c& in);
    bool decode_ac_refine(uint64_t& map, bits_c& in);
    static void take_bits(bits_c& in, int n);
    bool restart();
    // After the scan's last MCU: only padding bits, then a marker.
    bool scan_ends();
    void note_checkpoint();
    // Records the boundaries up to `pos` with the last MCU start (when decoding fails).
    void flush_checkpoints(uint64_t pos);
    void record_boundary();

    jpeg_source_c& in_;
    uint8_t precision_ = 8;
    uint32_t width_ = 0;
    uint32_t height_ = 0;
    uint32_t restart_interval_ = 0;
    uint8_t h_max_ = 1;
    uint8_t v_max_ = 1;
    bool progressive_ = false;
    std::vector<component_s> components_;
    // Progressive: per component and block, one bit per coefficient that is not zero.
    std::vector<std::vector<uint64_t>> coefficient_maps_;
    // The changes of the current scan as first decoded (the checkpoints' marks count them),
    // how many of them the maps hold now, and the changes made since a checkpoint was
    // restored (trials of a second piece), undone at the next restore.
    std::vector<map_change_s> base_changes_;
    size_t base_applied_ = 0;
    std::vector<map_change_s> trial_changes_;
    bool trying_ = false;
    std::array<huffman_s, 4> dc_tables_{};
    std::array<huffman_s, 4> ac_tables_{};
    scan_s scan_;
    uint64_t scan_start_ = 0;
    state_s state_;
    size_t checkpoint_count_ = 0;
    uint64_t first_boundary_ = 0;
    uint64_t next_boundary_ = 0;
    state_s last_mcu_start_;
    std::deque<checkpoint_s> checkpoints_;
    std::vector<checkpoint_s> constant_starts_;
};

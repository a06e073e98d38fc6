#include "libs/sigscan/jpeg_gap_search.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "libs/sigscan/carve_view.h"
#include "libs/sigscan/format_reader.h"
#include "libs/sigscan/jpeg_decoder.h"

namespace {

// Sector boundaries before the point of failure tried as the end of the first piece: noise
// or another file's data fails to decode within a few hundred bytes.
constexpr size_t first_end_candidates = 16;
// Of those, the latest ones tried first.
constexpr size_t likely_first_ends = 2;
constexpr uint64_t max_gap_bytes = 16u << 20;
// A candidate second piece must decode this far past the seam before it is decoded to the
// end of the image.
constexpr uint64_t seam_test_bytes = 2048;
// Bytes decoded per file, all candidates together, and full decodes tried.
constexpr uint64_t decode_budget = 64u << 20;
constexpr size_t max_full_trials = 16;
constexpr size_t marker_search_chunk = 256 * 1024;

constexpr uint8_t marker_prefix = 0xFF;
constexpr uint8_t marker_rst0 = 0xD0;
constexpr uint8_t marker_rst7 = 0xD7;

constexpr uint8_t marker_eoi = 0xD9;

// A marker that can end the entropy-coded data of a scan: the end of the image, or (unless
// the image ends after this scan) a table or scan header before the next scan.
bool may_end_data(uint8_t m, bool last_scan) {
    if (m == marker_eoi) {
        return true;
    }
    return !last_scan && (m == 0xDA || m == 0xC4 || m == 0xDB || m == 0xDD || m == 0xFE ||
                          (m >= 0xE0 && m <= 0xEF));
}

// The first marker at or after `from`: 0xFF and a byte that is neither a stuffed zero, a fill
// byte nor a restart marker (those may stand inside a scan's data). False when there is none
// before the end of the view.
bool next_marker(carve_view_c& view, uint64_t from, uint64_t& at, uint8_t& marker) {
    uint64_t pos = from;
    for (;;) {
        if (view.stopped()) {
            return false;
        }
        size_t got = 0;
        const uint8_t* p = view.span(pos, marker_search_chunk, got);
        if (got < 2) {
            return false;
        }
        for (size_t i = 0; i + 1 < got;) {
            const void* hit = std::memchr(p + i, marker_prefix, got - 1 - i);
            if (!hit) {
                break;
            }
            i = static_cast<size_t>(static_cast<const uint8_t*>(hit) - p);
            uint8_t next = p[i + 1];
            if (next != 0x00 && next != marker_prefix &&
                (next < marker_rst0 || next > marker_rst7)) {
                at = pos + i;
                marker = next;
                return true;
            }
            ++i;
        }
        pos += got - 1;  // the last byte again, with the one after it
    }
}

}  // namespace

jpeg_repair_s sc_jpeg_repair(carve_view_c& view) {
    jpeg_repair_s out;
    jpeg_source_c source(view);
    jpeg_decoder_c decoder(source);
    if (!decoder.read_headers()) {
        return out;
    }
    const uint64_t first_boundary = sc_align_sector(view.start()) - view.start();
    decoder.keep_checkpoints(first_end_candidates, first_boundary);
    uint64_t end = 0;
    if (decoder.decode_to_end(end, decode_budget) == jpeg_decoder_c::result_e::complete) {
        out.kind = jpeg_repair_s::kind_e::whole;
        out.size = end;
        return out;
    }
    uint64_t budget = decode_budget - std::min(decode_budget, end);
    // The first piece's possible ends: where zeroed or erased clusters begin, and the
    // boundaries before the point of failure, the latest first. Noise fails to decode within
    // a few bytes, so nearly always the latest is the one: the others are tried only when the
    // first ones find nothing.
    std::vector<jpeg_decoder_c::checkpoint_s> likely = decoder.constant_starts();
    std::vector<jpeg_decoder_c::checkpoint_s> others;
    for (auto it = decoder.checkpoints().rbegin(); it != decoder.checkpoints().rend(); ++it) {
        if (std::any_of(likely.begin(), likely.end(),
                        [&](const auto& c) { return c.boundary == it->boundary; })) {
            continue;
        }
        (likely.size() < decoder.constant_starts().size() + likely_first_ends ? likely : others)
            .push_back(*it);
    }
    if (likely.empty() || view.stopped()) {
        return out;
    }
    uint64_t highest = 0;
    uint64_t earliest_state = UINT64_MAX;
    for (const auto* group : {&likely, &others}) {
        for (const jpeg_decoder_c::checkpoint_s& first : *group) {
            highest = std::max(highest, first.boundary);
            earliest_state = std::min(earliest_state, first.state.pos);
        }
    }
    source.set_layout({highest, 0});
    source.cache_first_piece(earliest_state);

    // The second piece begins past the bytes that failed to decode (they lie between the
    // pieces), or right after a run of zeroed clusters, which may decode without error.
    const uint64_t failed_at = end;
    uint64_t after_failure = sc_align_sector(view.start() + failed_at) - view.start();
    if (!decoder.constant_starts().empty()) {
        after_failure =
            std::min(after_failure, decoder.constant_starts().front().boundary + sc_sector_bytes);
    }
    size_t full_trials = 0;
    const bool last_scan = decoder.image_ends_after_scan();
    // Whether the first piece ending at `first` and the rest at `second` decode together to
    // the end of the image (`size` is then the file's size).
    auto try_pair = [&](const jpeg_decoder_c::checkpoint_s& first, uint64_t second,
                        uint64_t& size) {
        // Neither piece holds a zeroed or erased sector at its seam.
        if (source.constant_sector(first.boundary - sc_sector_bytes) ||
            source.constant_sector(second)) {
            return false;
        }
        source.set_layout({first.boundary, second});
        decoder.restore(first.state);
        bool seam_ok = decoder.decode_until(first.boundary + seam_test_bytes);
        budget -= std::min(budget, source.pos() - first.state.pos);
        if (!seam_ok) {
            return false;
        }
        jpeg_decoder_c trial(decoder);
        trial.keep_checkpoints(0, 0);
        trial.restore(first.state);
        uint64_t trial_end = 0;
        jpeg_decoder_c::result_e result = trial.decode_to_end(trial_end, budget);
        budget -= std::min(budget, source.pos() - first.state.pos);
        ++full_trials;
        source.invalidate();
        if (result != jpeg_decoder_c::result_e::complete) {
            return false;
        }
        // The second piece holds no other recognised file.
        const uint64_t second_end = second + (trial_end - first.boundary);
        source.invalidate();
        if (view.next_file_start(second, second_end) != UINT64_MAX) {
            return false;
        }
        size = trial_end;
        return true;
    };
    // Tries every second piece up to the largest gap with these ends of the first piece.
    // True when the search is over (found, or out of budget).
    auto search = [&](const std::vector<jpeg_decoder_c::checkpoint_s>& firsts) {
        uint64_t lowest = UINT64_MAX;
        uint64_t group_highest = 0;
        for (const jpeg_decoder_c::checkpoint_s& first : firsts) {
            lowest = std::min(lowest, first.boundary);
            group_highest = std::max(group_highest, first.boundary);
        }
        const uint64_t first_second = std::max(after_failure, lowest + sc_sector_bytes);
        const uint64_t last_second = std::min(group_highest + max_gap_bytes, view.limit());
        uint64_t marker_at = 0;
        uint8_t marker = 0;
        bool have_marker = false;
        for (uint64_t second = first_second; second < last_second;) {
            if (!have_marker || marker_at < second) {
                if (!next_marker(view, second, marker_at, marker)) {
                    return false;  // no end of a scan anywhere further on
                }
                have_marker = true;
            }
            if (!may_end_data(marker, last_scan)) {
                // Every candidate up to this marker runs into it: skip them all.
                second +=
                    (marker_at - second) / sc_sector_bytes * sc_sector_bytes + sc_sector_bytes;
                continue;
            }
            if (source.constant_sector(second)) {
                second += sc_sector_bytes;  // zeroed or erased: not where JPEG data goes on
                continue;
            }
            for (const jpeg_decoder_c::checkpoint_s& first : firsts) {
                if (first.boundary + sc_sector_bytes > second) {
                    continue;
                }
                if (budget == 0 || full_trials >= max_full_trials || view.stopped()) {
                    return true;
                }
                uint64_t size = 0;
                if (!try_pair(first, second, size)) {
                    continue;
                }
                out.kind = jpeg_repair_s::kind_e::split;
                out.size = size;
                out.first_size = first.boundary;
                out.second_at = second;
                return true;
            }
            source.invalidate();
            second += sc_sector_bytes;
        }
        return false;
    };
    if (!search(likely) && !others.empty()) {
        search(others);
    }
    return out;
}

#pragma once

#include <cstdint>

class carve_view_c;

// What decoding tells of a JPEG whose quick check failed.
struct jpeg_repair_s {
    enum class kind_e {
        none,   // not a file the decoder follows, or no second piece was found
        whole,  // the file decodes to its end in one piece after all
        split,  // the file is in two pieces
    };
    kind_e kind = kind_e::none;
    uint64_t size = 0;        // bytes of the file, both pieces together
    uint64_t first_size = 0;  // split: bytes of the first piece, from the file's start
    uint64_t second_at = 0;   // split: where the rest begins, relative to the file's start
};

// Decodes the JPEG at the view's start to find where its data stops being valid. When it
// does not decode to its end in one piece, looks for the rest of it as a file system leaves a
// file in two pieces: the first piece ends at a sector boundary shortly before that point,
// other clusters follow, and the file goes on at a later boundary (up to 16 MiB on). A
// candidate is kept only when the two pieces decode together to the end of the image without
// a single invalid code, coefficient or marker, with the right number of MCUs. The work per
// file is bounded.
jpeg_repair_s sc_jpeg_repair(carve_view_c& view);

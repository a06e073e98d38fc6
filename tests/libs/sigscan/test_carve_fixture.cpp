// The deep scan over small images of real files laid out with noise between them: every
// placed file whose size its structure gives comes back with exactly that size, files in two
// pieces come back whole, and nothing else is reported.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

#include "libs/sigscan/sigscan.h"
#include "platform/memory_source.h"
#include "tests/libs/sigscan/carve_manifest.h"
#include "tests/libs/sigscan/scan_helpers.h"
#include "tests/support/fixture.h"

std::vector<manifest_row_s> read_manifest(const std::string& path) {
    std::ifstream in(std::string(QUARNEL_SOURCE_DIR) + "/tests/fixtures/" + path);
    std::vector<manifest_row_s> rows;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::istringstream fields(line);
        manifest_row_s row;
        fields >> row.name >> row.offset >> row.size >> row.sha256 >> row.expectation;
        if (row.expectation == "split") {
            fields >> row.first_size >> row.second_offset;
        }
        rows.push_back(row);
    }
    return rows;
}

namespace {

// The bytes of a find as recovery copies them: both pieces of a find in two.
std::vector<uint8_t> find_bytes(const std::vector<uint8_t>& image, const test_find_s& f) {
    const uint64_t first = f.first_size ? f.first_size : f.size;
    std::vector<uint8_t> out(image.begin() + static_cast<long>(f.start),
                             image.begin() + static_cast<long>(f.start + first));
    if (f.first_size) {
        out.insert(out.end(), image.begin() + static_cast<long>(f.second_start),
                   image.begin() + static_cast<long>(f.second_start + f.size - first));
    }
    return out;
}

std::string sha256_of(const std::vector<uint8_t>& bytes) {
    std::string path = scratch_dir("carve") + "/piece";
    write_file_bytes(path, bytes);
    return file_sha256(path);
}

// The extension a file of this fixture name must be reported with.
std::string expected_extension(const std::string& name) {
    return name.substr(name.rfind('.') + 1);
}

// One fixture image: carve (formats side by side) or cases (GIMP images, text, JPEGs in two
// pieces).
class carve_fixture_test : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        sc_load_config("/nonexistent/Quarnel.conf");  // the built-in types
        rows = read_manifest("carve/" + GetParam() + ".manifest");
        ASSERT_FALSE(rows.empty()) << "the carving fixture's manifest is missing";
        bytes = read_file_bytes(fixture_path("carve/" + GetParam() + ".img"));
        ASSERT_FALSE(bytes.empty());
        memory_source_c source(bytes);
        sc_control_s control;
        control.user = &collected;
        control.found_callback = test_collect;
        control.split_callback = test_collect_split;
        ASSERT_EQ(sc_scan_source(&control, source), 0);
        EXPECT_EQ(control.progress.load(), 1.0);
        for (const test_find_s& f : collected.list) {
            by_start[f.start] = f;
        }
    }
    std::vector<manifest_row_s> rows;
    std::vector<uint8_t> bytes;
    test_finds_s collected;
    std::map<uint64_t, test_find_s> by_start;
};

TEST_P(carve_fixture_test, every_file_comes_out_with_its_own_size_and_bytes) {
    for (const manifest_row_s& row : rows) {
        if (row.expectation != "exact" && row.expectation != "split") {
            continue;
        }
        SCOPED_TRACE(row.name + " at " + std::to_string(row.offset));
        auto found = by_start.find(row.offset);
        ASSERT_NE(found, by_start.end()) << "not found";
        const test_find_s& f = found->second;
        EXPECT_EQ(f.size, row.size);
        EXPECT_EQ(f.extension, expected_extension(row.name));
        if (row.expectation == "split") {
            EXPECT_EQ(f.first_size, row.first_size);
            EXPECT_EQ(f.second_start, row.second_offset);
        } else {
            EXPECT_EQ(f.first_size, 0u) << "a contiguous file reported in two pieces";
        }
        if (f.size == row.size) {
            EXPECT_EQ(sha256_of(find_bytes(bytes, f)), row.sha256);
        }
    }
}

TEST_P(carve_fixture_test, cut_and_bodiless_files_do_not_swallow_their_neighbours) {
    for (size_t i = 0; i < rows.size(); ++i) {
        const manifest_row_s& row = rows[i];
        SCOPED_TRACE(row.name + " at " + std::to_string(row.offset));
        auto found = by_start.find(row.offset);
        if (row.expectation == "none") {
            EXPECT_EQ(found, by_start.end()) << "a header without a body was reported";
        } else if (row.expectation == "partial") {
            ASSERT_NE(found, by_start.end()) << "the cut-short file was lost";
            ASSERT_LT(i + 1, rows.size());
            EXPECT_LE(found->second.start + found->second.size, rows[i + 1].offset);
        }
    }
}

TEST_P(carve_fixture_test, reports_nothing_but_the_placed_files) {
    std::map<uint64_t, const manifest_row_s*> placed;
    for (const manifest_row_s& row : rows) {
        placed[row.offset] = &row;
    }
    for (const test_find_s& f : collected.list) {
        EXPECT_TRUE(placed.count(f.start))
            << "noise reported as " << f.extension << " at " << f.start << " size " << f.size;
        EXPECT_LE(f.start + f.size, bytes.size());
    }
}

INSTANTIATE_TEST_SUITE_P(fixtures, carve_fixture_test, ::testing::Values("carve", "cases"),
                         [](const ::testing::TestParamInfo<std::string>& fixture) {
                             return fixture.param;
                         });

}  // namespace

// A progressive JPEG can be cut inside a segment between two scans (tables, a comment): the
// first piece then ends in the middle of that segment, and only decoding on into the next
// scan tells a true second piece from noise that happens to hold a marker.
TEST(carve_split_jpeg_test, progressive_cut_inside_a_segment_between_scans_is_found_whole) {
    sc_load_config("/nonexistent/Quarnel.conf");
    std::vector<manifest_row_s> rows = read_manifest("carve/cases.manifest");
    std::vector<uint8_t> image = read_file_bytes(fixture_path("carve/cases.img"));
    auto row = std::find_if(rows.begin(), rows.end(), [](const manifest_row_s& r) {
        return r.name == "split_progressive.jpg";
    });
    ASSERT_NE(row, rows.end());
    ASSERT_GE(image.size(), row->second_offset + row->size - row->first_size);
    test_find_s whole{"jpg", row->offset, row->size, row->first_size, row->second_offset};
    std::vector<uint8_t> jpeg = find_bytes(image, whole);
    ASSERT_EQ(sha256_of(jpeg), row->sha256);

    // Before the second scan's header, a comment that runs over a sector boundary.
    const uint8_t sos[] = {0xFF, 0xDA};
    auto first_scan = std::search(jpeg.begin(), jpeg.end(), sos, sos + 2);
    auto second_scan = std::search(first_scan + 2, jpeg.end(), sos, sos + 2);
    ASSERT_NE(second_scan, jpeg.end());
    const size_t at = static_cast<size_t>(second_scan - jpeg.begin());
    const size_t cut = (at + 4 + 511) / 512 * 512;
    const size_t text = cut - (at + 4) + 100;
    std::vector<uint8_t> comment = {0xFF, 0xFE, static_cast<uint8_t>((text + 2) >> 8),
                                    static_cast<uint8_t>(text + 2)};
    comment.insert(comment.end(), text, 'c');
    jpeg.insert(jpeg.begin() + static_cast<long>(at), comment.begin(), comment.end());

    // In noise, with 200 clusters of 4096 bytes between the pieces: far more places where a
    // marker could end the scan than whole decodes are allowed.
    const size_t start = 65536;
    const size_t gap = 200 * 4096;
    std::vector<uint8_t> bytes = test_noise(start + jpeg.size() + gap + 8192, 17);
    std::copy(jpeg.begin(), jpeg.begin() + static_cast<long>(cut), bytes.begin() + start);
    std::copy(jpeg.begin() + static_cast<long>(cut), jpeg.end(),
              bytes.begin() + static_cast<long>(start + cut + gap));

    std::vector<test_find_s> finds = scan_bytes(bytes);
    auto found = std::find_if(finds.begin(), finds.end(),
                              [&](const test_find_s& f) { return f.start == start; });
    ASSERT_NE(found, finds.end());
    EXPECT_EQ(found->size, jpeg.size());
    EXPECT_EQ(found->first_size, cut);
    EXPECT_EQ(found->second_start, start + cut + gap);
    EXPECT_TRUE(find_bytes(bytes, *found) == jpeg) << "the pieces joined are not the file";
}

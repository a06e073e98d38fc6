// The deep scan over small images of real files laid out with noise between them: every
// placed file whose size its structure gives comes back with exactly that size, files in two
// pieces come back whole, and nothing else is reported.
#include <gtest/gtest.h>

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

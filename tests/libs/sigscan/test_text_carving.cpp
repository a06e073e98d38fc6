// Text files without a magic number: where they start, where they end whatever follows them,
// what they are called, and that noise never turns into text.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "tests/libs/sigscan/scan_helpers.h"

namespace {

class text_carving_test : public ::testing::Test {
protected:
    // Each test loads the configuration from a path under /nonexistent before it scans.
    void SetUp() override { sc_load_config("/nonexistent/Quarnel.conf"); }
};

// The another_file case places these bytes at 2560 and expects them reported as "gif", as the
// second find after the text.
const std::vector<uint8_t> tiny_gif = join({text_bytes("GIF89a"),
                                            {1, 0, 1, 0, 0, 0, 0},
                                            {0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0},
                                            {2, 2, 0x4C, 0x01, 0, 0x3B}});

// Pseudo-random bytes with no structure at all (unlike test_noise, not even at boundaries).
std::vector<uint8_t> random_bytes(size_t n, uint32_t seed) {
    // Keeps the top 8 bits of each 32-bit output; one seed always gives the same bytes, so every
    // noise case can be reproduced.
    std::mt19937 generator(seed);
    std::vector<uint8_t> bytes(n);
    for (uint8_t& b : bytes) {
        b = static_cast<uint8_t>(generator() >> 24);
    }
    return bytes;
}

enum class after_e { zeros, noise, another_file };

TEST_F(text_carving_test, text_ends_where_it_ends_whatever_follows_and_is_named_by_its_head) {
    const std::string bom = "\xEF\xBB\xBF";
    const struct {
        const char* text;
        const char* extension;
    } files[] = {
        {"#!/bin/sh\nset -eu\necho \"copying $1\"\ncp \"$1\" /backup/\n", "sh"},
        {"#!/usr/bin/env python3\nimport sys\n\nprint(sys.argv[1:])  # caf\xC3\xA9 \xE2\x82\xAC\n",
         "py"},
        {"#! /usr/bin/perl -w\nprint \"hello\\n\";\n", "pl"},
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- drawn by hand -->\n"
         "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\">\n"
         "<rect width=\"5\" height=\"5\"/>\n</svg>",
         "svg"},
        {"<?xml version=\"1.0\"?>\n<catalog>\n  <book id=\"1\">Tides</book>\n</catalog>\n", "xml"},
        {"<!DOCTYPE html>\n<html><head><title>Notes</title></head>\n<body><p>Hi</p></body>\n"
         "</html>\n",
         "html"},
        {"{\n  \"name\": \"quarnel\",\n  \"sizes\": [1, 2, {\"deep\": \"}\"}]\n}", "json"},
        {"{\"id\": 1, \"tags\": [\"a\", \"b\"]}", "json"},
        {"\xEF\xBB\xBFname,age,city\nAnna,34,Graz\nJo\xC3\xABl,29,Li\xC3\xA8ge\n", "csv"},
        {"\xEF\xBB\xBFShopping list\r\n- bread\r\n- milk\r\n", "txt"},
    };
    // 3 kinds of following bytes times 10 texts give 30 cases; each text is under 512 bytes, so at
    // 2048 it ends before the GIF at 2560, with noise in between.
    for (after_e after : {after_e::zeros, after_e::noise, after_e::another_file}) {
        for (const auto& f : files) {
            SCOPED_TRACE(std::string(f.extension) + " followed by " +
                         (after == after_e::zeros   ? "zeros"
                          : after == after_e::noise ? "noise"
                                                    : "noise, then another file"));
            // Every noise case uses seed 31, so the bytes after a text differ only by the text
            // laid over them.
            std::vector<uint8_t> bytes =
                after == after_e::zeros ? std::vector<uint8_t>(8192, 0) : random_bytes(8192, 31);
            std::vector<uint8_t> text = text_bytes(f.text);
            put(bytes, 2048, text);
            if (after == after_e::another_file) {
                put(bytes, 2560, tiny_gif);
            }
            std::vector<test_find_s> finds = scan_bytes(bytes);
            ASSERT_GE(finds.size(), 1u);
            // The first find must start exactly at the text and have exactly its length, so
            // neither trailing zeros nor noise may be counted as part of it.
            EXPECT_EQ(finds[0].start, 2048u);
            EXPECT_EQ(finds[0].size, text.size());
            EXPECT_EQ(finds[0].extension, f.extension);
            if (after == after_e::another_file) {
                // Exactly two finds: the GIF follows the text, and the noise around them must
                // yield nothing.
                ASSERT_EQ(finds.size(), 2u);
                EXPECT_EQ(finds[1].extension, "gif");
            } else {
                EXPECT_EQ(finds.size(), 1u);
            }
        }
    }
}

TEST_F(text_carving_test, a_line_that_looks_like_a_head_does_not_end_the_file) {
    // JSON lines, one object per line, two of them starting on a sector boundary.
    std::string lines;
    // Appends one line ending exactly at byte `end`: 12 is the 9 characters of the opening part
    // plus the 3 of the closing quote, brace and newline; `end` must be at least 12 past the
    // current length. From empty, pad_line_to(1024) adds 1012 x's.
    auto pad_line_to = [&lines](size_t end) {
        lines += "{\"pad\": \"" + std::string(end - lines.size() - 12, 'x') + "\"}\n";
    };
    const std::string boundary_line = "{\"line\": \"on a boundary\"}\n";
    pad_line_to(1024);
    lines += boundary_line;
    pad_line_to(2048);
    lines += boundary_line + "{\"last\": true}\n";
    std::vector<uint8_t> bytes(16384, 0);
    // Placed at 512, the boundary lines start at 512 + 1024 and 512 + 2048, both multiples of 512.
    put(bytes, 512, text_bytes(lines));
    std::vector<test_find_s> finds = scan_bytes(bytes);
    // The boundary lines look like the head of a new JSON file, yet the whole run must come back
    // as one find of its full length.
    ASSERT_EQ(finds.size(), 1u);
    EXPECT_EQ(finds[0].extension, "json");
    EXPECT_EQ(finds[0].size, lines.size());
}

TEST_F(text_carving_test, heads_without_a_line_of_text_are_not_files) {
    std::vector<uint8_t> bytes = random_bytes(64 * 1024, 7);
    const char* heads[] = {"#!/bin/sh",      "<?xml ",    "<svg ",
                           "<!DOCTYPE html", "{\"key\":", "\xEF\xBB\xBF"};
    // The six heads sit at 512, 4608, ... up to 20992, all well inside the 64 KiB of noise.
    size_t at = 512;
    for (const char* head : heads) {
        put(bytes, at, text_bytes(head));
        // Overwrites the byte just after the head; for the byte-order mark that is its fourth
        // byte.
        bytes[at + std::strlen(head)] = 0x80;  // straight into bytes that are not text
        at += 4096;
    }
    for (const test_find_s& f : scan_bytes(bytes)) {
        ADD_FAILURE() << f.extension << " at " << f.start << " size " << f.size;
    }
}

TEST_F(text_carving_test, noise_holds_no_text) {
    std::vector<uint8_t> bytes = random_bytes(8u << 20, 2026);
    // 8 MiB of noise may still be reported as other kinds of files; only the text extensions
    // listed here fail the test.
    for (const test_find_s& f : scan_bytes(bytes)) {
        EXPECT_NE(f.extension, "txt");
        EXPECT_TRUE(f.extension != "sh" && f.extension != "py" && f.extension != "xml" &&
                    f.extension != "html" && f.extension != "svg" && f.extension != "json" &&
                    f.extension != "csv")
            << f.extension << " at " << f.start;
    }
}

}  // namespace

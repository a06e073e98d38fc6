// Pause, stop, progress and read errors during a scan; plain reading through a handle.
#include <gtest/gtest.h>

#include <thread>

#include "tests/libs/sigscan/scan_helpers.h"
#include "tests/support/fixture.h"

namespace {

// The scan-control tests place these bytes in noise as the one file to be found; the bad-area test
// expects exactly one find, at their offset.
std::vector<uint8_t> small_gif() {
    return join({text_bytes("GIF89a"),
                 {1, 0, 1, 0, 0, 0, 0},
                 {0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0},
                 {2, 2, 0x4C, 0x01, 0, 0x3B}});
}

// pause is set before the scan thread starts, so the stop stored from this thread reaches a
// waiting scan, which must return 1, report nothing and leave progress below 1.0.
TEST(scan_control, stop_during_a_pause_ends_the_scan_without_reading_on) {
    sc_load_config("/nonexistent/Quarnel.conf");
    std::vector<uint8_t> bytes = test_noise(8u << 20, 6);
    put(bytes, 512, small_gif());
    memory_source_c source(bytes);
    test_finds_s finds;
    sc_control_s control;
    control.user = &finds;
    control.found_callback = test_collect;
    control.pause.store(1);
    // Starts at a value the test never expects, so a scan that never assigned it fails the check
    // against 1.
    int result = -2;
    std::thread scan([&] { result = sc_scan_source(&control, source); });
    control.stop.store(3);
    scan.join();
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(finds.list.empty());
    EXPECT_LT(control.progress.load(), 1.0);
}

TEST(scan_control, a_bad_area_costs_only_itself) {
    sc_load_config("/nonexistent/Quarnel.conf");
    std::vector<uint8_t> bytes = test_noise(1u << 20, 7);
    put(bytes, 4096, small_gif());
    memory_source_c source(bytes);
    // Reads from 512 KiB on fail, but the file at 4096 lies before them: it must still be found,
    // with a result of 0 and progress at 1.0.
    source.fail_reads_from(512 * 1024);
    test_finds_s finds;
    sc_control_s control;
    control.user = &finds;
    control.found_callback = test_collect;
    EXPECT_EQ(sc_scan_source(&control, source), 0);
    ASSERT_EQ(finds.list.size(), 1u);
    EXPECT_EQ(finds.list[0].start, 4096u);
    EXPECT_EQ(control.progress.load(), 1.0);
}

TEST(scan_control, handle_reads_from_any_offset_and_stops_at_the_end) {
    std::string path = scratch_dir("handle") + "/device.img";
    std::vector<uint8_t> bytes = test_noise(3000, 8);
    write_file_bytes(path, bytes);
    sc_handle handle = sc_open(path.c_str());
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(sc_size(handle), 3000u);
    // 3000 - 2900 leaves 100 bytes, so a 512-byte read returns 100 and the next read returns 0;
    // seeking to 4000, past the size, returns -1.
    EXPECT_EQ(sc_seek(handle, 2900, 0), 0);
    uint8_t buffer[512];
    EXPECT_EQ(sc_read(handle, buffer, sizeof buffer), 100);
    EXPECT_EQ(buffer[0], bytes[2900]);
    EXPECT_EQ(sc_read(handle, buffer, sizeof buffer), 0);
    EXPECT_EQ(sc_seek(handle, 4000, 0), -1);
    sc_close(handle);
    EXPECT_EQ(sc_open("/nonexistent/device"), nullptr);
}

}  // namespace

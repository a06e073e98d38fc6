// The ".sav" scan-result file: layout, round trip and damaged or hostile files.
#include <gtest/gtest.h>

#include <zlib.h>

#include <QFile>
#include <cstring>
#include <filesystem>
#include <functional>

#include "engines/raw_recovery.h"
#include "tests/support/fixture.h"

namespace {

// The device path is only written into headers; these tests that recover from it replace it with a
// real file first.
class scan_result_test : public ::testing::Test {
protected:
    void SetUp() override {
        dir = scratch_dir("sav");
        volume_item_s volume;
        volume.volume_path = "/dev/sdz1";
        engine.set_volume(volume);
    }
    QString path(const std::string& name) { return QString::fromStdString(dir + "/" + name); }
    std::string dir;
    raw_recovery_c engine;
};

// A .sav is a 256-byte header holding the device path, then 32 bytes per record. The second record
// starts at byte 288, with its start offset at +8: 4096 is 0x1000, so byte +9 is 0x10. Its
// extension is at +24.
TEST_F(scan_result_test, round_trip_keeps_records_and_groups) {
    engine.add_record("jpg", 512, 1000);
    engine.add_record("doc", 4096, 20000);
    engine.add_record("jpg", 1u << 30, 7);
    ASSERT_EQ(engine.save_result(path("r.sav")), 0);
    std::vector<uint8_t> file = read_file_bytes(dir + "/r.sav");
    ASSERT_EQ(file.size(), 256u + 3 * 32);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.data())), "/dev/sdz1");
    EXPECT_EQ(file[256 + 32 + 8 + 1], 0x10);  // second record's start offset, 4096 LE
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&file[256 + 32 + 24]), 3), "doc");

    raw_recovery_c loaded;
    EXPECT_EQ(loaded.load_result(path("r.sav")), "/dev/sdz1");
    ASSERT_EQ(loaded.records().size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(loaded.records()[i].index, engine.records()[i].index);
        EXPECT_EQ(loaded.records()[i].start_offset, engine.records()[i].start_offset);
        EXPECT_EQ(loaded.records()[i].size, engine.records()[i].size);
        EXPECT_EQ(raw_record_extension(loaded.records()[i]),
                  raw_record_extension(engine.records()[i]));
    }
    // Groups map each extension to its records' indexes in the order they were added.
    std::map<std::string, std::vector<uint64_t>> groups = {{"jpg", {0, 2}}, {"doc", {1}}};
    EXPECT_EQ(loaded.by_extension(), groups);
}

// In memory the whole extension is kept; the file holds only its first 8 bytes, so a load gives
// "abcdefgh".
TEST_F(scan_result_test, long_extensions_keep_eight_bytes) {
    engine.add_record("abcdefghij", 0, 1);
    EXPECT_EQ(engine.by_extension().begin()->first, "abcdefghij");
    ASSERT_EQ(engine.save_result(path("long.sav")), 0);
    raw_recovery_c loaded;
    ASSERT_FALSE(loaded.load_result(path("long.sav")).isEmpty());
    EXPECT_EQ(loaded.by_extension().begin()->first, "abcdefgh");
}

TEST_F(scan_result_test, nothing_to_save_or_a_path_that_does_not_fit_writes_nothing) {
    // With no records, nothing is saved and no file is created.
    EXPECT_EQ(engine.save_result(path("empty.sav")), -1);
    EXPECT_FALSE(QFile::exists(path("empty.sav")));
    volume_item_s volume;
    // "/dev/" plus 251 characters is 256 bytes, which leaves no room in the 256-byte header for
    // the ending zero, so nothing is saved.
    volume.volume_path = "/dev/" + QString(251, u'x');  // 256 bytes
    engine.set_volume(volume);
    engine.add_record("jpg", 0, 1);
    EXPECT_EQ(engine.save_result(path("long.sav")), -1);
    EXPECT_FALSE(QFile::exists(path("long.sav")));
    volume.volume_path = "/dev/" + QString(250, u'x');  // 255 bytes: fits with its zero
    engine.set_volume(volume);
    EXPECT_EQ(engine.save_result(path("fits.sav")), 0);
    raw_recovery_c loaded;
    EXPECT_EQ(loaded.load_result(path("fits.sav")), volume.volume_path);
}

// Non-ASCII characters, both in the stored device path and in the .sav's own file name, survive a
// save and a load.
TEST_F(scan_result_test, non_ascii_names_load_again) {
    volume_item_s volume;
    volume.volume_path = QString::fromUtf8("/srv/Prüfung/Fotos ä.img");
    engine.set_volume(volume);
    engine.add_record("jpg", 0, 1);
    QString name = path("Ergebnis ö.sav");
    ASSERT_EQ(engine.save_result(name), 0);
    raw_recovery_c loaded;
    EXPECT_EQ(loaded.load_result(name), volume.volume_path);
}

// Cut to 100 bytes, the header is incomplete; at 256 there are no records; 287 leaves a record one
// byte short; and 289 leaves one byte after a record. Each is refused, and the earlier load's
// single record and device path are left as they were.
TEST_F(scan_result_test, damaged_files_are_refused_and_change_nothing) {
    engine.add_record("png", 0, 5);
    ASSERT_EQ(engine.save_result(path("good.sav")), 0);
    std::vector<uint8_t> good = read_file_bytes(dir + "/good.sav");
    struct case_s {
        const char* name;
        size_t size;
    } cases[] = {{"short_header", 100},
                 {"header_only", 256},
                 {"part_record", 256 + 31},
                 {"extra_bytes", 256 + 33}};
    raw_recovery_c loaded;
    ASSERT_FALSE(loaded.load_result(path("good.sav")).isEmpty());
    for (const case_s& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = good;
        // `resize` cuts the copy or pads it with zeros to the case's size.
        bytes.resize(c.size, 0);
        write_file_bytes(dir + "/" + c.name, bytes);
        EXPECT_TRUE(loaded.load_result(path(c.name)).isEmpty());
        EXPECT_EQ(loaded.records().size(), 1u);
        EXPECT_EQ(loaded.device_path(), "/dev/sdz1");
    }
    EXPECT_TRUE(loaded.load_result(path("missing.sav")).isEmpty());
}

// A stored index is a record's identity: recovery and the groups go by it, not by the record's
// position. The device's bytes are `i / 16`, so the 16 bytes at 512 are all 32 and those at 1024
// are all 64.
TEST_F(scan_result_test, stored_indexes_are_kept_and_recovery_stays_inside) {
    std::string device = dir + "/device.img";
    std::vector<uint8_t> data(4096);
    for (size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<uint8_t>(i / 16);
    }
    write_file_bytes(device, data);
    // Two records whose stored indexes are 9 and 0, in that order.
    std::vector<uint8_t> file(256 + 64, 0);
    std::copy(device.begin(), device.end(), file.begin());
    // Record layout: index at +0, start at +8 (byte +9 = 0x02 gives 0x200 = 512), size at +16,
    // extension at +24.
    file[256 + 0] = 9;
    file[256 + 8 + 1] = 0x02;  // start 512
    file[256 + 16] = 16;       // size 16
    file[256 + 24] = 'a';
    file[256 + 32 + 8 + 1] = 0x04;  // start 1024
    file[256 + 32 + 16] = 16;
    file[256 + 32 + 24] = 'b';
    write_file_bytes(dir + "/odd.sav", file);
    raw_recovery_c loaded;
    ASSERT_EQ(loaded.load_result(path("odd.sav")).toStdString(), device);
    volume_item_s volume;
    volume.volume_path = QString::fromStdString(device);
    loaded.set_volume(volume);
    EXPECT_EQ(loaded.records()[0].index, 9u);
    EXPECT_EQ(loaded.by_extension().at("a"), std::vector<uint64_t>{9});
    ASSERT_EQ(loaded.recover_file(9, path("nine")), 0);
    EXPECT_EQ(read_file_bytes(dir + "/nine"), std::vector<uint8_t>(16, 512 / 16));
    // There are two records, but neither stored index is 1, so this fails.
    EXPECT_EQ(loaded.recover_file(1, path("one")), -1);
    EXPECT_EQ(loaded.recover_file(0, path("zero")), 0);
    EXPECT_EQ(read_file_bytes(dir + "/zero"), std::vector<uint8_t>(16, 1024 / 16));
}

// A result of three finds, the second in two pieces.
void add_three_finds(raw_recovery_c& engine) {
    // Only the JPEG is split: 4096 bytes at 8192, then the other 5904 bytes from 1 MiB.
    engine.add_record("png", 512, 100);
    engine.note_split(4096, 1u << 20);
    engine.add_record("jpg", 8192, 10000);
    engine.add_record("gif", 20480, 50);
}

// A split does not change the .sav: its record still holds the first piece's start and the total
// size. The pieces go into a map file beside it, 68 bytes for this one split.
TEST_F(scan_result_test, finds_in_two_pieces_keep_the_sav_layout_and_their_pieces_beside_it) {
    add_three_finds(engine);
    ASSERT_EQ(engine.save_result(path("r.sav")), 0);
    // The .sav is what it always was: the second find holds its first piece's start and the
    // size of both pieces.
    std::vector<uint8_t> file = read_file_bytes(dir + "/r.sav");
    ASSERT_EQ(file.size(), 256u + 3 * 32);
    // `raw_record_load` decodes one 32-byte record back into its fields.
    raw_record_s second = raw_record_load(&file[256 + 32]);
    EXPECT_EQ(second.index, 1u);
    EXPECT_EQ(second.start_offset, 8192u);
    EXPECT_EQ(second.size, 10000u);
    EXPECT_EQ(read_file_bytes(dir + "/r.sav.frag").size(), 40u + 24 + 4);

    raw_recovery_c loaded;
    ASSERT_EQ(loaded.load_result(path("r.sav")), "/dev/sdz1");
    EXPECT_EQ(loaded.fragment_map_status(), raw_fragment_map_e::loaded);
    // The note is empty when the map loaded; it has text only when the map is missing or rejected.
    EXPECT_TRUE(loaded.fragment_map_note(path("r.sav")).isEmpty());
    raw_fragment_s fragment;
    ASSERT_TRUE(loaded.find_fragment(1, fragment));
    EXPECT_EQ(fragment.first_size, 4096u);
    EXPECT_EQ(fragment.second_start, 1u << 20);
    EXPECT_FALSE(loaded.find_fragment(0, fragment));
    EXPECT_FALSE(loaded.find_fragment(2, fragment));
}

// A save writes a map even with no splits, so a load of such a result reports it as loaded, not
// missing.
TEST_F(scan_result_test, a_result_without_pieces_still_gets_an_empty_fragment_map) {
    engine.add_record("png", 512, 100);
    ASSERT_EQ(engine.save_result(path("plain.sav")), 0);
    raw_recovery_c loaded;
    ASSERT_FALSE(loaded.load_result(path("plain.sav")).isEmpty());
    EXPECT_EQ(loaded.fragment_map_status(), raw_fragment_map_e::loaded);
}

// The map must belong to its .sav and fit its records; if it does not, the finds still load but
// without pieces. Another result whose one size differs, a flipped byte, a changed header byte or
// a cut map are all refused.
TEST_F(scan_result_test, a_missing_or_wrong_fragment_map_is_told_and_the_finds_load_whole) {
    add_three_finds(engine);
    ASSERT_EQ(engine.save_result(path("r.sav")), 0);
    const std::vector<uint8_t> map = read_file_bytes(dir + "/r.sav.frag");
    raw_recovery_c other;
    volume_item_s volume;
    volume.volume_path = "/dev/sdz1";
    other.set_volume(volume);
    other.add_record("png", 512, 100);
    other.note_split(4096, 1u << 20);
    other.add_record("jpg", 8192, 10001);  // another result: one size differs
    other.add_record("gif", 20480, 50);
    ASSERT_EQ(other.save_result(path("other.sav")), 0);

    auto with_map = [&](const std::vector<uint8_t>& bytes) {
        write_file_bytes(dir + "/r.sav.frag", bytes);
    };
    auto changed = [&](size_t at, uint8_t value) {
        std::vector<uint8_t> bytes = map;
        bytes[at] = value;
        return bytes;
    };
    // Well-formed maps for this result whose entries do not fit its records.
    const std::vector<uint8_t> sav = read_file_bytes(dir + "/r.sav");
    // Builds a well-formed map tied to this .sav by passing its size and its CRC-32, so only the
    // entry itself can make it unfit.
    auto bound_map = [&](uint64_t index, raw_fragment_s fragment) {
        QByteArray bytes = raw_fragment_map_bytes(
            {{index, fragment}}, sav.size(),
            static_cast<uint32_t>(crc32(0, sav.data(), static_cast<uInt>(sav.size()))));
        return std::vector<uint8_t>(bytes.begin(), bytes.end());
    };
    const struct {
        const char* name;
        std::function<void()> prepare;
        raw_fragment_map_e status;
    } cases[] = {
        {"missing", [&] { std::filesystem::remove(dir + "/r.sav.frag"); },
         raw_fragment_map_e::missing},
        {"another result's", [&] { with_map(read_file_bytes(dir + "/other.sav.frag")); },
         raw_fragment_map_e::invalid},
        {"damaged", [&] { with_map(changed(60, map[60] ^ 1)); }, raw_fragment_map_e::invalid},
        {"of a later version", [&] { with_map(changed(8, 2)); }, raw_fragment_map_e::invalid},
        {"cut short",
         [&] {
             with_map({map.begin(), map.end() - 5});
         },
         raw_fragment_map_e::invalid},
        {"an entry for no record",
         [&] {
             // Stored index 7 names no record in the .sav, so the map is refused.
             with_map(bound_map(7, {4096, 1u << 20}));
         },
         raw_fragment_map_e::invalid},
        {"a first piece as large as the find",
         [&] {
             // A first piece as large as the find's 10000 bytes leaves nothing for a second piece,
             // so the map is refused.
             with_map(bound_map(1, {10000, 1u << 20}));
         },
         raw_fragment_map_e::invalid},
        {"rebuilt from its entries",
         [&] {
             // The same entry the save wrote, rebuilt by `raw_fragment_map_bytes`, is accepted.
             with_map(bound_map(1, {4096, 1u << 20}));
         },
         raw_fragment_map_e::loaded},
        {"intact", [&] { with_map(map); }, raw_fragment_map_e::loaded},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare();
        raw_recovery_c loaded;
        ASSERT_EQ(loaded.load_result(path("r.sav")), "/dev/sdz1");
        EXPECT_EQ(loaded.records().size(), 3u);
        EXPECT_EQ(loaded.fragment_map_status(), c.status);
        raw_fragment_s fragment;
        // Only a loaded map gives the JPEG its pieces and leaves the note empty; in every other
        // case the three records still load.
        EXPECT_EQ(loaded.find_fragment(1, fragment), c.status == raw_fragment_map_e::loaded);
        EXPECT_EQ(loaded.fragment_map_note(path("r.sav")).isEmpty(),
                  c.status == raw_fragment_map_e::loaded);
    }
}

}  // namespace

namespace {

// A ".sav" for "/dev/sdz1" of `good` plausible records followed by `bad` copies of `hostile`.
std::vector<uint8_t> result_file(size_t good, size_t bad, const raw_record_s& hostile) {
    // Builds the header from zeros with the device path copied in. The first `good` records start
    // at 4096 × i, are 100 bytes long and are "jpg"; the rest copy `hostile`. Every record gets
    // index i.
    std::vector<uint8_t> bytes(256, 0);
    const std::string device = "/dev/sdz1";
    std::copy(device.begin(), device.end(), bytes.begin());
    for (size_t i = 0; i < good + bad; ++i) {
        raw_record_s record = hostile;
        if (i < good) {
            // Clearing the record first leaves the extension's remaining bytes at zero.
            record = {};
            record.start_offset = 4096 * i;
            record.size = 100;
            std::memcpy(record.extension, "jpg", 3);
        }
        record.index = i;
        uint8_t stored[raw_record_bytes];
        raw_record_store(record, stored);
        bytes.insert(bytes.end(), stored, stored + raw_record_bytes);
    }
    return bytes;
}

// The extension is taken as a 9-char array so an 8-character literal plus its zero fits; only the
// 8 bytes are copied.
raw_record_s hostile_record(uint64_t start, uint64_t size, const char (&extension)[9]) {
    raw_record_s record;
    record.start_offset = start;
    record.size = size;
    std::memcpy(record.extension, extension, 8);
    return record;
}

}  // namespace

// For each kind of impossible record, the tolerated number of them is dropped and the 5 good
// records load; one more makes the whole file refused. Size 0; a start of UINT64_MAX - 10 whose
// end, with 100 bytes, passes 64 bits; an empty extension; control bytes; a dot; a path; bytes
// after the extension's zero; and non-ASCII bytes are each impossible.
TEST_F(scan_result_test, impossible_records_are_dropped_and_many_of_them_refuse_the_file) {
    struct case_s {
        const char* what;
        raw_record_s record;
    } cases[] = {
        {"no size", hostile_record(512, 0, "jpg\0\0\0\0\0")},
        {"end past 64 bits", hostile_record(UINT64_MAX - 10, 100, "jpg\0\0\0\0\0")},
        {"no extension", hostile_record(512, 10, "\0\0\0\0\0\0\0\0")},
        {"escape sequence", hostile_record(512, 10, "\x1b[2J\0\0\0\0")},
        {"a dot", hostile_record(512, 10, "tar.gz\0\0")},
        {"a path", hostile_record(512, 10, "../x\0\0\0\0")},
        {"bytes after the end", hostile_record(512, 10, "jpg\0zzzz")},
        {"non-ASCII", hostile_record(512, 10, "\xc3\xa9t\xc3\xa9\0\0\0")},
    };
    for (const case_s& c : cases) {
        SCOPED_TRACE(c.what);
        // A few are dropped, the rest is kept.
        write_file_bytes(dir + "/few.sav",
                         result_file(5, raw_result_tolerated_rejections, c.record));
        raw_recovery_c few;
        EXPECT_EQ(few.load_result(path("few.sav")), "/dev/sdz1");
        EXPECT_EQ(few.records().size(), 5u);
        EXPECT_EQ(few.rejected_records(), raw_result_tolerated_rejections);
        ASSERT_EQ(few.by_extension().size(), 1u);
        EXPECT_EQ(few.by_extension().begin()->first, "jpg");
        // More, and the file is damaged.
        write_file_bytes(dir + "/many.sav",
                         result_file(5, raw_result_tolerated_rejections + 1, c.record));
        raw_recovery_c many;
        EXPECT_TRUE(many.load_result(path("many.sav")).isEmpty());
        EXPECT_EQ(many.rejected_records(), raw_result_tolerated_rejections + 1);
        // The stored count includes the rejected records, even though a refused file keeps no
        // records.
        EXPECT_EQ(many.stored_records(), 5 + raw_result_tolerated_rejections + 1);
        EXPECT_TRUE(many.records().empty());
    }
}

// `records_end` is the furthest end of any find, 7 × 4096 + 100 = 28772. `drop_records_past`
// removes finds ending past the device, also from the groups, and returns -1 when too many go.
// With 5 × 4096 bytes, records 5 to 7 are dropped and 0 is returned; with 4 × 4096, record 4 ends
// at 16484, so four are dropped and -1 is returned, yet the four kept stay.
TEST_F(scan_result_test, records_past_the_device_are_dropped_once_it_is_known) {
    // Records start at 0, 4096, 8192, … and are 100 bytes long.
    write_file_bytes(dir + "/r.sav", result_file(8, 0, {}));
    struct case_s {
        uint64_t device_bytes;
        int32_t status;
        size_t kept;
    } cases[] = {
        {1u << 20, 0, 8},        // all inside
        {7 * 4096 + 100, 0, 8},  // the last ends at the very end
        {7 * 4096 + 99, 0, 7},   // the last ends one byte past it
        {5 * 4096, 0, 5},        // three start past the end: still a few
        {4 * 4096, -1, 4},       // four: not this result's device, or damaged
    };
    for (const case_s& c : cases) {
        SCOPED_TRACE(c.device_bytes);
        raw_recovery_c loaded;
        ASSERT_FALSE(loaded.load_result(path("r.sav")).isEmpty());
        EXPECT_EQ(loaded.records_end(), 7 * 4096 + 100u);
        EXPECT_EQ(loaded.drop_records_past(c.device_bytes), c.status);
        EXPECT_EQ(loaded.records().size(), c.kept);
        EXPECT_EQ(loaded.by_extension().at("jpg").size(), c.kept);
        EXPECT_EQ(loaded.find_record(7) != nullptr, c.kept == 8);
    }
}

// Map entries are keyed by stored index. The damaged record, stored index 1, is rejected, and its
// entry is left unmatched without making the map invalid. The JPEG keeps stored index 2 and its
// pieces, though it now sits at position 1.
TEST_F(scan_result_test,
       the_fragment_map_follows_stored_indexes_when_damaged_records_are_left_out) {
    engine.add_record("png", 512, 100);
    engine.note_split(512, 1u << 20);  // a piece for a record that is left out on load
    engine.add_record("", 4096, 0);    // no extension, no size: damaged
    engine.note_split(4096, 1u << 21);
    engine.add_record("jpg", 8192, 10000);
    engine.add_record("gif", 20480, 50);
    ASSERT_EQ(engine.save_result(path("r.sav")), 0);

    raw_recovery_c loaded;
    ASSERT_EQ(loaded.load_result(path("r.sav")), "/dev/sdz1");
    EXPECT_EQ(loaded.rejected_records(), 1u);
    ASSERT_EQ(loaded.records().size(), 3u);
    EXPECT_EQ(loaded.fragment_map_status(), raw_fragment_map_e::loaded);
    raw_fragment_s fragment;
    EXPECT_FALSE(loaded.find_fragment(1, fragment));
    ASSERT_TRUE(loaded.find_fragment(2, fragment));  // the JPEG, now at position 1
    EXPECT_EQ(fragment.first_size, 4096u);
    EXPECT_EQ(fragment.second_start, 1u << 21);
    ASSERT_NE(loaded.find_record(2), nullptr);
    EXPECT_EQ(loaded.find_record(2)->start_offset, 8192u);
    EXPECT_FALSE(loaded.find_fragment(3, fragment));
}

// A split find's end is that of its second piece. The JPEG at 4096 ends at 1 MiB + (10000 - 4096)
// = 1 MiB + 5904, so one byte less drops it, and with it its entry. The other split JPEG ends at
// 30000 + 976 = 30976, which becomes `records_end` once the first is gone. Dropping one record is
// still within the tolerance, so 0 is returned.
TEST_F(scan_result_test, records_past_the_device_are_judged_by_both_pieces_and_keep_their_map) {
    engine.add_record("png", 0, 100);
    engine.note_split(4096, 1u << 20);  // its second piece lies past a 64 KiB device
    engine.add_record("jpg", 4096, 10000);
    engine.add_record("gif", 20480, 50);
    engine.note_split(1024, 30000);
    engine.add_record("jpg", 8192, 2000);
    ASSERT_EQ(engine.save_result(path("r.sav")), 0);
    struct case_s {
        uint64_t device_bytes;
        size_t kept;
        bool far_split_kept;
    } cases[] = {{(1u << 20) + 5904, 4, true}, {(1u << 20) + 5903, 3, false}, {65536, 3, false}};
    for (const case_s& c : cases) {
        SCOPED_TRACE(c.device_bytes);
        raw_recovery_c loaded;
        ASSERT_EQ(loaded.load_result(path("r.sav")), "/dev/sdz1");
        EXPECT_EQ(loaded.records_end(), (1u << 20) + 5904u);
        EXPECT_EQ(loaded.drop_records_past(c.device_bytes), 0);
        EXPECT_EQ(loaded.records().size(), c.kept);
        raw_fragment_s fragment;
        EXPECT_EQ(loaded.find_fragment(1, fragment), c.far_split_kept);
        EXPECT_EQ(loaded.find_record(1) != nullptr, c.far_split_kept);
        // The other find in two pieces keeps its own entry, found by its stored index.
        ASSERT_TRUE(loaded.find_fragment(3, fragment));
        EXPECT_EQ(fragment.first_size, 1024u);
        EXPECT_EQ(fragment.second_start, 30000u);
        ASSERT_NE(loaded.find_record(3), nullptr);
        EXPECT_EQ(loaded.find_record(3)->start_offset, 8192u);
        if (!c.far_split_kept) {
            EXPECT_EQ(loaded.records_end(), 30976u);
        }
    }
}

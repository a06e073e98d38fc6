#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

#include "libs/ntfs/le_load.h"
#include "libs/ntfs/ntfs_index_slack.h"
#include "libs/ntfs/ntfs_layout.h"
#include "libs/ntfs/ntfs_library.h"
#include "libs/ntfs/ntfs_name_candidate.h"
#include "libs/ntfs/ntfs_source_startup.h"
#include "platform/memory_source.h"
#include "tests/libs/ntfs/ntfs_image.h"
#include "tests/support/fixture.h"

namespace {

using namespace ntfs_layout;

// 2019-06-01 as a Windows file time.
constexpr uint64_t a_time = 132037344000000000ull;

std::vector<uint8_t> lost_bytes() {
    static const std::vector<uint8_t> bytes = read_file_bytes(fixture_path("ntfs/lostnames.img"));
    return bytes;
}

// The record number N of a manifest path "_orphaned/folder-N/...".
uint64_t orphan_folder_of(const std::string& path) {
    const std::string prefix = "_orphaned/folder-";
    EXPECT_EQ(path.rfind(prefix, 0), 0u) << path;
    return std::stoull(path.substr(prefix.size()));
}

// The entry named `name` whose parent is `parent`, or nullptr.
const ntfs_entry_s* child_named(const std::map<uint64_t, ntfs_entry_s>& entries, uint64_t parent,
                                const std::string& name) {
    for (const auto& [id, entry] : entries) {
        if (entry.parent_id == parent && utf8_name(entry) == name) {
            return &entry;
        }
    }
    return nullptr;
}

// Each lost folder of the fixture ends as its generator says: named from a removed index
// entry or from its freed extension record, or nameless when the volume holds its name
// nowhere whole any more. Their files still point at them.
TEST(ntfs_lost_names, each_lost_folder_is_named_from_what_the_volume_still_holds) {
    const auto entries = scan_image(lost_bytes());
    const uint64_t album = find_entry(entries, "album");
    ASSERT_NE(album, UINT64_MAX);
    EXPECT_EQ(entries.at(album).name_source, ntfs_name_own);
    const struct {
        const char* path;
        uint8_t source;
    } named[] = {
        {"album/Scans", ntfs_name_from_index_entry},
        {"album/Zebras", ntfs_name_from_index_entry},
        {"album/Letters to grandma!", ntfs_name_from_extension},
    };
    for (const auto& n : named) {
        SCOPED_TRACE(n.path);
        const uint64_t id = find_entry(entries, n.path);
        ASSERT_NE(id, UINT64_MAX);
        EXPECT_EQ(entries.at(id).flags, ntfs_flag_folder | ntfs_flag_deleted);
        EXPECT_EQ(entries.at(id).name_source, n.source);
        EXPECT_EQ(entries.at(id).parent_id, album);
        EXPECT_NE(find_entry(entries, std::string(n.path) + "/photo1.jpg"), UINT64_MAX);
    }
    uint64_t nameless = UINT64_MAX;
    for (const manifest_line_s& m : read_manifest("lostnames.manifest")) {
        if (m.state == "orphan") {
            nameless = orphan_folder_of(m.path);
        }
    }
    ASSERT_TRUE(entries.count(nameless));
    const ntfs_entry_s& lost = entries.at(nameless);
    EXPECT_EQ(lost.name[0], 0);
    EXPECT_EQ(lost.parent_id, ntfs_orphan_parent);
    EXPECT_EQ(lost.flags, ntfs_flag_folder | ntfs_flag_deleted);
    EXPECT_NE(child_named(entries, nameless, "photo1.jpg"), nullptr);
    EXPECT_NE(child_named(entries, nameless, "photo2.jpg"), nullptr);
}

// The data of a lost folder's files comes from their own records, byte-identical.
TEST(ntfs_lost_names, the_files_of_lost_folders_come_back_whole) {
    const std::string image = fixture_path("ntfs/lostnames.img");
    ntfs_context_s context;
    ASSERT_EQ(ntfs_scan_startup(image.c_str(), &context), 0);
    const auto entries = scan_all(context);
    const std::string out = scratch_dir("ntfs-lost");
    int checked = 0;
    for (const manifest_line_s& m : read_manifest("lostnames.manifest")) {
        SCOPED_TRACE(m.path);
        uint64_t id = UINT64_MAX;
        if (m.state == "deleted" || m.state == "live") {
            id = find_entry(entries, m.path);
        } else if (m.state == "orphan") {
            const ntfs_entry_s* e = child_named(entries, orphan_folder_of(m.path),
                                                m.path.substr(m.path.rfind('/') + 1));
            id = e != nullptr ? e->entry_id : UINT64_MAX;
        } else {
            continue;
        }
        ASSERT_NE(id, UINT64_MAX);
        EXPECT_EQ(entries.at(id).size, m.size);
        const std::string target = out + "/" + std::to_string(checked++);
        ASSERT_EQ(ntfs_recover_file(&context, id, target.c_str(), nullptr), 0);
        EXPECT_EQ(file_sha256(target), m.sha256);
    }
    EXPECT_EQ(checked, 10);
}

// "old report.txt" was deleted and its record taken by a new file: the entry its folder's
// index kept names a generation of the record that is gone. It is handed out as a name only,
// under its whole file reference, and nothing can be recovered from it.
TEST(ntfs_lost_names, a_name_whose_record_was_reused_is_only_a_name) {
    const std::string image = fixture_path("ntfs/lostnames.img");
    ntfs_context_s context;
    ASSERT_EQ(ntfs_scan_startup(image.c_str(), &context), 0);
    const auto entries = scan_all(context);
    std::vector<const ntfs_entry_s*> reused;
    for (const auto& [id, entry] : entries) {
        if ((entry.flags & ntfs_flag_record_reused) != 0) {
            reused.push_back(&entry);
        }
    }
    ASSERT_EQ(reused.size(), 1u);
    const ntfs_entry_s& old = *reused.front();
    EXPECT_EQ(utf8_name(old), "old report.txt");
    EXPECT_EQ(old.flags, ntfs_flag_file | ntfs_flag_deleted | ntfs_flag_record_reused);
    EXPECT_EQ(old.parent_id, find_entry(entries, "papers"));
    EXPECT_EQ(old.size, 500u);
    const uint64_t number = old.entry_id & reference_number_mask;
    ASSERT_NE(old.entry_id, number) << "the id carries the sequence number";
    ASSERT_TRUE(entries.count(number));
    EXPECT_EQ(utf8_name(entries.at(number)), "fresh.txt");  // the record's new owner
    const std::string target = scratch_dir("ntfs-reused") + "/old.txt";
    EXPECT_EQ(ntfs_recover_file(&context, old.entry_id, target.c_str(), nullptr),
              ntfs_err_bad_record);
    EXPECT_FALSE(std::filesystem::exists(target));
}

// A stop asked for before the walk ends skips the reading of every folder's index: the names
// the freed extension records hold still count, the others stay unknown.
TEST(ntfs_lost_names, a_stop_skips_the_search_of_the_indexes) {
    ntfs_context_s context;
    std::atomic<int32_t> stop{1};
    context.stop = &stop;
    ASSERT_EQ(ntfs_scan_startup_source(std::make_shared<memory_source_c>(lost_bytes()), &context),
              0);
    const auto entries = scan_all(context);
    EXPECT_NE(find_entry(entries, "album/Letters to grandma!"), UINT64_MAX);
    EXPECT_EQ(find_entry(entries, "album/Scans"), UINT64_MAX);
    for (const auto& [id, entry] : entries) {
        EXPECT_EQ(entry.flags & ntfs_flag_record_reused, 0u);
    }
}

TEST(ntfs_lost_names, a_file_name_must_look_like_one_a_file_system_wrote) {
    const std::vector<uint8_t> good = file_name_value(64 | (1ull << 48), u"Scans", a_time, true);
    ntfs_name_candidate_s c;
    ASSERT_EQ(check_file_name_value(good.data(), good.size(), true, true, c), 0);
    EXPECT_EQ(c.name, u"Scans");
    EXPECT_TRUE(c.is_dir);
    EXPECT_EQ(c.parent_reference, 64 | (1ull << 48));
    EXPECT_EQ(c.rank, 2);
    // The value may end before the bytes that follow it, unless its length was stated.
    std::vector<uint8_t> longer = good;
    longer.resize(good.size() + 8);
    EXPECT_EQ(check_file_name_value(longer.data(), longer.size(), false, false, c), 0);
    EXPECT_EQ(check_file_name_value(longer.data(), longer.size(), true, false, c), -1);

    const struct {
        const char* what;
        void (*spoil)(std::vector<uint8_t>& v);
    } bad[] = {
        {"empty name", [](std::vector<uint8_t>& v) { v[fn_name_length] = 0; }},
        {"name longer than the bytes", [](std::vector<uint8_t>& v) { v[fn_name_length] = 0xFF; }},
        {"zero in the name", [](std::vector<uint8_t>& v) { st_u16(&v[fn_name + 2], 0); }},
        {"slash in the name", [](std::vector<uint8_t>& v) { st_u16(&v[fn_name + 2], u'/'); }},
        {"control character", [](std::vector<uint8_t>& v) { st_u16(&v[fn_name], 0x1B); }},
        {"lone high surrogate", [](std::vector<uint8_t>& v) { st_u16(&v[fn_name + 8], 0xD83D); }},
        {"lone low surrogate", [](std::vector<uint8_t>& v) { st_u16(&v[fn_name], 0xDE00); }},
        {"the name ..",
         [](std::vector<uint8_t>& v) {
             v[fn_name_length] = 2;
             st_u16(&v[fn_name], u'.');
             st_u16(&v[fn_name + 2], u'.');
         }},
        {"unknown namespace", [](std::vector<uint8_t>& v) { v[fn_namespace] = 4; }},
        {"unknown attribute bit", [](std::vector<uint8_t>& v) { v[fn_flags + 2] = 0x01; }},
        {"created in 1601", [](std::vector<uint8_t>& v) { st_u16(&v[fn_creation_time + 6], 0); }},
        {"changed after 2099", [](std::vector<uint8_t>& v) { v[fn_change_time + 7] = 0x7F; }},
        {"accessed never",
         [](std::vector<uint8_t>& v) { std::fill(&v[fn_access_time], &v[fn_access_time + 8], 0); }},
        {"size of 2^48 bytes", [](std::vector<uint8_t>& v) { v[fn_data_size + 6] = 0x01; }},
    };
    for (const auto& b : bad) {
        SCOPED_TRACE(b.what);
        std::vector<uint8_t> v = good;
        b.spoil(v);
        EXPECT_EQ(check_file_name_value(v.data(), v.size(), true, true, c), -1);
        EXPECT_EQ(check_file_name_value(v.data(), v.size(), false, true, c), -1);
    }
}

// A made-up stretch of index bytes: what is found, and what the checks throw out.
TEST(ntfs_lost_names, index_bytes_give_whole_entries_and_bare_keys) {
    constexpr uint64_t folder = 64;
    const uint64_t parent = folder | (1ull << 48);
    std::vector<uint8_t> bytes(4096, 0);
    size_t at = 0x40;
    auto put = [&bytes, &at](const std::vector<uint8_t>& piece) {
        std::copy(piece.begin(), piece.end(), bytes.begin() + static_cast<ptrdiff_t>(at));
        at += (piece.size() + 7) & ~size_t(7);
    };
    put(index_entry(70 | (3ull << 48), parent, u"whole entry", a_time, true));
    put(index_entry(71 | (1ull << 48), 65 | (1ull << 48), u"other parent", a_time, false));
    put(index_entry(folder | (1ull << 48), parent, u"itself", a_time, true));
    put(index_entry(72, parent, u"sequence zero", a_time, false));
    // An end-of-node entry over the header of the last entry: only its key is left.
    put(std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 0x10, 0, 0, 0, 0x02, 0, 0, 0});
    put(file_name_value(parent, u"bare key", a_time + 1, false));
    // A header that claims an entry of 16 bytes without a key, before a reference to the
    // folder: no entry, and the search moves on.
    put(std::vector<uint8_t>{74, 0, 0, 0, 0, 0, 1, 0, 0x10, 0, 0, 0, 0, 0, 0, 0});
    put(std::vector<uint8_t>{64, 0, 0, 0, 0, 0, 1, 0});
    // An entry whose length runs past the end of the bytes.
    std::vector<uint8_t> cut =
        index_entry(73 | (1ull << 48), parent, u"crossing the end", a_time, false);
    at = bytes.size() - 48;
    std::copy(cut.begin(), cut.begin() + 48, bytes.begin() + static_cast<ptrdiff_t>(at));

    ntfs_index_filter_s filter;
    filter.entry_wanted = [](uint64_t) { return true; };
    filter.key_wanted = [](uint64_t, bool) { return true; };
    ntfs_index_budget_s budget;
    budget.candidates_left = 100;
    std::vector<ntfs_name_candidate_s> entries;
    std::vector<ntfs_name_candidate_s> keys;
    scan_index_bytes(bytes.data(), 0, bytes.size(), folder, filter, budget, entries, keys);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, u"whole entry");
    EXPECT_EQ(entries[0].reference, 70 | (3ull << 48));
    EXPECT_EQ(entries[0].holder, folder);
    EXPECT_EQ(entries[0].source, ntfs_name_from_index_entry);
    // Keys of entries thrown out for their header are still keys; the whole entry's own key
    // is not counted twice.
    std::vector<std::u16string> names;
    for (const ntfs_name_candidate_s& k : keys) {
        EXPECT_EQ(k.reference, 0u);
        EXPECT_EQ(k.source, ntfs_name_from_index_key);
        names.push_back(k.name);
    }
    EXPECT_EQ(names, (std::vector<std::u16string>{u"itself", u"sequence zero", u"bare key"}));
    EXPECT_EQ(budget.candidates_left, 96u);

    // The filter is asked before a name is kept; the budget ends the search.
    filter.entry_wanted = [](uint64_t) { return false; };
    filter.key_wanted = [](uint64_t created, bool dir) { return created == a_time + 1 && !dir; };
    entries.clear();
    keys.clear();
    scan_index_bytes(bytes.data(), 0, bytes.size(), folder, filter, budget, entries, keys);
    EXPECT_TRUE(entries.empty());
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].name, u"bare key");
    budget.candidates_left = 0;
    keys.clear();
    scan_index_bytes(bytes.data(), 0, bytes.size(), folder, filter, budget, entries, keys);
    EXPECT_TRUE(keys.empty());
}

}  // namespace

// The deleted files in the lost clusters of deleted folders: folders that go on past their
// first cluster, lost folder pieces, lost folders, `_orphaned`, and hostile images where every
// free cluster looks like a folder.
#include <gtest/gtest.h>
#include <ostream>

#include <QFile>
#include <QString>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "engines/fat/cluster_claims.h"
#include "engines/fat/folder_shape.h"
#include "engines/fat/sector_access.h"
#include "engines/fat_recovery.h"
#include "platform/platform_backend.h"
#include "tests/engines/fat/built_image_scan.h"
#include "tests/engines/fat/fat_image_builder.h"
#include "tests/support/fixture.h"

namespace {

constexpr uint8_t attr_file = 0x20;
constexpr uint8_t attr_dir = 0x10;

std::vector<uint8_t> fixture_content(const std::string& name, size_t size) {
    std::string unit = name + "|";
    std::vector<uint8_t> bytes;
    while (bytes.size() < size) {
        bytes.push_back(uint8_t(unit[bytes.size() % unit.size()]));
    }
    return bytes;
}

std::string name_of(const fat_entry_s& entry) {
    return QString::fromUtf16(entry.name).toStdString();
}

// The record's path from the root, "?" for a folder that is missing.
std::string path_of(const fat_record_map& records, const fat_record_s& record) {
    std::string path = name_of(record.entry);
    uint32_t parent = record.entry.parent_id;
    for (int depth = 0; parent != 0 && depth < 64; ++depth) {
        auto found = records.find(parent);
        if (found == records.end()) {
            return "?/" + path;
        }
        path = name_of(found->second.entry) + "/" + path;
        parent = found->second.entry.parent_id;
    }
    return path;
}

struct manifest_line_s {
    std::string path;
    std::string original;  // "-": content not checked
    size_t size = 0;
};

std::vector<manifest_line_s> read_manifest(const std::string& name) {
    std::vector<uint8_t> bytes = read_file_bytes(fixture_path("fat/" + name + ".manifest"));
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    std::vector<manifest_line_s> lines;
    for (std::string line; std::getline(in, line);) {
        size_t tab1 = line.find('\t');
        size_t tab2 = line.find('\t', tab1 + 1);
        lines.push_back({line.substr(0, tab1), line.substr(tab1 + 1, tab2 - tab1 - 1),
                         size_t(std::stoul(line.substr(tab2 + 1)))});
    }
    return lines;
}

struct fixture_case_s {
    const char* name;
    bool lost_clusters;
    size_t files;       // deleted files found
    size_t lost_files;  // of them, found in lost clusters
    size_t orphans;     // of them, below `_orphaned`
};

// ctest names a case by what this prints: words, not the bytes of the struct.
void PrintTo(const fixture_case_s& c, std::ostream* os) {
    *os << c.name << (c.lost_clusters ? " with" : " without") << " the lost-cluster search";
}

class LostClusterFixture : public testing::TestWithParam<fixture_case_s> {};

}  // namespace

TEST_P(LostClusterFixture, FindsWhatTheManifestLists) {
    const fixture_case_s& c = GetParam();
    std::string image = fixture_path(std::string("fat/") + c.name + ".img");
    std::string before = file_sha256(image);
    clear_images();
    ASSERT_EQ(add_image(image), 0);
    open_sector_drives();
    volume_item_s volume;
    for (const volume_probe_s& v : list_volumes()) {
        if (v.device_name == image) {
            volume.volume_path = QString::fromStdString(v.volume_path);
            volume.root_path = QStringLiteral("/media/card/");
        }
    }
    ASSERT_FALSE(volume.volume_path.isEmpty());

    fat_recovery_c engine;
    engine.set_lost_clusters(c.lost_clusters);
    engine.set_volume(volume);
    engine.start();
    ASSERT_TRUE(engine.wait(120000));
    ASSERT_EQ(engine.open_result(), 0);

    const fat_record_map& records = engine.records();
    std::map<std::string, const fat_record_s*> files;
    size_t lost_files = 0;
    size_t orphans = 0;
    for (const auto& [key, rec] : records) {
        if (key == 0 || (rec.entry.attr & fat_attr_folder)) {
            continue;
        }
        std::string path = path_of(records, rec);
        EXPECT_TRUE(files.emplace(path, &rec).second) << "twice: " << path;
        lost_files += rec.entry.lost_cluster;
        orphans += path.rfind("_orphaned/", 0) == 0;
    }
    EXPECT_EQ(files.size(), c.files);
    EXPECT_EQ(lost_files, c.lost_files);
    EXPECT_EQ(orphans, c.orphans);

    if (c.lost_clusters) {
        // Every file of the manifest, once, byte-identical, under the path it names.
        std::string out = scratch_dir("fat-lost");
        std::vector<manifest_line_s> manifest = read_manifest(c.name);
        EXPECT_EQ(manifest.size(), c.files);
        for (const manifest_line_s& want : manifest) {
            auto found = files.find(want.path);
            ASSERT_NE(found, files.end()) << want.path;
            const fat_entry_s& entry = found->second->entry;
            EXPECT_EQ(entry.size, want.size) << want.path;
            QString target = QString::fromStdString(out + "/" + std::to_string(entry.entry_id));
            ASSERT_EQ(engine.recover_file(entry.entry_id, target), 0) << want.path;
            if (want.original != "-") {
                EXPECT_EQ(read_file_bytes(target.toStdString()),
                          fixture_content(want.original, want.size))
                    << want.path;
            }
        }
    }

    // `_orphaned` is there exactly when something hangs below it: a folder below the root.
    auto orphan_folder = records.find(fat_orphaned_id);
    ASSERT_EQ(orphan_folder != records.end(), c.orphans > 0);
    if (orphan_folder != records.end()) {
        EXPECT_EQ(name_of(orphan_folder->second.entry), "_orphaned");
        EXPECT_EQ(orphan_folder->second.entry.parent_id, 0u);
        EXPECT_TRUE(orphan_folder->second.entry.attr & fat_attr_folder);
        EXPECT_TRUE(orphan_folder->second.has_found);
        EXPECT_TRUE(
            records.at(0).children.contains(const_cast<fat_record_s*>(&orphan_folder->second)));
        // Nothing on the disk stands behind it, and its files have no path on the volume.
        std::string dir = scratch_dir("fat-lost-orphan");
        QString target = QString::fromStdString(dir + "/never");
        EXPECT_EQ(engine.recover_file(fat_orphaned_id, target), -1);
        EXPECT_FALSE(QFile::exists(target));
        std::wstring path;
        EXPECT_EQ(engine.entry_path(fat_orphaned_id, path), -1);
        const fat_record_s* child = orphan_folder->second.children.front();
        EXPECT_EQ(engine.entry_path(child->entry.entry_id, path), -1);
        EXPECT_EQ(path, L"/media/card");
    }
    EXPECT_EQ(file_sha256(image), before);
    clear_images();
}

// lost_contiguous: 63 files in the folder's first cluster, 137 in the three after it.
// lost_moved: the second cluster far away and the two after it unlinked: their files are
// orphans, but for the one moved to Keep (met twice, kept once where the walk found it);
// Inner, a lost folder, is placed by its ".." and named by its entry in an orphaned piece.
// lost_layouts: each folder's second cluster lies after its files' data; 14 files of 8.3
// names and 4 with long names fit in the first clusters.
INSTANTIATE_TEST_SUITE_P(Images, LostClusterFixture,
                         testing::Values(fixture_case_s{"lost_contiguous", true, 200, 137, 0},
                                         fixture_case_s{"lost_contiguous", false, 63, 0, 0},
                                         fixture_case_s{"lost_moved", true, 203, 139, 136},
                                         fixture_case_s{"lost_moved", false, 64, 0, 0},
                                         fixture_case_s{"lost_layouts", true, 54, 36, 0},
                                         fixture_case_s{"lost_layouts", false, 18, 0, 0},
                                         fixture_case_s{"lost_lookalike", true, 2, 0, 0}),
                         [](const testing::TestParamInfo<fixture_case_s>& param) {
                             return std::string(param.param.name) +
                                    (param.param.lost_clusters ? "_on" : "_off");
                         });

TEST(LostClusters, AFolderThatGrewAfterItsFilesGoesOnThere) {
    // 512-byte clusters: "." and "..", then 14 files of one cluster each (11..24); the
    // folder's next cluster was taken when its entries ran out, right after their data (25),
    // and the files listed there follow it. Deleted, so none of it is linked in the FAT.
    fat_image_builder_c image(16, 2000);
    uint32_t slot =
        fat_image_builder_c::put_long_name(image.root(), 0, u"Summer trip", "SUMMER~1   ", true);
    fat_image_builder_c::put_entry(image.root(), slot, "SUMMER~1   ", attr_dir, 10, 0);
    fat_image_builder_c::mark_deleted(image.root(), slot);
    uint8_t* first = image.cluster(10);
    fat_image_builder_c::put_entry(first, 0, ".          ", attr_dir, 10, 0);
    fat_image_builder_c::put_entry(first, 1, "..         ", attr_dir, 0, 0);
    for (uint32_t f = 0; f < 14; ++f) {
        char name[12];
        std::snprintf(name, sizeof(name), "PHOTO%03uJPG", f);
        fat_image_builder_c::put_entry(first, 2 + f, name, attr_file, 11 + f, 400);
        fat_image_builder_c::mark_deleted(first, 2 + f);
    }
    // Cluster 25: a name whose long-name parts begin it, then more files.
    uint8_t* next = image.cluster(25);
    slot = fat_image_builder_c::put_long_name(next, 0, u"Sunset over the bay.jpg", "SUNSET~1JPG",
                                              true);
    fat_image_builder_c::put_entry(next, slot, "SUNSET~1JPG", attr_file, 26, 900);
    fat_image_builder_c::mark_deleted(next, slot);
    fat_image_builder_c::put_entry(next, slot + 1, "LAST    JPG", attr_file, 28, 100);
    fat_image_builder_c::mark_deleted(next, slot + 1);
    std::memset(image.cluster(26), 's', 2 * 512);

    fat_recovery_c engine;
    scan_built_image(engine, image);
    ASSERT_NE(record(engine, 26), nullptr);
    EXPECT_EQ(name_of(*record(engine, 26)), "Sunset over the bay.jpg");
    EXPECT_EQ(record(engine, 26)->parent_id, 10u);
    EXPECT_EQ(record(engine, 26)->lost_cluster, 1);
    EXPECT_EQ(record(engine, 28)->parent_id, 10u);
    EXPECT_EQ(record(engine, 11)->lost_cluster, 0);
    EXPECT_EQ(engine.lost_cluster_counts().continued, 1u);
    EXPECT_EQ(engine.records().count(fat_orphaned_id), 0u);
}

TEST(LostClusters, LostFoldersArePlacedByTheirDotDot) {
    // Three lost folders, whose entries are gone: one whose ".." is the root, one whose ".."
    // is a known deleted folder, one whose ".." is unknown. And a piece of a folder with
    // no "." and "..": its folder is unknown.
    fat_image_builder_c image(32, 3000);
    fat_image_builder_c::put_entry(image.root(), 0, "KNOWN      ", attr_dir, 100, 0);
    fat_image_builder_c::mark_deleted(image.root(), 0);
    fat_image_builder_c::put_entry(image.cluster(100), 0, ".          ", attr_dir, 100, 0);
    fat_image_builder_c::put_entry(image.cluster(100), 1, "..         ", attr_dir, 0, 0);
    struct lost_s {
        uint32_t cluster;
        uint32_t dotdot;
        uint32_t file;
    } lost[] = {{200, 0, 201}, {300, 100, 301}, {400, 2500, 401}};
    for (const lost_s& l : lost) {
        uint8_t* c = image.cluster(l.cluster);
        fat_image_builder_c::put_entry(c, 0, ".          ", attr_dir, l.cluster, 0);
        fat_image_builder_c::put_entry(c, 1, "..         ", attr_dir, l.dotdot, 0);
        fat_image_builder_c::put_entry(c, 2, "FOUND   TXT", attr_file, l.file, 10);
        fat_image_builder_c::mark_deleted(c, 2);
    }
    fat_image_builder_c::put_entry(image.cluster(500), 0, "PIECE   TXT", attr_file, 501, 10);
    fat_image_builder_c::mark_deleted(image.cluster(500), 0);

    fat_recovery_c engine;
    scan_built_image(engine, image);
    const fat_record_map& records = engine.records();
    auto path = [&](uint32_t key) {
        return records.count(key) ? path_of(records, records.at(key)) : std::string("(none)");
    };
    EXPECT_EQ(path(201), "folder-200/#OUND.TXT");
    EXPECT_EQ(path(301), "#NOWN/folder-300/#OUND.TXT");
    EXPECT_EQ(path(401), "_orphaned/folder-400/#OUND.TXT");
    EXPECT_EQ(path(501), "_orphaned/#IECE.TXT");
    EXPECT_EQ(records.at(200).entry.attr, fat_attr_folder | fat_attr_deleted);
    EXPECT_EQ(records.at(200).entry.lost_cluster, 1);
    EXPECT_EQ(engine.lost_cluster_counts().lost_folders, 3u);
}

TEST(LostClusters, EveryFreeClusterLookingLikeAFolderStaysLinear) {
    // Every cluster of the volume holds 16 well-formed deleted entries, files and folders
    // naming clusters all over it; in the second round a deleted folder starts at the first,
    // so that the walk goes on into them too. Each cluster is tested at most once, read at
    // most once as folder entries, and no more records come out than there are clusters.
    constexpr uint32_t clusters = 10000;
    for (bool start_folder : {false, true}) {
        fat_image_builder_c image(16, clusters);
        if (start_folder) {
            fat_image_builder_c::put_entry(image.root(), 0, "START      ", attr_dir, 2, 0);
            fat_image_builder_c::mark_deleted(image.root(), 0);
        }
        uint32_t seed = 7;
        auto next = [&seed] {
            seed = seed * 1103515245 + 12345;
            return seed >> 8;
        };
        for (uint32_t c = 2; c < clusters + 2; ++c) {
            for (uint32_t slot = 0; slot < 16; ++slot) {
                char name[12];
                std::snprintf(name, sizeof(name), "G%07uBIN", next() % 10000000);
                bool folder = slot == 7;
                fat_image_builder_c::put_entry(image.cluster(c), slot, name,
                                               folder ? attr_dir : attr_file, 2 + next() % clusters,
                                               folder ? 0 : next() % 8192);
                fat_image_builder_c::mark_deleted(image.cluster(c), slot);
            }
        }
        fat_recovery_c engine;
        scan_built_image(engine, image);
        lost_clusters_s::counts_s counts = engine.lost_cluster_counts();
        if (start_folder) {
            EXPECT_LE(counts.tested, uint64_t(clusters));
        } else {
            EXPECT_EQ(counts.tested, uint64_t(clusters));  // nothing found claims any
            EXPECT_EQ(engine.records().count(fat_orphaned_id), 1u);
        }
        EXPECT_GT(engine.found_count(), uint64_t(clusters) / 4);
        EXPECT_LE(engine.records().size(), size_t(clusters) + 2);
        // 16 entries per cluster, and one step for each end met.
        EXPECT_LE(engine.scanned_count(), uint64_t(clusters) * 16 * 2);
    }
}

TEST(LostClusters, OffMeansTheWalkAlone) {
    fat_image_builder_c image(16, 2000);
    fat_image_builder_c::put_entry(image.cluster(500), 0, "PIECE   TXT", attr_file, 501, 10);
    fat_image_builder_c::mark_deleted(image.cluster(500), 0);
    fat_recovery_c engine;
    engine.set_lost_clusters(false);
    scan_built_image(engine, image);
    EXPECT_EQ(engine.records().size(), 1u);  // the root
    EXPECT_EQ(engine.lost_cluster_counts().tested, 0u);
}

namespace {

// A source whose reads past `threshold` wait while the gate is closed, and that counts them.
class gated_tail_source_c : public memory_source_c {
public:
    gated_tail_source_c(std::vector<uint8_t> bytes, uint64_t threshold)
        : memory_source_c(std::move(bytes)), threshold_(threshold) {}
    int64_t read_at(uint64_t offset, void* buffer, size_t len) override {
        if (offset >= threshold_) {
            while (closed.load()) {
                waiting = true;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            tail_reads.fetch_add(1);
        }
        return memory_source_c::read_at(offset, buffer, len);
    }
    std::atomic<bool> closed{true};
    std::atomic<bool> waiting{false};
    std::atomic<uint64_t> tail_reads{0};

private:
    uint64_t threshold_;
};

}  // namespace

TEST(LostClusters, TheSweepReportsProgressAndHonoursPauseAndStop) {
    fat_image_builder_c image(32, 60000);
    fat_image_builder_c::put_entry(image.root(), 0, "ABC     TXT", attr_file, 5, 10);
    fat_image_builder_c::mark_deleted(image.root(), 0);
    // The walk reads the FAT and the root cluster; the sweep reads the data behind them.
    uint64_t threshold = uint64_t(image.cluster(100) - image.bytes().data());
    auto source = std::make_shared<gated_tail_source_c>(image.bytes(), threshold);
    install_sector_drive(0, source);
    fat_recovery_c engine;
    volume_item_s volume;
    volume.volume_path = QStringLiteral("memory:0");
    engine.set_volume(volume);
    engine.start();
    while (!source->waiting.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_GE(engine.get_progress(), lost_walk_share);
    EXPECT_LT(engine.get_progress(), 1.0);
    engine.set_pause(1);
    source->closed = false;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    uint64_t paused_at = source->tail_reads.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(source->tail_reads.load(), paused_at);
    EXPECT_FALSE(engine.isFinished());
    engine.set_stop(stop_user);
    ASSERT_TRUE(engine.wait(5000));
    EXPECT_EQ(engine.is_stopped(), stop_user);
    // What the walk found stays.
    ASSERT_NE(record(engine, 5), nullptr);
    EXPECT_EQ(engine.records().count(0), 1u);
}

TEST(LostClusters, ProgressEndsBelowOneAfterTheSweep) {
    fat_image_builder_c image(16, 3000);
    fat_recovery_c engine;
    scan_built_image(engine, image);
    EXPECT_DOUBLE_EQ(engine.get_progress(), 0.99);
}

TEST(FolderShape, TellsFolderClustersFromLookalikes) {
    fat_volume_s volume;  // 512-byte clusters, 16 entries each
    volume.fs_type = fat_type_16;
    volume.sectors_per_cluster = 1;
    volume.fat_entries = 3002;

    auto file = [](uint8_t* c, uint32_t slot, const char* name, uint32_t cluster, uint32_t size) {
        fat_image_builder_c::put_entry(c, slot, name, attr_file, cluster, size);
        fat_image_builder_c::mark_deleted(c, slot);
    };
    struct case_s {
        const char* what;
        std::function<void(uint8_t*)> make;
        bool folder;
        bool dot_pair;
        bool full;
    };
    std::vector<case_s> cases = {
        {"deleted files, then the end", [&](uint8_t* c) { file(c, 0, "ABC     TXT", 50, 600); },
         true, false, false},
        {"sixteen files: full",
         [&](uint8_t* c) {
             for (uint32_t s = 0; s < 16; ++s) {
                 file(c, s, "ABC     TXT", 50 + s, 10);
             }
         },
         true, false, true},
        {"dot pair",
         [&](uint8_t* c) {
             fat_image_builder_c::put_entry(c, 0, ".          ", attr_dir, 77, 0);
             fat_image_builder_c::put_entry(c, 1, "..         ", attr_dir, 0, 0);
         },
         true, true, false},
        {"a \".\" that names another cluster",
         [&](uint8_t* c) {
             fat_image_builder_c::put_entry(c, 0, ".          ", attr_dir, 78, 0);
             fat_image_builder_c::put_entry(c, 1, "..         ", attr_dir, 0, 0);
         },
         false, false, false},
        {"\"..\" in the middle",
         [&](uint8_t* c) {
             file(c, 0, "ABC     TXT", 50, 10);
             fat_image_builder_c::put_entry(c, 1, "..         ", attr_dir, 0, 0);
         },
         false, false, false},
        {"lower case", [&](uint8_t* c) { file(c, 0, "Abc     TXT", 50, 10); }, false, false, false},
        {"month 13",
         [&](uint8_t* c) {
             fat_image_builder_c::put_entry(c, 0, "ABC     TXT", attr_file, 50, 10,
                                            uint16_t((44 << 9) | (13 << 5) | 1));
         },
         false, false, false},
        {"a folder with a size",
         [&](uint8_t* c) { fat_image_builder_c::put_entry(c, 0, "DIR        ", attr_dir, 50, 9); },
         false, false, false},
        {"a file past the volume", [&](uint8_t* c) { file(c, 0, "ABC     TXT", 5000, 10); }, false,
         false, false},
        {"a live long name with the wrong checksum",
         [&](uint8_t* c) {
             uint32_t s =
                 fat_image_builder_c::put_long_name(c, 0, u"Long name.txt", "OTHER   TXT", false);
             fat_image_builder_c::put_entry(c, s, "LONGNA~1TXT", attr_file, 50, 10);
         },
         false, false, false},
        {"a live long name",
         [&](uint8_t* c) {
             uint32_t s =
                 fat_image_builder_c::put_long_name(c, 0, u"Long name.txt", "LONGNA~1TXT", false);
             fat_image_builder_c::put_entry(c, s, "LONGNA~1TXT", attr_file, 50, 10);
         },
         true, false, false},
        {"half entries, then text",
         [&](uint8_t* c) {
             file(c, 0, "ABC     TXT", 50, 10);
             file(c, 1, "DEF     TXT", 51, 10);
             std::memset(c + 64, 'x', 512 - 64);
         },
         false, false, false},
        {"the end mark, then something", [&](uint8_t* c) { c[200] = 1; }, false, false, false},
        {"zeros", [](uint8_t*) {}, false, false, false},
        {"long-name parts only",
         [&](uint8_t* c) {
             fat_image_builder_c::put_long_name(c, 0, u"Only parts here.txt", "ONLYPA~1TXT", true);
         },
         false, false, false},
    };
    for (const case_s& c : cases) {
        std::vector<uint8_t> bytes(512, 0);
        c.make(bytes.data());
        folder_shape_s shape = test_folder_shape(volume, 77, bytes.data());
        EXPECT_EQ(shape.folder, c.folder) << c.what;
        EXPECT_EQ(shape.dot_pair, c.dot_pair) << c.what;
        EXPECT_EQ(shape.full, c.full) << c.what;
    }
    // What a folder's entries tell of the data around it.
    std::vector<uint8_t> bytes(512, 0);
    file(bytes.data(), 0, "ABC     TXT", 60, 1500);  // 60..62
    file(bytes.data(), 1, "DEF     TXT", 55, 100);
    folder_shape_s shape = test_folder_shape(volume, 77, bytes.data());
    EXPECT_EQ(shape.first_data, 55u);
    EXPECT_EQ(shape.last_data, 62u);
}

TEST(ClusterClaims, MergesRangesAndAnswersByCluster) {
    cluster_claims_c claims;
    claims.claim(10, 20);
    claims.claim(30, 30);
    claims.claim(21, 25);  // touches the first
    claims.claim(5, 2);    // empty
    claims.claim(100, 200);
    claims.claim(150, 160);  // inside
    claims.claim(0xFFFFFFF0u, 0xFFFFFFFFu);
    struct {
        uint32_t cluster;
        bool claimed;
    } cases[] = {{9, false},   {10, true},  {25, true},         {26, false},
                 {30, true},   {31, false}, {99, false},        {200, true},
                 {201, false}, {3, false},  {0xFFFFFFFFu, true}};
    for (const auto& c : cases) {
        EXPECT_EQ(claims.claimed(c.cluster), c.claimed) << c.cluster;
    }
    std::vector<cluster_claims_c::range_s> sorted = claims.sorted();
    ASSERT_EQ(sorted.size(), 4u);
    EXPECT_EQ(sorted[0].first, 10u);
    EXPECT_EQ(sorted[0].last, 25u);
    claims.claim(0, 0xFFFFFFFFu);
    EXPECT_EQ(claims.sorted().size(), 1u);
}

TEST(LostClusters, ACutImageIsSweptAsFarAsItGoes) {
    // The boot sector speaks of 4 million clusters; the image holds the first 200.
    fat_image_builder_c image(32, 4000000, 1, 200);
    fat_image_builder_c::put_entry(image.cluster(150), 0, "PIECE   TXT", attr_file, 151, 10);
    fat_image_builder_c::mark_deleted(image.cluster(150), 0);
    fat_recovery_c engine;
    scan_built_image(engine, image);
    ASSERT_NE(record(engine, 151), nullptr);
    EXPECT_EQ(record(engine, 151)->parent_id, fat_orphaned_id);
    EXPECT_LE(engine.lost_cluster_counts().tested, 200u);
}

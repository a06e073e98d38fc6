// The export worker over the real engines and committed fixtures: every file written is
// compared byte for byte; names from the disk never clash or escape; the tree is kept when
// asked; a live NTFS file comes from the mounted volume; a run can be stopped.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "engines/fat/sector_access.h"
#include "engines/fat_recovery.h"
#include "engines/ntfs_recovery.h"
#include "engines/raw_recovery.h"
#include "engines/recovery_file.h"
#include "platform/platform_backend.h"
#include "tests/support/fixture.h"

namespace {

// What the FAT fixture script puts in a file: its name repeated, cut to its size.
std::vector<uint8_t> fat_content(const std::string& name, size_t size) {
    // The separator sits between repeats, so name "ab" with size 5 gives "ab|ab".
    std::string unit = name + "|";
    std::vector<uint8_t> bytes;
    while (bytes.size() < size) {
        bytes.push_back(uint8_t(unit[bytes.size() % unit.size()]));
    }
    return bytes;
}

// Entry names are null-terminated UTF-16 arrays. Going through QString turns them into UTF-8
// std::string keys.
std::string name_of(const char16_t* name) {
    return QString::fromUtf16(name).toStdString();
}

// The record of each found entry by its path from the root.
template <typename map_t, typename key_t>
std::map<std::string, const typename map_t::mapped_type*> by_path(const map_t& records,
                                                                  key_t root_id) {
    std::map<std::string, const typename map_t::mapped_type*> out;
    // Each record's path is built by prepending parent names until the root id, or a parent
    // missing from the map, is reached. The depth cap of 64 stops a parent loop from running
    // forever. The root itself gets no entry.
    for (const auto& [key, record] : records) {
        if (key == root_id) {
            continue;
        }
        std::string path = name_of(record.entry.name);
        auto parent = records.find(key_t(record.entry.parent_id));
        for (int depth = 0; parent != records.end() && parent->first != root_id && depth < 64;
             ++depth) {
            path = name_of(parent->second.entry.name) + "/" + path;
            parent = records.find(key_t(parent->second.entry.parent_id));
        }
        // These are pointers into `records`, so that map must outlive the result. A second record
        // with the same path replaces the first.
        out[path] = &record;
    }
    return out;
}

// Runs one export to its end and keeps what the signals said.
struct export_run_s {
    // The -1 starting values show when a signal never arrived.
    qint64 written = -1;
    qint64 failed = -1;
    int finished_signals = 0;
    qint64 last_progress_total = -1;
    QList<export_result_s> results;
};

export_run_s run_export(recovery_base_c& engine, engine_kind_e kind, const volume_item_s& volume,
                        const QString& dir, const export_list_s& list) {
    export_run_s run;
    recovery_file_c worker;
    // The lambdas capture `run` by reference. They are disconnected when `worker` is destroyed at
    // the end of this function, before `run` is returned by value.
    QObject::connect(&worker, &recovery_file_c::export_progress,
                     [&run](qint64, qint64, qint64 total) { run.last_progress_total = total; });
    QObject::connect(&worker, &recovery_file_c::export_finished,
                     [&run](qint64 written, qint64 failed) {
                         run.written = written;
                         run.failed = failed;
                         ++run.finished_signals;
                     });
    // Waits up to 120 seconds. The totals the worker reports afterwards must match the list and
    // the last export_finished signal.
    EXPECT_EQ(worker.start_export(engine, kind, volume, dir, list), 0);
    EXPECT_TRUE(worker.wait(120000));
    run.results = worker.results();
    EXPECT_EQ(worker.total(), list.items.size());
    EXPECT_EQ(worker.written(), run.written);
    EXPECT_EQ(worker.failed(), run.failed);
    return run;
}

class fat16_export : public testing::Test {
protected:
    void SetUp() override {
        const std::string image = fixture_path("fat/fat16.img");
        // Images from an earlier test are cleared so the list holds only this fixture. The volume
        // whose device name equals the image path is then copied into `volume_`.
        clear_images();
        ASSERT_EQ(add_image(image), 0);
        open_sector_drives();
        for (const volume_probe_s& v : list_volumes()) {
            if (v.device_name == image) {
                volume_.volume_path = QString::fromStdString(v.volume_path);
                volume_.device_name = QString::fromStdString(v.device_name);
                volume_.root_path = QString::fromStdString(v.root_path);
                volume_.file_system = QString::fromStdString(v.file_system);
            }
        }
        ASSERT_FALSE(volume_.volume_path.isEmpty());
        engine_.set_trace(false);
        engine_.set_volume(volume_);
        // The FAT scan runs to its end before any test body starts. Its records are indexed by
        // path, with 0 as the root id.
        engine_.start();
        ASSERT_TRUE(engine_.wait(60000));
        found_ = by_path(engine_.records(), uint32_t(0));
    }
    void TearDown() override { clear_images(); }

    export_item_s item(const std::string& path, const QString& name = {}) {
        // std::map::at throws for a path the scan did not find, which fails the test instead of
        // exporting the wrong entry. An empty `name` keeps the on-disk name.
        const fat_record_s* record = found_.at(path);
        export_item_s out;
        out.name = name.isEmpty() ? QString::fromUtf16(record->entry.name) : name;
        out.entry_id = record->entry.entry_id;
        out.flags = record->entry.attr;
        return out;
    }
    // Adds the found folder at `path` to `list`, inside the folder at `parent`.
    qsizetype folder(export_list_s& list, const std::string& path, qsizetype parent) {
        const fat_record_s* record = found_.at(path);
        // Each folder holds its entry id, its name and the index of its parent in list.folders, or
        // -1 for the top. The returned index is what items and child folders refer to.
        list.folders.append(
            {record->entry.entry_id, QString::fromUtf16(record->entry.name), parent});
        return list.folders.size() - 1;
    }

    fat_recovery_c engine_;
    volume_item_s volume_;
    std::map<std::string, const fat_record_s*> found_;
};

// The deep engine after a scan of the carving fixture (`volume`) with the built-in file types.
void scan_carve_fixture(raw_recovery_c& engine, volume_item_s& volume) {
    // A config path that does not exist leaves the carving engine with its built-in file types.
    sc_load_config("/nonexistent/Quarnel.conf");
    volume.volume_path = QString::fromStdString(fixture_path("carve/carve.img"));
    engine.set_volume(volume);
    engine.start();
    // An ASSERT in a void helper only returns from the helper, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE(engine.wait(60000));
}

}  // namespace

TEST_F(fat16_export, flat_export_writes_each_ticked_file_and_two_of_one_name_both_survive) {
    const QString dir = QString::fromStdString(scratch_dir("export-flat")) + "/out";
    QList<export_item_s> items{
        item("Docs/Quarterly report.pdf", "a.txt"),
        item("Old Projects/design notes.txt", "a.txt"),  // same name, another folder
        item("Alpha beta.txt", "../../escape\x01.txt"),  // a hostile name from a disk
        item("Old Projects/Sub Folder/deep file.txt"),
    };
    export_item_s missing;
    missing.name = "not found.txt";
    missing.entry_id = 0xFFFFFFF0u;  // no such record: fails, the rest goes on
    // Inserted at index 2, so results come back in this order: a.txt, a (2).txt, the failure, the
    // escaped name, deep file.txt. The run gives four written, one failed and a total of five.
    items.insert(2, missing);

    const export_run_s run = run_export(engine_, engine_kind_e::fat, volume_, dir, {{}, items});
    EXPECT_EQ(run.finished_signals, 1);
    EXPECT_EQ(run.written, 4);
    EXPECT_EQ(run.failed, 1);
    EXPECT_EQ(run.last_progress_total, 5);
    ASSERT_EQ(run.results.size(), 5);

    // Each want pairs the file expected in `dir` with the name whose repeats fill it. The hostile
    // name has its slashes and control byte turned into underscores, and the second "a.txt"
    // becomes "a (2).txt".
    struct want_s {
        QString file;  // in `dir`
        std::string original;
        size_t size;
    } wants[] = {
        {"a.txt", "Quarterly report.pdf", 5000},
        {"a (2).txt", "design notes.txt", 2500},
        {".._.._escape_.txt", "Alpha beta.txt", 1000},
        {"deep file.txt", "deep file.txt", 3000},
    };
    for (const want_s& want : wants) {
        EXPECT_EQ(read_file_bytes((dir + "/" + want.file).toStdString()),
                  fat_content(want.original, want.size))
            << want.file.toStdString();
    }
    EXPECT_EQ(run.results[0].target, dir + "/a.txt");
    EXPECT_EQ(run.results[1].target, dir + "/a (2).txt");
    EXPECT_NE(run.results[2].status, 0);
    EXPECT_FALSE(QFileInfo::exists(dir + "/not found.txt"));
    // Exactly four entries, hidden ones included: nothing was written beyond the checked names,
    // and no file exists for the failed item.
    EXPECT_EQ(QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(),
              4);
    // A second export into the same folder never overwrites the first one's files.
    const export_run_s again =
        run_export(engine_, engine_kind_e::fat, volume_, dir, {{}, {items[0]}});
    // The existing "a.txt" and "a (2).txt" push the new file to "a (3).txt", and the first file's
    // bytes stay unchanged.
    EXPECT_EQ(again.written, 1);
    EXPECT_EQ(again.results[0].target, dir + "/a (3).txt");
    EXPECT_EQ(read_file_bytes((dir + "/a.txt").toStdString()),
              fat_content("Quarterly report.pdf", 5000));
}

TEST_F(fat16_export, tree_export_keeps_the_found_folders) {
    const QString dir = QString::fromStdString(scratch_dir("export-tree"));
    export_list_s list;
    const qsizetype old = folder(list, "Old Projects", -1);
    const qsizetype sub = folder(list, "Old Projects/Sub Folder", old);
    const qsizetype nested = folder(list, "Old Projects/Sub Folder/Nested", sub);
    // A second found folder of one name gets a folder of its own.
    list.folders.append({0x7FFF, "Old Projects", -1});
    list.items = {item("Old Projects/design notes.txt"),
                  item("Old Projects/Sub Folder/deep file.txt"),
                  item("Old Projects/Sub Folder/Nested/#.bin"), item("Alpha beta.txt"),
                  item("big photo.jpg")};
    // Alpha beta.txt is given no folder here and is expected directly in `dir`.
    list.items[0].folder = old;
    list.items[1].folder = sub;
    list.items[2].folder = nested;
    list.items[4].folder = list.folders.size() - 1;

    const export_run_s run = run_export(engine_, engine_kind_e::fat, volume_, dir, list);
    EXPECT_EQ(run.written, 5);
    EXPECT_EQ(run.failed, 0);
    const std::string root = dir.toStdString();
    EXPECT_EQ(read_file_bytes(root + "/Old Projects/design notes.txt"),
              fat_content("design notes.txt", 2500));
    EXPECT_EQ(read_file_bytes(root + "/Old Projects/Sub Folder/deep file.txt"),
              fat_content("deep file.txt", 3000));
    EXPECT_EQ(read_file_bytes(root + "/Old Projects/Sub Folder/Nested/#.bin"),
              fat_content("x.bin", 600));
    EXPECT_EQ(read_file_bytes(root + "/Alpha beta.txt"), fat_content("Alpha beta.txt", 1000));
    EXPECT_EQ(read_file_bytes(root + "/Old Projects (2)/big photo.jpg"),
              fat_content("big photo.jpg", 9000));
}

TEST_F(fat16_export, under_sudo_the_files_and_folders_made_belong_to_the_user) {
    // Changing owners needs root, so the test is skipped otherwise.
    if (geteuid() != 0) {
        GTEST_SKIP() << "changing owners needs root";
    }
    // The files and folders the export makes are expected to go to the SUDO_UID/SUDO_GID user. The
    // variables are cleared right after the run so later tests run without them.
    setenv("SUDO_UID", "4321", 1);
    setenv("SUDO_GID", "8765", 1);
    const std::string base = scratch_dir("export-owner");
    const QString dir = QString::fromStdString(base + "/made/out");
    export_list_s list;
    const qsizetype old = folder(list, "Old Projects", -1);
    const qsizetype sub = folder(list, "Old Projects/Sub Folder", old);
    list.items = {item("Old Projects/Sub Folder/deep file.txt"), item("Alpha beta.txt")};
    list.items[0].folder = sub;
    const export_run_s run = run_export(engine_, engine_kind_e::fat, volume_, dir, list);
    unsetenv("SUDO_UID");
    unsetenv("SUDO_GID");
    EXPECT_EQ(run.written, 2);
    // "/made" and "/made/out" did not exist before, so the missing levels of the target must be
    // created and handed over too, not only the folders from the list. lstat checks each entry
    // itself.
    for (const char* made :
         {"/made", "/made/out", "/made/out/Old Projects", "/made/out/Old Projects/Sub Folder",
          "/made/out/Old Projects/Sub Folder/deep file.txt", "/made/out/Alpha beta.txt"}) {
        struct stat info {};
        ASSERT_EQ(::lstat((base + made).c_str(), &info), 0) << made;
        EXPECT_EQ(info.st_uid, 4321u) << made;
        EXPECT_EQ(info.st_gid, 8765u) << made;
    }
    // `base` existed before the run and must still belong to root.
    struct stat above {};
    ASSERT_EQ(::stat(base.c_str(), &above), 0);
    EXPECT_EQ(above.st_uid, 0u) << "the folder that was there stays as it was";
}

TEST_F(fat16_export, a_target_folder_that_cannot_be_made_fails_every_file) {
    const std::string base = scratch_dir("export-blocked");
    // A regular file named "file" means base/file/out cannot be created (ENOTDIR). Every item then
    // fails with the same reason, and the run still ends with one signal.
    write_file_bytes(base + "/file", {1});
    const QString dir = QString::fromStdString(base + "/file/out");
    const export_run_s run = run_export(engine_, engine_kind_e::fat, volume_, dir,
                                        {{}, {item("Alpha beta.txt"), item("big photo.jpg")}});
    EXPECT_EQ(run.written, 0);
    EXPECT_EQ(run.failed, 2);
    EXPECT_EQ(run.finished_signals, 1);
    for (const export_result_s& result : run.results) {
        EXPECT_EQ(result.reason, QStringLiteral("its folder cannot be made (Not a directory)"));
    }
}

TEST(deep_export, a_full_target_stops_the_export_at_the_file_that_did_not_fit) {
    if (!running_as_root()) {
        GTEST_SKIP() << "needs root to mount a small tmpfs";
    }
    raw_recovery_c engine;
    volume_item_s volume;
    ASSERT_NO_FATAL_FAILURE(scan_carve_fixture(engine, volume));
    export_list_s list;
    for (const raw_record_s& record : engine.records()) {
        export_item_s item;
        // Names like "00000007.jpg" come from index 7 and extension "jpg", so every carved record
        // gets a distinct name.
        item.name = QString::asprintf("%08llu.%s", static_cast<unsigned long long>(record.index),
                                      raw_record_extension(record).c_str());
        item.entry_id = record.index;
        list.items.append(item);
    }
    // More than ten files, so that a 16 KiB target fills up before the list ends.
    ASSERT_GT(list.items.size(), 10);
    const std::string point = scratch_dir("export-full");
    // Mounting can still be refused even as root; in that case the test is skipped instead of
    // failing.
    if (run_command("mount -t tmpfs -o size=16k tmpfs " + shell_quote(point) + " 2>/dev/null") !=
        0) {
        GTEST_SKIP() << "tmpfs cannot be mounted here";
    }
    recovery_file_c worker;
    ASSERT_EQ(worker.start_export(engine, engine_kind_e::deep, volume,
                                  QString::fromStdString(point + "/out"), list),
              0);
    ASSERT_TRUE(worker.wait(60000));
    const QList<export_result_s> results = worker.results();
    // The first write that hits ENOSPC fails its file, marks the target full and stops the run.
    // The results hold every written file plus that one, which is fewer than the list.
    EXPECT_TRUE(worker.target_full());
    EXPECT_EQ(worker.failed(), 1);  // the one that did not fit; the rest were not tried
    ASSERT_EQ(results.size(), worker.written() + 1);
    EXPECT_LT(results.size(), list.items.size());
    EXPECT_EQ(results.back().reason, QStringLiteral("writing it failed (No space left on device)"));
    // The partly written file is removed, and every earlier result carries an empty reason.
    EXPECT_FALSE(QFile::exists(results.back().target));  // its partial file is gone
    for (qsizetype i = 0; i + 1 < results.size(); ++i) {
        EXPECT_TRUE(results[i].reason.isEmpty());
    }
    run_command("umount " + shell_quote(point));
}

TEST(ntfs_export, every_deleted_file_of_the_fixture_comes_back_byte_for_byte) {
    const std::string state = scratch_dir("ntfs-state");
    // Points XDG_STATE_HOME at a scratch folder, so anything the run writes under it stays inside
    // the test's area.
    setenv("XDG_STATE_HOME", state.c_str(), 1);
    const std::string image = fixture_path("ntfs/mixed.img");
    volume_item_s volume;
    volume.device_name = QString::fromStdString(image);
    volume.volume_path = volume.device_name;
    // A root_path equal to the image path means the volume is not mounted, so every file must come
    // from the engine.
    volume.root_path = volume.device_name;  // not mounted
    volume.file_system = "NTFS";
    ntfs_recovery_c engine;
    engine.set_volume(volume);
    engine.start();
    ASSERT_TRUE(engine.wait(60000));
    // 5 is the NTFS root directory's record number, so paths start below the root.
    const auto found = by_path(engine.records(), uint64_t(5));

    std::ifstream manifest(std::string(QUARNEL_SOURCE_DIR) + "/tests/fixtures/ntfs/mixed.manifest");
    std::string line;
    QList<export_item_s> items;
    std::vector<std::string> hashes;
    // Each manifest line holds the state, size and sha256, then the path. The path may contain
    // spaces, so it is read as the rest of the line. Only rows marked deleted are exported.
    while (std::getline(manifest, line)) {
        std::istringstream fields(line);
        std::string state_word, size, sha;
        fields >> state_word >> size >> sha;
        std::string path;
        std::getline(fields >> std::ws, path);
        if (state_word != "deleted") {
            continue;
        }
        auto record = found.find(path);
        ASSERT_NE(record, found.end()) << path;
        export_item_s item;
        item.name = QString::fromUtf16(record->second->entry.name);
        item.entry_id = record->second->entry.entry_id;
        item.flags = record->second->entry.flags;
        // Each chosen entry must carry the deleted flag, so the run goes through recovery rather
        // than copying.
        ASSERT_NE(item.flags & ntfs_flag_deleted, 0u) << path;
        items.append(item);
        hashes.push_back(sha);
    }
    ASSERT_GE(items.size(), 10);
    const QString dir = QString::fromStdString(scratch_dir("export-ntfs"));
    const export_run_s run = run_export(engine, engine_kind_e::ntfs, volume, dir, {{}, items});
    EXPECT_EQ(run.written, items.size());
    EXPECT_EQ(run.failed, 0);
    // Results follow the item order, so hashes[i] belongs to results[i].
    for (qsizetype i = 0; i < items.size(); ++i) {
        EXPECT_EQ(file_sha256(run.results[i].target.toStdString()), hashes[size_t(i)])
            << run.results[i].target.toStdString();
    }
}

TEST(deep_export, carved_files_come_back_byte_for_byte_into_their_extension_folders) {
    raw_recovery_c engine;
    volume_item_s volume;
    ASSERT_NO_FATAL_FAILURE(scan_carve_fixture(engine, volume));

    std::ifstream manifest(std::string(QUARNEL_SOURCE_DIR) +
                           "/tests/fixtures/carve/carve.manifest");
    std::map<uint64_t, std::string> exact;  // offset → sha256
    std::string line;
    // Blank and '#' lines are skipped. The other lines hold name, offset, size, sha256 and an
    // expectation, and only rows marked "exact" are kept, keyed by start offset.
    while (std::getline(manifest, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::istringstream fields(line);
        std::string name, sha, expectation;
        uint64_t offset = 0, size = 0;
        fields >> name >> offset >> size >> sha >> expectation;
        if (expectation == "exact") {
            exact[offset] = sha;
        }
    }
    export_list_s list;
    std::map<std::string, qsizetype> folder_of;  // extension → its folder in the list
    std::vector<std::string> hashes;
    for (const raw_record_s& record : engine.records()) {
        // Only carved records whose start offset matches an exact row are exported; the rest are
        // skipped.
        auto want = exact.find(record.start_offset);
        if (want == exact.end()) {
            continue;
        }
        export_item_s item;
        item.name = QString::asprintf("%08llu.%s", static_cast<unsigned long long>(record.index),
                                      raw_record_extension(record).c_str());
        item.entry_id = record.index;
        const std::string extension = raw_record_extension(record);
        // The first record of an extension creates that extension's top-level folder, whose id is
        // its index in list.folders. Later records of the same extension reuse it.
        if (!folder_of.count(extension)) {
            folder_of[extension] = list.folders.size();
            list.folders.append(
                {uint64_t(list.folders.size()), QString::fromStdString(extension), -1});
        }
        item.folder = folder_of[extension];
        list.items.append(item);
        hashes.push_back(want->second);
    }
    ASSERT_GE(list.items.size(), 3);
    const QString dir = QString::fromStdString(scratch_dir("export-deep"));
    const export_run_s run = run_export(engine, engine_kind_e::deep, volume, dir, list);
    EXPECT_EQ(run.written, list.items.size());
    for (qsizetype i = 0; i < list.items.size(); ++i) {
        // Each file's hash must match, and the name of its parent folder must be its extension.
        EXPECT_EQ(file_sha256(run.results[i].target.toStdString()), hashes[size_t(i)]);
        EXPECT_EQ(QFileInfo(run.results[i].target).dir().dirName(),
                  list.folders[list.items[i].folder].name);
    }
}

namespace {

// An engine whose entries can be live files: the NTFS engine keeps only deleted files and
// folders, so the live-copy road cannot be reached through it. recover_file writes a
// marker; entry_path gives `live_path`; one call may be held until released.
class live_engine_c : public recovery_base_c {
public:
    void set_volume(const volume_item_s&) override {}
    double get_progress() override { return 0; }
    void set_progress(double) override {}
    void set_stop(int32_t) override {}
    int32_t is_paused() override { return 0; }
    void set_pause(int32_t) override {}
    uint64_t scanned_count() override { return 0; }
    void reset() override {}
    // Counts the call and wakes wait_for_call, then blocks while calls are held and not yet
    // released. The file is written only after the block, for example "from the engine 42" for id
    // 42.
    int32_t recover_file(uint64_t id, const QString& target) override {
        {
            std::unique_lock<std::mutex> hold(lock_);
            ++calls_;
            entered_.notify_all();
            released_cv_.wait(hold, [this] { return !hold_calls_ || released_; });
        }
        QFile out(target);
        if (!out.open(QIODevice::WriteOnly)) {
            return -1;
        }
        out.write(QByteArray("from the engine ") + QByteArray::number(qulonglong(id)));
        return 0;
    }
    // An empty live_path stands for a folder chain that cannot be resolved and yields -1.
    int32_t entry_path(uint64_t, std::wstring& out) override {
        out = live_path.toStdWString();
        return live_path.isEmpty() ? -1 : 0;
    }

    void hold_calls() { hold_calls_ = true; }
    // Returns once recover_file has been entered at least once.
    void wait_for_call() {
        std::unique_lock<std::mutex> hold(lock_);
        entered_.wait(hold, [this] { return calls_ > 0; });
    }
    void release() {
        std::lock_guard<std::mutex> hold(lock_);
        released_ = true;
        released_cv_.notify_all();
    }
    int calls() {
        std::lock_guard<std::mutex> hold(lock_);
        return calls_;
    }

    QString live_path;

private:
    std::mutex lock_;
    std::condition_variable entered_;
    std::condition_variable released_cv_;
    bool hold_calls_ = false;
    bool released_ = false;
    int calls_ = 0;
};

}  // namespace

TEST(live_ntfs_export, a_live_file_is_copied_from_the_mounted_volume_else_read_by_the_engine) {
    const std::string mount = scratch_dir("live-mount");
    const std::string outside = scratch_dir("live-outside");
    // The mount folder holds the live file. `outside` holds a file that a path using ".." could
    // reach.
    QDir().mkpath(QString::fromStdString(mount + "/Docs"));
    write_file_bytes(mount + "/Docs/live.txt", {'l', 'i', 'v', 'e'});
    write_file_bytes(outside + "/secret.txt", {'s'});
    const std::vector<uint8_t> engine_bytes{'f', 'r', 'o', 'm', ' ', 't', 'h', 'e', ' ',
                                            'e', 'n', 'g', 'i', 'n', 'e', ' ', '4', '2'};
    const std::vector<uint8_t> live_bytes{'l', 'i', 'v', 'e'};
    // Each case names the bytes live.txt must end up with: the file's own bytes when it is copied
    // from the mounted volume, or the engine's marker otherwise. The "deleted" case differs from
    // the first only in its flags. The ".." case points at a real file outside the mount and must
    // still go to the engine.
    struct case_s {
        const char* what;
        std::string root_path;
        std::string entry_path;  // "" : the chain is broken
        uint32_t flags;
        std::vector<uint8_t> want;
    } cases[] = {
        {"live on a mounted volume", mount, mount + "/Docs/live.txt", 0x02, live_bytes},
        {"a mount point given with its slash", mount + "/", mount + "/Docs/live.txt", 0x02,
         live_bytes},
        {"deleted", mount, mount + "/Docs/live.txt", 0x82, engine_bytes},
        {"not mounted (an image)", "/images/disk.img@2", "/images/disk.img@2/Docs/live.txt", 0x02,
         engine_bytes},
        {"its folder chain is broken", mount, "", 0x02, engine_bytes},
        {"the path leaves the mount", mount,
         mount + "/../" + std::filesystem::path(outside).filename().string() + "/secret.txt", 0x02,
         engine_bytes},
        {"gone since the scan", mount, mount + "/Docs/gone.txt", 0x02, engine_bytes},
    };
    for (const case_s& c : cases) {
        // Each case gets a fresh engine and volume. Only root_path is set, and it decides whether
        // the entry's path counts as inside a mount.
        live_engine_c engine;
        engine.live_path = QString::fromStdString(c.entry_path);
        volume_item_s volume;
        volume.root_path = QString::fromStdString(c.root_path);
        export_item_s item;
        item.name = "live.txt";
        item.entry_id = 42;
        item.flags = c.flags;
        const QString dir = QString::fromStdString(scratch_dir("live-out"));
        const export_run_s run = run_export(engine, engine_kind_e::ntfs, volume, dir, {{}, {item}});
        // Every case writes the file, so written is 1 each time; only the content differs.
        EXPECT_EQ(run.written, 1) << c.what;
        EXPECT_EQ(read_file_bytes((dir + "/live.txt").toStdString()), c.want) << c.what;
    }
}

TEST(export_worker,
     a_second_start_while_running_is_refused_and_cancel_stops_after_the_current_file) {
    live_engine_c engine;
    // Held calls keep the worker inside its first file until release is called.
    engine.hold_calls();
    export_list_s list;
    for (int i = 0; i < 5; ++i) {
        export_item_s item;
        item.name = QString("f%1.bin").arg(i);
        item.entry_id = uint64_t(i);
        list.items.append(item);
    }
    const QString dir = QString::fromStdString(scratch_dir("export-cancel"));
    recovery_file_c worker;
    qint64 finished_written = -1;
    QObject::connect(&worker, &recovery_file_c::export_finished,
                     [&](qint64 written, qint64) { finished_written = written; });
    ASSERT_EQ(worker.start_export(engine, engine_kind_e::deep, {}, dir, list), 0);
    // Waiting until the first file has been entered guarantees that the second start meets a
    // running export.
    engine.wait_for_call();
    // The second start is refused with -1, and the running export keeps its target folder.
    EXPECT_EQ(worker.start_export(engine, engine_kind_e::deep, {}, dir + "/other", list), -1);
    EXPECT_EQ(worker.target_dir(), dir);
    // Cancel comes before release, so the worker finishes the file it is in and then stops. That
    // gives one engine call, one written file and one result, while the total stays 5.
    worker.cancel();
    engine.release();
    ASSERT_TRUE(worker.wait(60000));
    EXPECT_EQ(engine.calls(), 1);
    EXPECT_EQ(finished_written, 1);
    EXPECT_TRUE(worker.cancelled());
    EXPECT_EQ(worker.total(), 5);
    EXPECT_EQ(worker.results().size(), 1);
    EXPECT_TRUE(QFileInfo::exists(dir + "/f0.bin"));
    // The refused start made no folder.
    EXPECT_FALSE(QFileInfo::exists(dir + "/other"));
}

TEST(export_worker, an_empty_export_still_ends_and_says_so) {
    live_engine_c engine;
    const QString dir = QString::fromStdString(scratch_dir("export-empty"));
    // An empty list with a default volume still emits export_finished once, with zero counts.
    const export_run_s run = run_export(engine, engine_kind_e::fat, {}, dir, {});
    EXPECT_EQ(run.finished_signals, 1);
    EXPECT_EQ(run.written, 0);
    EXPECT_EQ(run.failed, 0);
}

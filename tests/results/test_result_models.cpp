// The folder tree and file table models over real scan results of the committed fixtures
// and the demo image, and over hand-made record maps for the edge cases the fixtures do not
// hold. Every model runs under QAbstractItemModelTester.
#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <climits>
#include <fstream>
#include <map>
#include <sstream>

#include "engines/recovery_file.h"
#include "i18n/format_size.h"
#include "i18n/language_table.h"
#include "results/models/date_text.h"
#include "results/models/item_fill.h"
#include "results/models/recovery_model.h"
#include "results/models/tree_build.h"
#include "tests/results/scanned_fixtures.h"
#include "tests/support/fixture.h"

namespace {

// The node at `path` ("/" or "/Docs/Inner"), or null.
const TreeItem* node_at(const TreeModel& model, const QString& path) {
    // Starts at the "/" node, the first child of the invisible root, and returns it directly for
    // "/" or when it is null. For any other path, each part picks a child by exact name, one level
    // at a time. For example, "/Docs/Inner" matches "Docs" under "/" and then "Inner" under that
    // node.
    const TreeItem* node = model.root()->child(0);
    if (!node || path == "/") {
        return node;
    }
    // mid(1) drops the leading slash, so "/Docs/Inner" splits into "Docs" and "Inner"; the walk
    // needs no empty first part.
    for (const QString& part : path.mid(1).split(u'/')) {
        const TreeItem* next = nullptr;
        for (int i = 0; i < node->childCount(); ++i) {
            // The loop does not stop at the first match, so among children of the same name the
            // last one is taken.
            if (node->child(i)->name() == part) {
                next = node->child(i);
            }
        }
        // A part with no matching child ends the walk with null, which the callers check with
        // QVERIFY before dereferencing.
        if (!next) {
            return nullptr;
        }
        node = next;
    }
    return node;
}

// Every folder path of the tree below "/", sorted.
QStringList folder_paths(const TreeModel& model) {
    QStringList out;
    // Walks with an explicit stack instead of recursion, so the 100000-level tree of the nesting
    // test does not exhaust the call stack. It expects the model to have a "/" node, and starts
    // from it with an empty prefix so that its children come out as "/Docs" and not "//Docs".
    std::vector<std::pair<const TreeItem*, QString>> pending{{model.root()->child(0), ""}};
    while (!pending.empty()) {
        auto [node, path] = pending.back();
        pending.pop_back();
        for (int i = 0; i < node->childCount(); ++i) {
            const QString child = path + "/" + node->child(i)->name();
            // Every folder at every depth is listed, but "/" itself is not, so a tree with "/"
            // alone gives an empty list.
            out.append(child);
            pending.emplace_back(node->child(i), child);
        }
    }
    // The stack pops in last-in order, which depends on child order, so sorting makes the result
    // comparable with a fixed expected list.
    out.sort();
    return out;
}

// Sorting by default lets callers compare the files of a folder without depending on the order
// folder_items returns them in; names_in_model passes false to see the table's current row order.
QStringList names_of(const QList<recovery_item_s>& items, bool sorted = true) {
    QStringList out;
    for (const recovery_item_s& item : items) {
        out.append(item.name);
    }
    if (sorted) {
        out.sort();
    }
    return out;
}

QStringList names_in_model(const recovery_model_c& model) {
    return names_of(model.item_list(), false);
}

// Sets only name, size and the two dates; every other field of the item keeps its default value.
recovery_item_s row(const QString& name, uint64_t size, int64_t date1, int64_t date2) {
    recovery_item_s item;
    item.name = name;
    item.size = size;
    item.date1 = date1;
    item.date2 = date2;
    return item;
}

// Rows whose keys make each order different and hit the edges of each key's type.
QList<recovery_item_s> sort_rows() {
    // Insertion order alpha, Zeta, beta, Beta, alph is what an unsorted model shows. Sizes run 0,
    // 10, 4096, 2^63, UINT64_MAX, so an unsigned key beyond the signed range must still sort last.
    // date1 holds -86400, 0, 5, 1700000000, INT64_MAX, and date2 holds -5, 0, 100, 200, 300. The
    // names differ only in case or by a prefix.
    return {
        row("alpha", 10, 0, 300),       row("Zeta", uint64_t(1) << 63, -86400, 100),
        row("beta", 0, 1700000000, -5), row("Beta", 4096, INT64_MAX, 200),
        row("alph", UINT64_MAX, 5, 0),
    };
}

// Reads a fixture manifest whose lines hold state, size, SHA-256 and then the path, and maps path
// to hash. If the file cannot be opened, the result is empty. A path listed twice keeps its last
// hash. With deleted_only set, only lines whose state is "deleted" are kept.
std::map<std::string, std::string> manifest_hashes(const std::string& name, bool deleted_only) {
    std::ifstream in(std::string(QUARNEL_SOURCE_DIR) + "/tests/fixtures/" + name);
    std::map<std::string, std::string> out;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string state, size, sha, path;
        fields >> state >> size >> sha;
        // std::ws skips the separator before the path, and getline takes the rest of the line, so
        // paths with spaces such as "Old Projects/..." stay whole.
        std::getline(fields >> std::ws, path);
        if (!deleted_only || state == "deleted") {
            out[path] = sha;
        }
    }
    return out;
}

// Runs an export to its end.
void run_export(recovery_file_c& worker, recovery_base_c& engine, engine_kind_e kind,
                const volume_item_s& volume, const QString& dir, const export_list_s& list) {
    // start_export returning 0 means the worker started. The wait allows up to 120000 ms, that is
    // two minutes, for the export to finish.
    QCOMPARE(worker.start_export(engine, kind, volume, dir, list), 0);
    QVERIFY(worker.wait(120000));
}

fat_record_s& add_fat(fat_record_map& map, uint32_t id, uint32_t parent, const char16_t* name,
                      uint8_t attr) {
    // map[id] creates the record if it is new. The name's code units are copied without the
    // terminating zero.
    fat_record_s& record = map[id];
    record.entry.entry_id = id;
    record.entry.parent_id = parent;
    record.entry.attr = attr;
    std::copy(name, name + std::char_traits<char16_t>::length(name), record.entry.name);
    return record;
}

// Links children and marks the folders above found files, as the engine does after a scan.
template <typename map_t>
void link(map_t& map, bool (*is_file)(const typename map_t::mapped_type&)) {
    // The first pass hangs each record under its parent. A record that is its own parent (the NTFS
    // root 5 here, and also the FAT root 0 built with parent 0) ends up listing itself.
    for (auto& [id, record] : map) {
        auto parent = map.find(record.entry.parent_id);
        if (parent != map.end() && &parent->second != &record) {
            parent->second.children.append(&record);
        } else if (parent != map.end()) {
            record.children.append(&record);  // the NTFS root lists itself
        }
    }
    // The second pass walks up from each file, setting has_found on every ancestor. It stops at
    // the first ancestor already marked, which ends the walk at the self-parented root and keeps
    // shared chains from being walked twice. Example: file 5 marks 4, 3 and 0; then 0's parent is
    // 0, already marked, so the walk stops.
    for (auto& [id, record] : map) {
        if (!is_file(record)) {
            continue;
        }
        auto parent = map.find(record.entry.parent_id);
        while (parent != map.end() && !parent->second.has_found) {
            parent->second.has_found = true;
            parent = map.find(parent->second.entry.parent_id);
        }
    }
}

// A record counts as a file when it lacks the folder attribute and is not record 0, the root that
// add_fat builds with the folder attribute.
bool fat_is_file(const fat_record_s& r) {
    return (r.entry.attr & fat_attr_folder) == 0 && r.entry.entry_id != 0;
}
bool ntfs_is_file(const ntfs_record_s& r) {
    return (r.entry.flags & ntfs_flag_file) != 0;
}

}  // namespace

// QtTest runs the private slots in declaration order. initTestCase scans three fixtures once into
// fat_, ntfs_ and deep_, which most later tests share. A tester built on a model checks the
// model's consistency for as long as the tester lives and fails the test on any violation.
class result_models_test : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // open_result must return 0, or the record maps that the tree builders read are not ready.
        fat_ = scan_fat_fixture("fat/fat16.img");
        QVERIFY(fat_.engine);
        QCOMPARE(fat_.engine->open_result(), 0);
        ntfs_ = scan_ntfs_fixture("ntfs/mixed.img");
        QCOMPARE(ntfs_.engine->open_result(), 0);
        deep_ = scan_deep_fixture("carve/carve.img");
        // A deep scan with no records would make every deep-tree test below pass trivially, so it
        // is refused here.
        QVERIFY(!deep_.engine->records().empty());
    }

    // --- the tree ---

    void fat_tree_holds_every_folder_above_a_found_file() {
        // The builder returns a pointer; null means nothing was found, as tree_edge_cases shows.
        auto model = build_fat_tree(fat_.engine->records());
        QVERIFY(model);
        QAbstractItemModelTester tester(model.get(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        // The model has one top-level row, "/". Only the four folders that lie above a found file
        // appear below it.
        QCOMPARE(model->rowCount(), 1);
        QCOMPARE(model->index(0, 0).data().toString(), QString("/"));
        QCOMPARE(folder_paths(*model),
                 QStringList({"/Docs", "/Old Projects", "/Old Projects/Sub Folder",
                              "/Old Projects/Sub Folder/Nested"}));
        QCOMPARE(model->headerData(0, Qt::Horizontal).toString(), QString("Title"));
        const QModelIndex slash = model->index(0, 0);
        QCOMPARE(slash.data(Qt::AccessibleTextRole).toString(), QString("/"));
        // UserRole hands out the TreeItem pointer itself, so a view can reach the node behind a
        // row.
        QCOMPARE(slash.data(Qt::UserRole).value<const TreeItem*>(), model->root()->child(0));
        QVERIFY(slash.data(Qt::DecorationRole).canConvert<QIcon>());
        // Tree rows can be selected but not edited or checked; an invalid index has no flags at
        // all.
        QCOMPARE(model->flags(slash), Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        QCOMPARE(model->flags({}), Qt::NoItemFlags);
    }

    void ntfs_tree_holds_every_folder_above_a_found_file() {
        auto model = build_ntfs_tree(ntfs_.engine->records());
        QVERIFY(model);
        QAbstractItemModelTester tester(model.get(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Builds the expected folder set from the manifest: each deleted file adds its folder and
        // every ancestor. For example, "a/b/c.txt" adds "/a/b" and then "/a". A file at the top
        // level adds nothing, because section(u'/', 0, -2) of it is empty.
        QStringList want;
        for (const auto& [path, sha] : manifest_hashes("ntfs/mixed.manifest", true)) {
            QString folder = QString::fromStdString(path).section(u'/', 0, -2);
            while (!folder.isEmpty()) {
                if (!want.contains("/" + folder)) {
                    want.append("/" + folder);
                }
                folder = folder.section(u'/', 0, -2);
            }
        }
        want.append("/sieve");  // the fixture's fragmenting files, not in the manifest
        want.sort();
        QCOMPARE(folder_paths(*model), want);
    }

    // Folders whose name is gone hang below the engine's "_orphaned" folder, built like any
    // other; those named again from the volume stand in their own folder.
    void ntfs_tree_shows_lost_folders_where_the_engine_puts_them() {
        // Scans its own fixture, because this test needs a different image than the ones
        // initTestCase prepared.
        scanned_ntfs_s lost = scan_ntfs_fixture("ntfs/lostnames.img");
        QCOMPARE(lost.engine->open_result(), 0);
        auto model = build_ntfs_tree(lost.engine->records());
        QVERIFY(model);
        QAbstractItemModelTester tester(model.get(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Starts from the named folders and "/_orphaned". rfind(prefix, 0) == 0 keeps only
        // manifest paths that begin with "_orphaned/", and each adds its folder if it is new.
        QStringList want{"/album", "/album/Letters to grandma!", "/album/Scans", "/album/Zebras",
                         "/_orphaned"};
        for (const auto& [path, sha] : manifest_hashes("ntfs/lostnames.manifest", false)) {
            if (path.rfind("_orphaned/", 0) == 0) {
                const QString folder = "/" + QString::fromStdString(path).section(u'/', 0, -2);
                if (!want.contains(folder)) {
                    want.append(folder);
                }
            }
        }
        want.sort();
        // Five entries are fixed, so a size of six means the manifest added exactly one folder
        // below "/_orphaned".
        QCOMPARE(want.size(), 6);
        QCOMPARE(folder_paths(*model), want);
    }

    void deep_tree_has_one_node_per_extension() {
        // by_extension maps each extension to the indexes of its records. The tree gets one leaf
        // under "/" per key, and "/" itself carries no data (std::monostate).
        auto model = build_deep_tree(deep_.engine->by_extension());
        QVERIFY(model);
        QAbstractItemModelTester tester(model.get(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        const TreeItem* slash = model->root()->child(0);
        QCOMPARE(slash->childCount(), int(deep_.engine->by_extension().size()));
        QVERIFY(std::holds_alternative<std::monostate>(slash->data()));
        for (int i = 0; i < slash->childCount(); ++i) {
            QVERIFY(slash->child(i)->childCount() == 0);
            // count() is non-zero only if the node's name is a key of by_extension, so every leaf
            // must name a real extension.
            QVERIFY(deep_.engine->by_extension().count(slash->child(i)->name().toStdString()));
        }
    }

    void lost_cluster_tree() {
        // A deleted folder whose later clusters lie elsewhere (tools/make_fat_lost_fixtures.sh):
        // its lost sub-folder under it, the files of unknown folder below `_orphaned`.
        scanned_fat_s fat = scan_fat_fixture("fat/lost_moved.img");
        auto tree = build_fat_tree(fat.engine->records());
        QVERIFY(tree);
        QAbstractItemModelTester tester(tree.get(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(folder_paths(*tree),
                 QStringList({"/Holiday", "/Holiday/Inner", "/Keep", "/_orphaned"}));
        // A null second argument is what the FAT and NTFS trees get; only the deep tree passes its
        // engine to folder_items.
        const QList<recovery_item_s> orphans = folder_items(*node_at(*tree, "/_orphaned"), nullptr);
        // The orphan folder must hold exactly 136 files. "Pic 064.jpeg" is among them, while "Pic
        // 100.jpeg" is listed under "/Keep" instead.
        QCOMPARE(orphans.size(), 136);
        QVERIFY(names_of(orphans).contains("Pic 064.jpeg"));
        QVERIFY(!names_of(orphans).contains("Pic 100.jpeg"));
        QCOMPARE(names_of(folder_items(*node_at(*tree, "/Keep"), nullptr)),
                 QStringList({"Pic 100.jpeg"}));
    }

    void demo_image_trees() {
        // The demo images take the same path as the fixtures. The expected FAT folders include a
        // name built from UTF-8, so non-ASCII names must reach the tree intact.
        scanned_fat_s fat = scan_demo_fat();
        auto fat_tree = build_fat_tree(fat.engine->records());
        QVERIFY(fat_tree);
        QAbstractItemModelTester fat_tester(fat_tree.get(),
                                            QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(folder_paths(*fat_tree),
                 QStringList({"/Documents", "/Photos", "/Photos/Holiday 2024",
                              QString::fromUtf8("/照片")}));
        scanned_ntfs_s ntfs = scan_demo_ntfs();
        auto ntfs_tree = build_ntfs_tree(ntfs.engine->records());
        QVERIFY(ntfs_tree);
        QAbstractItemModelTester ntfs_tester(
            ntfs_tree.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(
            folder_paths(*ntfs_tree),
            QStringList({"/Pictures", "/Projects", "/Projects/old drafts", "/Projects/thesis"}));
    }

    void tree_edge_cases() {
        // No root record: nothing found.
        fat_record_map fat;
        // Record 3 has no root record 0 to hang from, so the builder returns null.
        add_fat(fat, 3, 0, u"DOCS", fat_attr_folder);
        QVERIFY(!build_fat_tree(fat));
        // A root with only live folders: "/" without children is nothing found too.
        add_fat(fat, 0, 0, u"", fat_attr_folder);
        link(fat, fat_is_file);
        QVERIFY(!build_fat_tree(fat));
        // A found file makes its chain appear; a folder without one stays out; the
        // folder the engine adds for entries of unknown folders is a folder like any other.
        fat_record_map found;
        // Docs → Inner → a.txt is a chain with a deleted file at its end, so Docs and the deleted
        // folder Inner both appear. "Empty" holds no file and stays out. 0xFFFFFFFF is the id
        // given to the "_orphaned" folder, and lost.txt hangs below it.
        add_fat(found, 0, 0, u"", fat_attr_folder);
        add_fat(found, 3, 0, u"Docs", fat_attr_folder);
        add_fat(found, 4, 3, u"Inner", fat_attr_folder | fat_attr_deleted);
        add_fat(found, 5, 4, u"a.txt", fat_attr_deleted);
        add_fat(found, 6, 0, u"Empty", fat_attr_folder);
        add_fat(found, 0xFFFFFFFFu, 0, u"_orphaned", fat_attr_folder);
        add_fat(found, 7, 0xFFFFFFFFu, u"lost.txt", fat_attr_deleted);
        link(found, fat_is_file);
        auto model = build_fat_tree(found);
        QVERIFY(model);
        QAbstractItemModelTester tester(model.get(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(folder_paths(*model), QStringList({"/Docs", "/Docs/Inner", "/_orphaned"}));
        QCOMPARE(names_of(folder_items(*node_at(*model, "/_orphaned"), nullptr)),
                 QStringList({"lost.txt"}));

        // NTFS: system records never show, the root's own link is not followed, the
        // engine's folder for parentless records shows like any folder.
        ntfs_record_map ntfs;
        // Builds NTFS records the same way add_fat builds FAT ones, with flags in place of
        // attributes and 64-bit ids.
        auto add_ntfs = [&ntfs](uint64_t id, uint64_t parent, const char16_t* name,
                                uint32_t flags) {
            ntfs_record_s& record = ntfs[id];
            record.entry.entry_id = id;
            record.entry.parent_id = parent;
            record.entry.flags = flags;
            std::copy(name, name + std::char_traits<char16_t>::length(name), record.entry.name);
        };
        // Record 5 is the root and names itself as its parent. This is the self-link that link()
        // lists and that the builder must not follow.
        add_ntfs(5, 5, u".", ntfs_flag_folder);
        add_ntfs(11, 5, u"$Extend", ntfs_flag_folder);
        // $Secure is a deleted file under $Extend. Yet "/$Extend" is absent from the expected
        // paths, so a found file below a system record does not bring that record into view.
        add_ntfs(9, 11, u"$Secure", ntfs_flag_file | ntfs_flag_deleted);
        add_ntfs(40, 5, u"old", ntfs_flag_folder | ntfs_flag_deleted);
        add_ntfs(41, 40, u"a.txt", ntfs_flag_file | ntfs_flag_deleted);
        add_ntfs(0x7FFFFFFFFFFFFFFFull, 5, u"_orphaned", ntfs_flag_folder);
        add_ntfs(42, 0x7FFFFFFFFFFFFFFFull, u"folder-77", ntfs_flag_folder);
        add_ntfs(43, 42, u"b.txt", ntfs_flag_file | ntfs_flag_deleted);
        // $BadClus is a deleted file directly in the root, yet the root's file list checked below
        // is empty.
        add_ntfs(8, 5, u"$BadClus", ntfs_flag_file | ntfs_flag_deleted);
        link(ntfs, ntfs_is_file);
        auto ntfs_model = build_ntfs_tree(ntfs);
        QVERIFY(ntfs_model);
        QAbstractItemModelTester ntfs_tester(
            ntfs_model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(folder_paths(*ntfs_model),
                 QStringList({"/_orphaned", "/_orphaned/folder-77", "/old"}));
        QCOMPARE(names_of(folder_items(*node_at(*ntfs_model, "/"), nullptr)), QStringList());
        // A deep scan that found nothing.
        QVERIFY(!build_deep_tree({}));
    }

    void tree_of_deeply_nested_folders_builds_and_goes() {
        // A hostile image may nest folders without end: no recursion may follow it.
        fat_record_map map;
        // Builds a chain of 100000 deleted folders, ids 1 to depth, each the child of the one
        // before. The single file, id depth+1, sits in the deepest folder.
        constexpr uint32_t depth = 100000;
        add_fat(map, 0, 0, u"", fat_attr_folder);
        for (uint32_t id = 1; id <= depth; ++id) {
            add_fat(map, id, id - 1, u"d", fat_attr_folder | fat_attr_deleted);
        }
        add_fat(map, depth + 1, depth, u"f", fat_attr_deleted);
        link(map, fat_is_file);
        auto model = build_fat_tree(map);
        QVERIFY(model);
        const TreeItem* node = model->root()->child(0);
        int levels = 0;
        // Counts the levels iteratively; the count must equal depth, so no level was lost or
        // merged.
        while (node->childCount() > 0) {
            node = node->child(0);
            ++levels;
        }
        QCOMPARE(levels, int(depth));
        // Exporting from "/" lists each of the depth folders once in list.folders, with "/" not
        // among them, and the one file in list.items.
        const export_list_s list = tree_export_items(*model->root()->child(0), nullptr);
        QCOMPARE(list.folders.size(), qsizetype(depth));
        QCOMPARE(list.items.size(), 1);
        // The file refers to its folder by position in list.folders; its index is depth - 1, the
        // last entry.
        QCOMPARE(list.items[0].folder, qsizetype(depth) - 1);
        // Far deeper than any path the system takes: that file fails, nothing hangs.
        const QString dir = QString::fromStdString(scratch_dir("too-deep"));
        recovery_file_c worker;
        fat_recovery_c engine;
        // A default engine and an empty volume are enough here, because the export has to fail on
        // the path alone: exactly one failure and a return within the wait.
        run_export(worker, engine, engine_kind_e::fat, {}, dir, list);
        QCOMPARE(worker.failed(), 1);
    }

    // --- the table fills ---

    void fat_fill_data() {
        // Each row names a folder, its file names in sorted order (the order names_of returns),
        // and the sizes in the same order as the names.
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QList<quint64>>("sizes");
        // "#ILE8.TXT" is the name the tree shows; the recovery test further down expects its bytes
        // under the key "FILE8.TXT".
        QTest::newRow("root") << "/"
                              << QStringList({"#ILE8.TXT", "Alpha beta.txt", "big photo.jpg"})
                              << QList<quint64>({700, 1000, 9000});
        QTest::newRow("Docs") << "/Docs"
                              << QStringList({"Quarterly report.pdf",
                                              QString::fromUtf8("Ünïcode naïve 文件.txt")})
                              << QList<quint64>({5000, 1500});
        QTest::newRow("deleted folder")
            << "/Old Projects" << QStringList({"design notes.txt"}) << QList<quint64>({2500});
        QTest::newRow("nested") << "/Old Projects/Sub Folder/Nested" << QStringList({"#.bin"})
                                << QList<quint64>({600});
    }
    void fat_fill() {
        QFETCH(QString, folder);
        QFETCH(QStringList, names);
        QFETCH(QList<quint64>, sizes);
        // Each data row builds a fresh tree from the shared FAT records.
        auto model = build_fat_tree(fat_.engine->records());
        const TreeItem* node = node_at(*model, folder);
        QVERIFY(node);
        const QList<recovery_item_s> items = folder_items(*node, nullptr);
        QCOMPARE(names_of(items), names);
        for (const recovery_item_s& item : items) {
            // The size is looked up by the item's position in names, which is why sizes must run
            // parallel to names.
            QCOMPARE(item.size, sizes[names.indexOf(item.name)]);
            // Items come out unticked, and each one carries the deleted attribute and not the
            // folder attribute.
            QVERIFY(!item.check);
            QCOMPARE(item.flags & fat_attr_deleted, quint32(fat_attr_deleted));
            QCOMPARE(item.flags & fat_attr_folder, 0u);
            // entry_id is the record map key, so the item's dates can be checked against the
            // record they were copied from.
            const fat_record_s& record = fat_.engine->records().at(uint32_t(item.entry_id));
            QCOMPARE(item.date1, record.entry.date1);
            QCOMPARE(item.date2, record.entry.date2);
        }
    }

    void ntfs_fill_matches_the_manifest() {
        auto model = build_ntfs_tree(ntfs_.engine->records());
        QVERIFY(model);
        // Groups the manifest's deleted files by folder. A top-level file's folder section is
        // empty, so it is filed under "/".
        std::map<QString, QStringList> by_folder;
        for (const auto& [path, sha] : manifest_hashes("ntfs/mixed.manifest", true)) {
            const QString p = QString::fromStdString(path);
            by_folder["/" + p.section(u'/', 0, -2)].append(p.section(u'/', -1));
        }
        for (auto& [folder, names] : by_folder) {
            const TreeItem* node = node_at(*model, folder == "/" ? "/" : folder);
            QVERIFY2(node, qPrintable(folder));
            names.sort();
            const QList<recovery_item_s> items = folder_items(*node, nullptr);
            QCOMPARE(names_of(items), names);
            for (const recovery_item_s& item : items) {
                // Every file listed has an entry id above 11, and each carries the deleted flag.
                QVERIFY(item.entry_id > 11);
                QVERIFY(item.flags & ntfs_flag_deleted);
            }
        }
    }

    void deep_fill_names_each_find_by_its_index() {
        auto model = build_deep_tree(deep_.engine->by_extension());
        const TreeItem* slash = model->root()->child(0);
        // "/" holds no files of its own in the deep tree; the finds are only under the extension
        // nodes.
        QVERIFY(folder_items(*slash, deep_.engine.get()).isEmpty());
        qsizetype rows = 0;
        for (int i = 0; i < slash->childCount(); ++i) {
            // Items follow the index order of by_extension. Each is named after its record's
            // index, zero-padded to eight digits, then a dot and the extension: index 42 under
            // "jpg" gives "00000042.jpg". Size comes from the record, and both dates are 0.
            const QList<recovery_item_s> items = folder_items(*slash->child(i), deep_.engine.get());
            const std::vector<uint64_t>& indexes =
                deep_.engine->by_extension().at(slash->child(i)->name().toStdString());
            QCOMPARE(items.size(), qsizetype(indexes.size()));
            for (qsizetype r = 0; r < items.size(); ++r) {
                const raw_record_s& record = deep_.engine->records()[indexes[size_t(r)]];
                QCOMPARE(items[r].entry_id, indexes[size_t(r)]);
                QCOMPARE(items[r].name, QString::asprintf("%08llu.", qulonglong(record.index)) +
                                            slash->child(i)->name());
                QCOMPARE(items[r].size, record.size);
                QCOMPARE(items[r].date1, 0);
                QCOMPARE(items[r].date2, 0);
            }
            rows += items.size();
        }
        // The extension nodes' rows add up to the number of records the deep scan holds.
        QCOMPARE(rows, qsizetype(deep_.engine->records().size()));
    }

    // --- the table model ---

    void table_model_roles() {
        // The table has five columns: the tick box, name, size, date1 and date2. Sorting and
        // ticking all rows of an empty model must go through without effect or crash.
        recovery_model_c empty;
        QAbstractItemModelTester empty_tester(
            &empty, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(empty.rowCount(), 0);
        QCOMPARE(empty.columnCount(), 5);
        empty.sort_by_column(1);  // nothing to see, nothing breaks
        empty.check_all(true);

        recovery_model_c model(sort_rows());
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Rows keep insertion order until sorted, so row 1 is "Zeta". Its item comes back under
        // UserRole from any column, as column 3 shows.
        const QModelIndex name = model.index(1, 1);
        const recovery_item_s record = name.data(Qt::UserRole).value<recovery_item_s>();
        QCOMPARE(record.name, QString("Zeta"));
        QCOMPARE(model.index(1, 3).data(Qt::UserRole).value<recovery_item_s>().name,
                 QString("Zeta"));
        QCOMPARE(name.data().toString(), QString("Zeta"));
        QCOMPARE(name.data(Qt::AccessibleTextRole).toString(), QString("Zeta"));
        // Size and date cells hold the text of format_size and local_date_text. The date text is
        // ten characters long, as in "yyyy-mm-dd".
        QCOMPARE(model.index(3, 2).data().toString(), format_size(4096));
        QCOMPARE(model.index(2, 3).data().toString(), local_date_text(1700000000));
        QCOMPARE(model.index(2, 3).data().toString().size(), 10);
        // A date local time cannot convert is an empty cell.
        QCOMPARE(model.index(3, 3).data().toString(), QString());
        // The tick column has no display text. Its accessible text joins name, size, date1 and
        // date2 with ", ", so a screen reader gets the whole row from one cell.
        QVERIFY(!model.index(0, 0).data().isValid());
        QCOMPARE(model.index(0, 0).data(Qt::AccessibleTextRole).toString(),
                 QString("alpha, %1, %2, %3")
                     .arg(format_size(10), local_date_text(0), local_date_text(300)));
        // Only column 0 carries a check state and the user-checkable flag; no column is editable.
        QCOMPARE(model.index(0, 0).data(Qt::CheckStateRole).value<Qt::CheckState>(), Qt::Unchecked);
        QVERIFY(!model.index(0, 1).data(Qt::CheckStateRole).isValid());
        QVERIFY(model.flags(model.index(0, 0)) & Qt::ItemIsUserCheckable);
        QVERIFY(!(model.flags(model.index(0, 1)) & Qt::ItemIsUserCheckable));
        QVERIFY(!(model.flags(model.index(0, 1)) & Qt::ItemIsEditable));
        QCOMPARE(model.headerData(0, Qt::Horizontal).toString(), QString("checkbox"));
        // No header exists past column 4 or in the vertical direction.
        QVERIFY(!model.headerData(5, Qt::Horizontal).isValid());
        QVERIFY(!model.headerData(1, Qt::Vertical).isValid());
    }

    // A file whose clusters now hold other files' data says so to the eye (tooltip) and to
    // assistive technology; an intact or unjudged one says nothing more.
    void table_model_says_what_is_overwritten() {
        // The test fills the two condition texts into the shared language table and removes them
        // at its end, so later tests do not see them.
        language_table["condition_partly"] = QStringLiteral("partly overwritten: %1 %");
        language_table["condition_overwritten"] = QStringLiteral("overwritten");
        QList<recovery_item_s> rows = {row("intact", 1, 0, 0), row("partly", 1, 0, 0),
                                       row("gone", 1, 0, 0), row("unjudged", 1, 0, 0)};
        // The partly overwritten row holds 3 and 2 and its text shows 67 %, which is 2 of 3
        // rounded to a whole percent. The "unjudged" row keeps its default condition.
        rows[0].condition = {file_condition::intact, 4, 0};
        rows[1].condition = {file_condition::partly_overwritten, 3, 2};
        rows[2].condition = {file_condition::overwritten, 2, 2};
        recovery_model_c model(rows);
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        // The tooltip shows on the name column and on the date column alike. The intact and
        // unjudged rows have none.
        QVERIFY(!model.index(0, 1).data(Qt::ToolTipRole).isValid());
        QCOMPARE(model.index(1, 1).data(Qt::ToolTipRole).toString(),
                 QString("partly overwritten: 67 %"));
        QCOMPARE(model.index(2, 3).data(Qt::ToolTipRole).toString(), QString("overwritten"));
        QVERIFY(!model.index(3, 1).data(Qt::ToolTipRole).isValid());
        // For an overwritten file, the accessible text of column 0 ends with the same condition
        // text the tooltip shows.
        QVERIFY(model.index(1, 0)
                    .data(Qt::AccessibleTextRole)
                    .toString()
                    .endsWith(", partly overwritten: 67 %"));
        QVERIFY(!model.index(0, 0).data(Qt::AccessibleTextRole).toString().contains("overwritten"));
        language_table.remove("condition_partly");
        language_table.remove("condition_overwritten");
    }

    void dates_data() {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<bool>("shown");
        // -86400 * 400 is 400 days before 1970, so negative seconds must still give a date. Both
        // int64 extremes must give empty text.
        QTest::newRow("zero") << qint64(0) << true;
        QTest::newRow("before 1970") << qint64(-86400 * 400) << true;
        QTest::newRow("2023") << qint64(1700000000) << true;
        QTest::newRow("beyond any calendar") << qint64(INT64_MAX) << false;
        QTest::newRow("before any calendar") << qint64(INT64_MIN) << false;
    }
    void dates() {
        QFETCH(qint64, seconds);
        QFETCH(bool, shown);
        const QString text = local_date_text(seconds);
        QCOMPARE(!text.isEmpty(), shown);
        if (shown) {
            // The pattern allows a leading minus sign for years before year zero, and requires
            // four digits for the year.
            QVERIFY(QRegularExpression("^-?\\d{4}-\\d{2}-\\d{2}$").match(text).hasMatch());
        }
    }

    void sort_data() {
        // Each click is a column passed to sort_by_column in turn. The first click on a column
        // sorts it ascending, and a repeat click reverses it.
        QTest::addColumn<QList<int>>("clicks");
        QTest::addColumn<QStringList>("order");
        // Names compare by UTF-16 code units: upper case first, a prefix before the longer.
        QTest::newRow("name up") << QList<int>{1}
                                 << QStringList{"Beta", "Zeta", "alph", "alpha", "beta"};
        QTest::newRow("name down")
            << QList<int>{1, 1} << QStringList{"beta", "alpha", "alph", "Zeta", "Beta"};
        // Sizes 0, 10, 4096, 2^63 and UINT64_MAX: the two largest values only sort last if they
        // are compared as unsigned.
        QTest::newRow("size up, 2^63 and above last")
            << QList<int>{2} << QStringList{"beta", "alpha", "Beta", "Zeta", "alph"};
        QTest::newRow("size down")
            << QList<int>{2, 2} << QStringList{"alph", "Zeta", "Beta", "alpha", "beta"};
        // date1 runs -86400, 0, 5, 1700000000 and INT64_MAX in this order.
        QTest::newRow("date1 up, negative first")
            << QList<int>{3} << QStringList{"Zeta", "alpha", "alph", "beta", "Beta"};
        // date2 runs -5, 0, 100, 200 and 300, so "beta" leads and "alpha" trails.
        QTest::newRow("date2 up") << QList<int>{4}
                                  << QStringList{"beta", "alph", "Zeta", "Beta", "alpha"};
        QTest::newRow("date2 down")
            << QList<int>{4, 4} << QStringList{"alpha", "Beta", "Zeta", "alph", "beta"};
        // Toggles are per column: name, name, size, name = up, down, up, up.
        QTest::newRow("name name size name")
            << QList<int>{1, 1, 2, 1} << QStringList{"Beta", "Zeta", "alph", "alpha", "beta"};
        // Column 0, and the columns 7 and -1 that do not exist, leave the insertion order
        // unchanged.
        QTest::newRow("the tick column sorts nothing")
            << QList<int>{0} << QStringList{"alpha", "Zeta", "beta", "Beta", "alph"};
        QTest::newRow("a column that does not exist sorts nothing")
            << QList<int>{7, -1} << QStringList{"alpha", "Zeta", "beta", "Beta", "alph"};
    }
    void sort() {
        QFETCH(QList<int>, clicks);
        QFETCH(QStringList, order);
        recovery_model_c model(sort_rows());
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        for (int column : clicks) {
            model.sort_by_column(column);
        }
        QCOMPARE(names_in_model(model), order);
    }

    void ticks_move_with_their_rows_and_check_all_restarts_the_toggles() {
        recovery_model_c model(sort_rows());
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        // The spy records each dataChanged signal's top-left and bottom-right index for the checks
        // below.
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        // Ticking one row signals a change of that row's column 0 alone.
        model.set_check(1, true);  // Zeta
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed[0][0].toModelIndex(), model.index(1, 0));
        QCOMPARE(changed[0][1].toModelIndex(), model.index(1, 0));
        // Only column 0 takes a check state through setData; a different column or EditRole is
        // refused with false.
        QVERIFY(model.setData(model.index(4, 0), Qt::Checked, Qt::CheckStateRole));  // alph
        QVERIFY(!model.setData(model.index(4, 1), Qt::Checked, Qt::CheckStateRole));
        QVERIFY(!model.setData(model.index(4, 0), "x", Qt::EditRole));
        // A row past the end must be ignored without crashing.
        model.set_check(99, true);  // no such row: nothing
        QPersistentModelIndex zeta(model.index(1, 1));
        model.sort_by_column(1);
        QCOMPARE(zeta.row(), 1);  // Beta, Zeta, alph, …: the view's index follows the file
        QCOMPARE(zeta.data().toString(), QString("Zeta"));
        // Exports the ticked rows in the table's current order, Zeta and then alph. Folder -1
        // means the items belong to no folder, so no folders are listed.
        const export_list_s ticked = ticked_export_items(model.item_list());
        QCOMPARE(ticked.items.size(), 2);
        QCOMPARE(ticked.items[0].name, QString("Zeta"));
        QCOMPARE(ticked.items[1].name, QString("alph"));
        QCOMPARE(ticked.items[0].folder, -1);
        QVERIFY(ticked.folders.isEmpty());

        // This second click on the name column sorts descending, and toggle(1) then reads false.
        model.sort_by_column(1);  // name down
        QVERIFY(!model.toggle(1));
        changed.clear();
        // Ticking all rows emits a single dataChanged signal that spans column 0 from the first
        // row to the last, not one signal per row.
        model.check_all(true);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed[0][0].toModelIndex(), model.index(0, 0));
        QCOMPARE(changed[0][1].toModelIndex(), model.index(4, 0));
        QCOMPARE(ticked_export_items(model.item_list()).items.size(), 5);
        // Because check_all reset the direction, this click on the name column sorts ascending,
        // not descending.
        model.sort_by_column(1);  // after a check-all: ascending again
        QCOMPARE(names_in_model(model), QStringList({"Beta", "Zeta", "alph", "alpha", "beta"}));
        model.check_all(false);
        QVERIFY(ticked_export_items(model.item_list()).items.isEmpty());
    }

    // --- folder recovery through the export worker ---

    void fat_folder_recovery_keeps_the_tree_byte_for_byte() {
        // The FAT reader's mounted volume is process-wide: scan again so that it is this one.
        scanned_fat_s fat = scan_fat_fixture("fat/fat16.img");
        auto model = build_fat_tree(fat.engine->records());
        // Each case names the folder node to recover and maps each expected relative path to a
        // content key and size. fat_fixture_content turns that key and size into the bytes the
        // file must hold.
        struct want_s {
            QString folder;                                           // the node recovered
            std::map<QString, std::pair<std::string, size_t>> files;  // path → name, size
        } wants[] = {
            {"/Old Projects",
             {{"Old Projects/design notes.txt", {"design notes.txt", 2500}},
              {"Old Projects/Sub Folder/deep file.txt", {"deep file.txt", 3000}},
              {"Old Projects/Sub Folder/Nested/#.bin", {"x.bin", 600}}}},
            {"/",
             {{"#ILE8.TXT", {"FILE8.TXT", 700}},
              {"Alpha beta.txt", {"Alpha beta.txt", 1000}},
              {"big photo.jpg", {"big photo.jpg", 9000}},
              {"Docs/Quarterly report.pdf", {"Quarterly report.pdf", 5000}},
              {QString::fromUtf8("Docs/Ünïcode naïve 文件.txt"), {"Ünïcode naïve 文件.txt", 1500}},
              {"Old Projects/design notes.txt", {"design notes.txt", 2500}},
              {"Old Projects/Sub Folder/deep file.txt", {"deep file.txt", 3000}},
              {"Old Projects/Sub Folder/Nested/#.bin", {"x.bin", 600}}}},
        };
        // Each case exports into a fresh scratch directory. The recovered folder is recreated by
        // name, so "/Old Projects" yields paths starting with "Old Projects/", while "/" yields
        // the whole tree.
        for (const want_s& want : wants) {
            const TreeItem* node = node_at(*model, want.folder);
            QVERIFY(node);
            const export_list_s items = tree_export_items(*node, nullptr);
            QCOMPARE(items.items.size(), qsizetype(want.files.size()));
            const QString dir = QString::fromStdString(scratch_dir("folder-recovery"));
            recovery_file_c worker;
            run_export(worker, *fat.engine, engine_kind_e::fat, fat.volume, dir, items);
            // Every expected file must be written and none may fail, before the contents are
            // compared byte for byte.
            QCOMPARE(worker.written(), qint64(want.files.size()));
            QCOMPARE(worker.failed(), 0);
            for (const auto& [path, content] : want.files) {
                QFile file(dir + "/" + path);
                QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
                QCOMPARE(file.readAll().toStdString(),
                         fat_fixture_content(content.first, content.second));
            }
        }
    }

    void ntfs_folder_recovery_of_the_root_gives_every_deleted_file() {
        auto model = build_ntfs_tree(ntfs_.engine->records());
        // Exports from "/" of the shared NTFS scan.
        const export_list_s items = tree_export_items(*model->root()->child(0), nullptr);
        const auto hashes = manifest_hashes("ntfs/mixed.manifest", true);
        qsizetype found_files = 0;
        // Counts the records that ntfs_table_file accepts; the export from "/" must list exactly
        // that many files.
        for (const auto& [id, record] : ntfs_.engine->records()) {
            found_files += ntfs_table_file(record) ? 1 : 0;
        }
        QCOMPARE(items.items.size(), found_files);
        // The scan finds more files than the manifest lists as deleted, as the "/sieve" files
        // show.
        QVERIFY(found_files > qsizetype(hashes.size()));
        const QString dir = QString::fromStdString(scratch_dir("ntfs-folder-recovery"));
        recovery_file_c worker;
        run_export(worker, *ntfs_.engine, engine_kind_e::ntfs, ntfs_.volume, dir, items);
        QCOMPARE(worker.written(), qint64(found_files));
        QCOMPARE(worker.failed(), 0);
        // Exporting "/" puts files at their volume-relative paths, so each manifest path is
        // checked by its SHA-256 under the scratch directory.
        for (const auto& [path, sha] : hashes) {
            QCOMPARE(file_sha256(dir.toStdString() + "/" + path), sha);
        }
    }

    void deep_folder_recovery_puts_each_extension_in_its_folder() {
        auto model = build_deep_tree(deep_.engine->by_extension());
        const TreeItem* slash = model->root()->child(0);
        // Exporting "/" covers every record, and lists one folder per extension node.
        const export_list_s all = tree_export_items(*slash, deep_.engine.get());
        QCOMPARE(all.items.size(), qsizetype(deep_.engine->records().size()));
        QCOMPARE(all.folders.size(), slash->childCount());
        const TreeItem* one = slash->child(0);
        // Exporting one extension node lists the same number of items as that node's table rows.
        const export_list_s some = tree_export_items(*one, deep_.engine.get());
        QCOMPARE(some.items.size(), folder_items(*one, deep_.engine.get()).size());
        const QString dir = QString::fromStdString(scratch_dir("deep-folder-recovery"));
        recovery_file_c worker;
        run_export(worker, *deep_.engine, engine_kind_e::deep, deep_.volume, dir, some);
        // Deep finds may fail to write, so only the sum of written and failed is fixed. The files
        // on disk in the extension's folder must then number exactly the written ones.
        QCOMPARE(worker.written() + worker.failed(), some.items.size());
        const QStringList files = QDir(dir + "/" + one->name()).entryList(QDir::Files);
        QCOMPARE(files.size(), qsizetype(worker.written()));
        // The exported node is the only folder in the list, under its own name, so every item
        // refers to index 0.
        QCOMPARE(some.folders.size(), 1);
        QCOMPARE(some.folders[0].name, one->name());
        for (const export_item_s& item : some.items) {
            QCOMPARE(item.folder, 0);
        }
    }

private:
    // The three fields are filled once by initTestCase and then read by the tests that do not scan
    // their own image.
    scanned_fat_s fat_;
    scanned_ntfs_s ntfs_;
    scanned_deep_s deep_;
};

// QTEST_MAIN supplies main(), creating the application object that the models and icons need, then
// running the slots in order.
QTEST_MAIN(result_models_test)
#include "test_result_models.moc"

// Times what the results page does with a large scan, over records shaped as the FAT engine
// leaves them: the folder tree of 100,000 found files in 1,000 folders, and the file table
// of one folder holding 100,000 found files (fill, then a sort by each column both ways).
// Prints one line per step with the best of --runs runs, and the memory the page's rows
// and tree take beside the engine's own records (resident set growth).
#include <QElapsedTimer>
#include <QGuiApplication>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>

#include "engines/fat_recovery.h"
#include "results/models/item_fill.h"
#include "results/models/recovery_model.h"
#include "results/models/tree_build.h"
#include "results/models/tree_model.h"

namespace {

long resident_kib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return 0;
}

void set_name(fat_entry_s& entry, const QString& name) {
    const qsizetype length = std::min<qsizetype>(name.size(), 259);
    std::memcpy(entry.name, name.utf16(), size_t(length) * sizeof(char16_t));
}

fat_record_s& add(fat_record_map& records, uint32_t id, uint32_t parent, const QString& name,
                  uint8_t attr, uint32_t size) {
    fat_record_s& record = records[id];
    record.entry.entry_id = id;
    record.entry.parent_id = parent;
    record.entry.attr = attr;
    record.entry.size = size;
    record.entry.date1 = 1500000000 + int64_t(id * 7919u % 100000000u);
    record.entry.date2 = 1400000000 + int64_t(id * 104729u % 100000000u);
    set_name(record.entry, name);
    return record;
}

// `folders` folders below the root, `files` deleted files spread evenly over them.
fat_record_map make_records(int folders, int files) {
    fat_record_map records;
    records.reserve(size_t(folders + files + 1));
    fat_record_s& root = add(records, 0, 0, QStringLiteral("/"), fat_attr_folder, 0);
    root.has_found = true;
    uint32_t next = 2;
    std::vector<fat_record_s*> made;
    for (int f = 0; f < folders; ++f) {
        fat_record_s& folder =
            add(records, next++, 0, QStringLiteral("folder %1").arg(f), fat_attr_folder, 0);
        folder.has_found = true;
        root.children.append(&folder);
        made.push_back(&folder);
    }
    for (int i = 0; i < files; ++i) {
        fat_record_s* folder = made[size_t(i % folders)];
        // Names that do not arrive in order, so that sorting has work to do.
        const uint32_t scrambled = uint32_t(i) * 2654435761u;
        fat_record_s& file = add(records, next++, folder->entry.entry_id,
                                 QStringLiteral("photo %1.jpg").arg(scrambled % 1000003u),
                                 fat_attr_deleted, (scrambled % 5000000u) + 1);
        folder->children.append(&file);
    }
    return records;
}

double best_ms(int runs, const std::function<void()>& step) {
    double best = 1e30;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        step();
        best = std::min(best, double(timer.nsecsElapsed()) / 1e6);
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    int runs = 5;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0) {
            runs = std::max(1, std::atoi(argv[i + 1]));
        }
    }

    const long before_records = resident_kib();
    const fat_record_map spread = make_records(1000, 100000);
    const long records_kib = resident_kib() - before_records;
    std::printf("records: 100000 files in 1000 folders, %ld KiB resident\n", records_kib);

    const long before_tree = resident_kib();
    std::unique_ptr<TreeModel> kept_tree = build_fat_tree(spread);
    const long tree_kib = resident_kib() - before_tree;
    std::printf("tree build (1000 folders, 100000 files): %.1f ms, %ld KiB\n",
                best_ms(runs, [&] { build_fat_tree(spread); }), tree_kib);

    const fat_record_map one = make_records(1, 100000);
    std::unique_ptr<TreeModel> one_tree = build_fat_tree(one);
    const TreeItem* folder = one_tree->root()->child(0)->child(0);

    const long before_rows = resident_kib();
    auto kept_rows = std::make_unique<recovery_model_c>(folder_items(*folder, nullptr));
    const long rows_kib = resident_kib() - before_rows;
    std::printf("table fill (100000 rows): %.1f ms, %ld KiB\n",
                best_ms(runs, [&] { recovery_model_c model(folder_items(*folder, nullptr)); }),
                rows_kib);

    static const char* const columns[] = {"", "name", "size", "date1", "date2"};
    for (int column = 1; column <= 4; ++column) {
        // Each run sorts a fresh table: ascending, then (second press) descending.
        double ascending = 1e30;
        double descending = 1e30;
        for (int run = 0; run < runs; ++run) {
            recovery_model_c model(folder_items(*folder, nullptr));
            QElapsedTimer timer;
            timer.start();
            model.sort_by_column(column);
            ascending = std::min(ascending, double(timer.nsecsElapsed()) / 1e6);
            timer.restart();
            model.sort_by_column(column);
            descending = std::min(descending, double(timer.nsecsElapsed()) / 1e6);
        }
        std::printf("sort by %s: %.1f ms ascending, %.1f ms descending\n", columns[column],
                    ascending, descending);
    }
    std::printf("page memory beside the records: tree %ld KiB + rows %ld KiB = %.2fx of %ld KiB\n",
                tree_kib, rows_kib,
                records_kib > 0 ? double(tree_kib + rows_kib) / double(records_kib) : 0.0,
                records_kib);
    // The kept tree and rows stood for what the page holds while the numbers above were taken.
    return kept_tree && kept_rows ? 0 : 1;
}

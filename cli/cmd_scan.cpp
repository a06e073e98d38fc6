// `scan`: finds deleted entries on a FAT or NTFS volume (or hands over to the deep scan),
// lists them and writes them out.

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iterator>
#include <map>
#include <memory_resource>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/condition_report.h"
#include "cli/scan_options.h"
#include "cli/scan_session.h"
#include "cli/source_problem.h"
#include "cli/terminal_text.h"
#include "discovery/volume_item.h"
#include "engines/fat/sector_access.h"
#include "engines/record_arena.h"
#include "platform/medium_check.h"
#include "platform/platform_backend.h"
#include "platform/volume_lookup.h"
#include "recovery/folder_layout.h"
#include "recovery/invoking_user.h"
#include "recovery/recover_error.h"
#include "recovery/recover_target.h"

namespace {

// Names the folder for entries whose chain never reaches the root, used for engines that do not
// file such entries themselves.
constexpr char16_t orphan_folder_text[] = u"_orphaned";
// std::size counts the terminating null, so the view is 9 units long, "_orphaned" without it.
constexpr QStringView orphan_folder(orphan_folder_text, std::size(orphan_folder_text) - 1);
constexpr unsigned long poll_ms = 200;

// Counts SIGINTs; the handler writes it and run_engine's loop reads it, so it is atomic.
std::atomic<int> interrupts{0};

// First Ctrl-C: stop the scan like the stop button; the second one quits.
void on_interrupt(int) {
    // fetch_add returns the old count: the first Ctrl-C sees 0 and only counts, the second sees 1
    // and ends the process at once with 130, the shell's usual status for SIGINT.
    if (interrupts.fetch_add(1) >= 1) {
        _exit(130);
    }
}

// The partition is kept apart from options because it only serves to pick the volume.
struct scan_args_s {
    scan_options_s options;
    int partition = -1;  // -1: not given
};

bool parse_number(const std::string& text, int& out) {
    // Six digits at most keep stoi inside int: the largest accepted is 999999, and signs, spaces
    // and "" are refused.
    if (text.empty() || text.size() > 6 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return false;
    }
    out = std::stoi(text);
    return true;
}

// 0, 1 (an image cannot be read) or 2 (usage).
int parse_scan_args(const std::vector<std::string>& args, scan_args_s& out) {
    // Flags only set fields here; the checks after the loop refuse combinations that do not go
    // together.
    scan_options_s& o = out.options;
    bool have_save = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // An option at the end with no value does not match its own branch and is reported as
        // unknown or incomplete.
        bool has_value = i + 1 < args.size();
        if (a == "--json") {
            o.json = true;
        } else if (a == "--flat") {
            o.flat = true;
        } else if (a == "--force") {
            o.force = true;
        } else if (a == "--deep") {
            o.deep = true;
        } else if (a == "--include-damaged") {
            o.include_damaged = true;
        } else if (a == "--no-lost-clusters") {
            o.lost_clusters = false;
        } else if (a == "--whole-disk") {
            o.whole_disk = true;
        } else if (a == "--partition" && has_value) {
            if (!parse_number(args[++i], out.partition)) {
                std::fprintf(stderr, "quarnel-cli scan: --partition takes a number, not '%s'\n",
                             args[i].c_str());
                return 2;
            }
        } else if (a == "--recover" && has_value) {
            o.recover_dir = QString::fromStdString(args[++i]);
        } else if (a == "--verbose") {
            // --verbose takes effect at once through set_sector_drive_listing instead of being
            // stored.
            set_sector_drive_listing(true);
        } else if (a == "--include" && has_value) {
            o.selection.globs.push_back(args[++i]);
        } else if (a == "--id" && has_value) {
            if (!parse_id_list(args[++i], o.selection.ids)) {
                std::fprintf(stderr,
                             "quarnel-cli scan: --id takes numbers such as 12,40, not '%s'\n",
                             printable(args[i]).constData());
                return 2;
            }
        } else if (a == "--save" && has_value) {
            o.save_path = QString::fromStdString(args[++i]);
            have_save = true;
        } else if (a == "--image" && has_value) {
            if (add_image(args[++i]) != 0) {
                std::fprintf(stderr,
                             "quarnel-cli scan: cannot read the image '%s' (is it a regular file "
                             "you may read?)\n",
                             args[i].c_str());
                return 1;
            }
        } else if (!a.empty() && a[0] == '-') {
            std::fprintf(stderr, "quarnel-cli scan: unknown or incomplete option '%s'\n",
                         a.c_str());
            return 2;
        } else if (o.source.empty()) {
            o.source = a;
        } else {
            std::fprintf(stderr, "quarnel-cli scan: unexpected argument '%s'\n", a.c_str());
            return 2;
        }
    }
    if (o.source.empty()) {
        std::fputs(
            "quarnel-cli scan: which volume? Give a volume path as 'quarnel-cli volumes' "
            "prints it, a block device or a disk image.\n",
            stderr);
        return 2;
    }
    // Options that only matter while writing are refused without --recover; a selection narrowed
    // by --include or --id counts among them.
    if ((o.flat || o.force || o.include_damaged || !o.selection.everything()) &&
        o.recover_dir.isEmpty()) {
        std::fputs(
            "quarnel-cli scan: --flat, --force, --include-damaged, --include and --id only go "
            "with --recover DIR\n",
            stderr);
        return 2;
    }
    // --whole-disk and --save need --deep, --no-lost-clusters is refused with it, and --partition
    // excludes --whole-disk.
    if ((o.whole_disk || have_save) && !o.deep) {
        std::fputs("quarnel-cli scan: --whole-disk and --save only go with --deep\n", stderr);
        return 2;
    }
    if (!o.lost_clusters && o.deep) {
        std::fputs("quarnel-cli scan: --no-lost-clusters does not go with --deep\n", stderr);
        return 2;
    }
    if (o.whole_disk && out.partition >= 0) {
        std::fputs("quarnel-cli scan: give either --partition or --whole-disk\n", stderr);
        return 2;
    }
    return 0;
}

// Finds the volume SOURCE names in the command's one listing. 0, 1 (nothing there) or 2
// (ambiguous: --partition needed).
int resolve_volume(const scan_args_s& args, const disk_listing_s& listing, volume_probe_s& out) {
    const std::string& source = args.options.source;
    const volume_lookup_s found = look_up_volume(listing, source, args.partition);
    // Each lookup result maps to one message and status; choose_partition and no_such_partition
    // leave the switch and share the list of volumes below.
    switch (found.result) {
        case lookup_e::volume:
            out = found.volume;
            return 0;
        // The source names one partition and --partition another, so the command line disagrees
        // with itself and gives 2.
        case lookup_e::other_partition:
            std::fprintf(stderr, "quarnel-cli scan: '%s' is partition %d, not partition %d\n",
                         source.c_str(), found.volume.partition_number, args.partition);
            return 2;
        case lookup_e::unknown: {
            // source_problem gives a specific reason when it has one; otherwise the general
            // message is used.
            const std::string problem = source_problem(source);
            if (!problem.empty()) {
                std::fprintf(stderr, "quarnel-cli scan: cannot scan '%s': %s.\n",
                             printable(source).constData(), problem.c_str());
                return 1;
            }
            std::fprintf(stderr,
                         "quarnel-cli scan: '%s' is not a volume, disk or image that can be "
                         "read. 'quarnel-cli volumes' lists what can be scanned; an image needs "
                         "to be a readable file.\n",
                         printable(source).constData());
            return 1;
        }
        case lookup_e::no_volume:
            std::fprintf(stderr,
                         "quarnel-cli scan: no volume was found on '%s'. A deep scan "
                         "(--deep --whole-disk) reads the whole disk by content.\n",
                         source.c_str());
            return 1;
        case lookup_e::choose_partition:
        case lookup_e::no_such_partition:
            break;
    }
    // The prefix says whether the given --partition does not exist or none was given; each choice
    // is then printed as the option to pass.
    std::fprintf(stderr,
                 "quarnel-cli scan: %s'%s' (%s) holds these volumes; pick one with "
                 "--partition N:\n",
                 found.result == lookup_e::no_such_partition ? "there is no such partition; " : "",
                 source.c_str(), found.disk.path.c_str());
    for (const volume_probe_s& v : found.choices) {
        std::fprintf(stderr, "  --partition %d  %-6s %s\n", v.partition_number,
                     v.file_system.empty() ? "-" : v.file_system.c_str(), v.label.c_str());
    }
    return 2;
}

// The whole disk or image that SOURCE is or lies on, in the command's one listing.
int resolve_whole_disk(const std::string& source, const disk_listing_s& listing, location_s& out) {
    disk_probe_s disk;
    if (look_up_disk(listing, source, disk) != 0) {
        std::fprintf(stderr,
                     "quarnel-cli scan: '%s' is not a disk, image or volume that can be "
                     "read\n",
                     source.c_str());
        return 1;
    }
    // Only the disk's location is kept; the scan reads the disk whole from there.
    out = location_of(disk);
    return 0;
}

// "YYYY-MM-DD hh:mm:ss" in local time into `text`, or "-" when unset or unconvertible.
void format_date(int64_t seconds, char (&text)[32]) {
    // "-" is written first, so each early return leaves printable text.
    std::strcpy(text, "-");
    // 0 stands for no date and prints "-".
    if (seconds == 0) {
        return;
    }
    std::time_t when = std::time_t(seconds);
    std::tm local{};
    if (::localtime_r(&when, &local) == nullptr) {
        return;
    }
    // sizeof(text) is 32 because text is a reference to the array, not a pointer; strftime returns
    // 0 when the result does not fit, and the text is then left empty.
    if (std::strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S", &local) == 0) {
        text[0] = '\0';
    }
}

// Marks a missing folder in folder_of and a not-yet-visited entry in seen.
constexpr uint32_t no_item = UINT32_MAX;

// A found entry with where it sits: its path is the names from the root (or from the top of
// what is known of an orphan's chain) down to the entry itself.
struct placed_item_s {
    const found_item_s* item = nullptr;
    size_t path_at = 0;      // where the path starts in placement_s::text
    size_t path_length = 0;  // UTF-16 units
    uint32_t depth = 0;      // folders above the entry on its chain, without the root
    bool orphaned = false;   // its folder is unknown
    bool prefixed = false;   // put below `_orphaned` here, for an engine without such a folder
};

// Every found entry placed and sorted by path. The paths share one text and each entry only
// knows its folder's index, so that 100,000s of entries cost a few allocations, not one
// string and one chain each.
struct placement_s {
    // All three containers draw from the memory resource passed in, so their lifetime is bound to
    // it.
    explicit placement_s(std::pmr::memory_resource* memory)
        : folder_of(memory), text(memory), placed(memory) {}

    // Points at the vector place_items was given, which must outlive the placement.
    const std::pmr::vector<found_item_s>* items = nullptr;
    std::pmr::vector<uint32_t> folder_of;  // per item: index of the item of its folder, or no_item
    std::pmr::u16string text;
    std::pmr::vector<placed_item_s> placed;  // by path, then by id

    // The view points into text, so it stays valid only while text is not resized.
    QStringView path(const placed_item_s& p) const {
        return QStringView(text.data() + p.path_at, qsizetype(p.path_length));
    }

    // The folders above `p` from the top down, without the root.
    void chain(const placed_item_s& p, std::vector<const found_item_s*>& out) const {
        // Follows folder_of depth times from the entry up and fills out from its end, so out[0] is
        // the top folder: for a/b/c.jpg (depth 2) the first step stores b in out[1], the second a
        // in out[0].
        out.resize(p.depth);
        uint32_t at = uint32_t(p.item - items->data());
        for (uint32_t i = p.depth; i > 0; --i) {
            at = folder_of[at];
            out[i - 1] = &(*items)[at];
        }
    }
};

// Works in two passes: the first walks each chain to learn its depth, orphan state and path
// length, the second writes every path into the one shared text; the rows are sorted last.
placement_s place_items(const std::pmr::vector<found_item_s>& items, uint64_t root_id,
                        std::optional<uint64_t> orphan_id, std::pmr::memory_resource* memory) {
    placement_s out(memory);
    out.items = &items;
    const size_t count = items.size();
    {
        // Id → index, sorted for lookup; the first item of an id wins.
        std::pmr::vector<std::pair<uint64_t, uint32_t>> by_id(count, memory);
        for (size_t i = 0; i < count; ++i) {
            by_id[i] = {items[i].id, uint32_t(i)};
        }
        // Pairs sort by id and then by index, so lower_bound with index 0 lands on the lowest
        // index holding a given id.
        std::sort(by_id.begin(), by_id.end());
        out.folder_of.assign(count, no_item);
        for (size_t i = 0; i < count; ++i) {
            auto found = std::lower_bound(by_id.begin(), by_id.end(),
                                          std::make_pair(items[i].parent_id, uint32_t(0)));
            // A parent id with no item leaves folder_of at no_item, as for a folder whose own
            // record was not found.
            if (found != by_id.end() && found->first == items[i].parent_id) {
                out.folder_of[i] = found->second;
            }
        }
    }
    // Walks each chain up to the root, or to a missing folder or a loop (orphans). `seen`
    // marks the chain's members with the index of the entry walked from.
    std::pmr::vector<uint32_t> seen(count, no_item, memory);
    // Reserved for every item; the root is the only one left out.
    std::pmr::vector<placed_item_s>& placed = out.placed;
    placed.reserve(count);
    const size_t orphan_length = size_t(orphan_folder.size());
    size_t text_length = 0;
    for (size_t i = 0; i < count; ++i) {
        const found_item_s& item = items[i];
        // The root gets no row of its own; it is the unwritten top of every path.
        if (item.id == root_id) {
            continue;
        }
        placed_item_s p;
        p.item = &item;
        bool reaches_root = false;
        bool below_engine_orphans = false;
        // seen is stamped with the current entry's index, so it never needs clearing: a folder
        // stamped by an earlier entry counts as unvisited for this one.
        seen[i] = uint32_t(i);
        uint64_t parent = item.parent_id;
        uint32_t at = out.folder_of[i];
        size_t length = size_t(item.name.size());
        while (true) {
            // The root test comes before the index test, so an entry whose parent is the root
            // reaches it even when the root has no item.
            if (parent == root_id) {
                reaches_root = true;
                break;
            }
            // Meeting a folder already stamped in this walk means the parents loop, e.g. A's
            // parent is B and B's parent is A; the walk stops and the entry does not reach the
            // root.
            if (at == no_item || seen[at] == uint32_t(i)) {
                break;  // missing, or a loop of parents
            }
            seen[at] = uint32_t(i);
            // Comparing with the optional is true only when orphan_id is set and a folder on the
            // chain has that id.
            below_engine_orphans = below_engine_orphans || items[at].id == orphan_id;
            ++p.depth;
            // Each folder adds its name and one separator: "c.jpg" below a and b gives 5 + 2 + 2 =
            // 9 units, "a/b/c.jpg".
            length += size_t(items[at].name.size()) + 1;
            parent = items[at].parent_id;
            at = out.folder_of[at];
        }
        // An engine with its own `_orphaned` folder has filed its orphans already.
        p.orphaned = orphan_id ? below_engine_orphans : !reaches_root;
        // Prefixing happens only when the engine has no orphan folder and the chain missed the
        // root, adding "_orphaned/", 10 units.
        p.prefixed = !orphan_id && !reaches_root;
        if (p.prefixed) {
            length += orphan_length + 1;
        }
        // Paths are laid end to end in walk order; the offsets stay right after the sort, since
        // only placed is reordered.
        p.path_at = text_length;
        p.path_length = length;
        text_length += p.path_length;
        placed.push_back(p);
    }
    // The first pass summed every length, so text is allocated once and filled in place.
    out.text.resize(text_length);
    // One chain vector is reused for every entry.
    std::vector<const found_item_s*> chain;
    for (const placed_item_s& p : placed) {
        char16_t* write = out.text.data() + p.path_at;
        // put copies one name and moves write past it.
        auto put = [&write](QStringView part) {
            write = std::copy(part.utf16(), part.utf16() + part.size(), write);
        };
        if (p.prefixed) {
            put(orphan_folder);
            *write++ = u'/';
        }
        out.chain(p, chain);
        for (const found_item_s* link : chain) {
            put(link->name);
            *write++ = u'/';
        }
        put(p.item->name);
    }
    // Equal paths, such as two deleted files of the same name in one folder, are ordered by id so
    // the order is the same from run to run.
    std::sort(placed.begin(), placed.end(), [&out](const placed_item_s& a, const placed_item_s& b) {
        const int order = out.path(a).compare(out.path(b));
        return order != 0 ? order < 0 : a.item->id < b.item->id;
    });
    return out;
}

// Writes found files into a folder, keeping the tree or flat, never over another file.
class recovery_writer_c {
public:
    // Holds references to the engine and the placement, so both must outlive the writer.
    recovery_writer_c(recovery_base_c& engine, const placement_s& placement, const QString& dir,
                      bool flat)
        : engine_(engine), placement_(placement), dir_(dir), flat_(flat) {}

    // What became of the file (the shared rules: a failed write leaves no partial file).
    recover_outcome_s write(const placed_item_s& placed, QString& target) {
        QString folder = dir_;
        // Without flat, the folders on the chain are entered under dir_ in turn, with _orphaned
        // first for prefixed entries; flat puts every file straight into dir_.
        if (!flat_) {
            // layout_.enter gets a key and a name per folder, the folder's id or orphan_key; the
            // errno left after a failed enter goes to folder_failure.
            if (placed.prefixed && layout_.enter(orphan_key, orphan_folder, folder) != 0) {
                return folder_failure(errno);
            }
            placement_.chain(placed, chain_);
            for (const found_item_s* link : chain_) {
                if (layout_.enter(link->id, link->name, folder) != 0) {
                    return folder_failure(errno);
                }
            }
        }
        // The name is made safe and then unique in the folder, so a file of that name already
        // there is kept.
        target = unique_target_path(folder, safe_file_name(placed.item->name.toString()));
        const int32_t status = engine_.recover_file(placed.item->id, target);
        // hand_to_invoking_user runs on the target whatever the status, before
        // finish_recovered_file judges it.
        hand_to_invoking_user(target);
        return finish_recovered_file(status, target);
    }

private:
    // Key of the _orphaned folder in layout_, the largest uint64_t value.
    static constexpr uint64_t orphan_key = UINT64_MAX;

    recovery_base_c& engine_;
    const placement_s& placement_;
    // Reused for each file, so no chain is allocated per write.
    std::vector<const found_item_s*> chain_;
    QString dir_;
    bool flat_;
    folder_layout_c layout_;
};

// Collects stdout's text in large pieces: one write per piece, not one per line.
class output_buffer_c {
public:
    // The extra 4 KiB leaves room for the append that crosses piece_bytes, which is written out
    // right after.
    output_buffer_c() { text_.reserve(piece_bytes + 4096); }
    // What is left is written when the buffer goes out of scope, which in cmd_scan is before its
    // fflush of stdout.
    ~output_buffer_c() { flush(); }
    // A copy would write the same text again when it is destroyed.
    output_buffer_c(const output_buffer_c&) = delete;
    output_buffer_c& operator=(const output_buffer_c&) = delete;

    void append(const char* data, size_t len) {
        text_.append(data, len);
        // Flushing only at 64 KiB makes each 64 KiB of lines cost one fwrite instead of one per
        // line.
        if (text_.size() >= piece_bytes) {
            flush();
        }
    }
    void flush() {
        if (!text_.empty()) {
            std::fwrite(text_.data(), 1, text_.size(), stdout);
            text_.clear();
        }
    }

private:
    // Big enough to make writes rare, small enough to stay in the cache.
    static constexpr size_t piece_bytes = 64 * 1024;
    std::string text_;
};

void print_progress(const std::string& what, recovery_base_c& engine, bool done) {
    // "\r\033[K" returns to the line start and clears it; the percentage is rounded, so 0.996
    // shows 100%.
    std::fprintf(stderr, "\r\033[KScanning %s: %3d%%  %llu entries read, %llu found", what.c_str(),
                 int(engine.get_progress() * 100.0 + 0.5),
                 static_cast<unsigned long long>(engine.scanned_count()),
                 static_cast<unsigned long long>(engine.found_count()));
    if (done) {
        std::fputc('\n', stderr);
    }
    std::fflush(stderr);
}

// Runs the engine's thread to its end, drawing progress and passing on Ctrl-C.
void run_engine(recovery_base_c& engine, const std::string& what) {
    // Progress is drawn only on a terminal; a log gets no progress lines.
    bool terminal = ::isatty(STDERR_FILENO) != 0;
    engine.start();
    bool stop_sent = false;
    // Each poll waits up to poll_ms; the Ctrl-C count is read here, outside the handler.
    while (!engine.wait(poll_ms)) {
        if (interrupts.load() > 0 && !stop_sent) {
            // stop_sent keeps the stop and its message to one, however many polls follow the first
            // Ctrl-C.
            engine.set_stop(stop_user);
            stop_sent = true;
            std::fputs("\nStopping; what was found so far is kept (Ctrl-C again quits).\n", stderr);
        }
        if (terminal) {
            print_progress(what, engine, false);
        }
    }
    // Set once the thread has ended, so the last line shows 100% even for a stopped scan.
    engine.set_progress(1.0);
    if (terminal) {
        print_progress(what, engine, true);
    }
}

// What the condition of the files means for the user, after the summary.
void report_damaged(const condition_counts_s& written, uint64_t left_out) {
    // left_out counts chosen files skipped as damaged; written.damaged() counts damaged files that
    // were written anyway.
    if (left_out > 0) {
        std::fprintf(stderr,
                     "quarnel-cli scan: %llu file(s) were left out: their clusters are in use by "
                     "other files now, so they would hold those files' data. --include-damaged "
                     "writes them too.\n",
                     static_cast<unsigned long long>(left_out));
    }
    if (written.damaged() > 0) {
        std::fprintf(stderr,
                     "quarnel-cli scan: %llu of the files written hold other files' data in "
                     "part or in whole (see the CONDITION column).\n",
                     static_cast<unsigned long long>(written.damaged()));
    }
}

}  // namespace

int cmd_scan(const std::vector<std::string>& args) {
    scan_args_s parsed;
    if (int status = parse_scan_args(args, parsed)) {
        return status;
    }
    scan_options_s& options = parsed.options;
    // The source goes to add_named_image before the listing is taken.
    add_named_image(options.source);

    // One listing for the whole command: the volume and its disk are found in it by path,
    // and every read checks that the path still holds what it saw.
    const disk_listing_s listing = take_listing();
    volume_probe_s volume;
    // A whole-disk deep scan has no volume: the disk's path stands as volume path and the file
    // system stays empty.
    if (options.deep && options.whole_disk) {
        if (int status = resolve_whole_disk(options.source, listing, options.location)) {
            return status;
        }
        volume.volume_path = options.location.disk_path;
    } else {
        if (int status = resolve_volume(parsed, listing, volume)) {
            return status;
        }
        // The location is where every later read goes, by disk path, offset and length.
        options.location = location_of(volume);
        options.volume_path = volume.volume_path;
        options.file_system = volume.file_system;
    }

    if (!options.recover_dir.isEmpty()) {
        std::string why;
        // check_target_dir gets the disk and the byte range being scanned; when it objects,
        // --force turns the refusal into a warning.
        if (check_target_dir(options.recover_dir, options.location.disk_path,
                             options.location.start_offset, options.location.length, why) != 0) {
            if (!options.force) {
                std::fprintf(stderr, "quarnel-cli scan: %s.\n", why.c_str());
                return 1;
            }
            std::fprintf(stderr, "quarnel-cli scan: warning, --force given: %s.\n", why.c_str());
        }
    }

    std::string refusal;
    // The location is opened and one 512-byte read at offset 0 is tried before any engine starts,
    // so an unreadable source fails with a plain message.
    std::unique_ptr<block_source_c> probe = open_checked(options.location, refusal);
    if (!probe) {
        std::fprintf(stderr, "quarnel-cli scan: %s; nothing was read.\n", refusal.c_str());
        return 1;
    }
    uint8_t first_sector[512];
    if (read_exact(*probe, 0, first_sector, sizeof(first_sector)) != 0) {
        std::string problem = source_problem(options.location.disk_path);
        if (problem.empty()) {
            problem = "it cannot be read where the volume lies";
        }
        std::fprintf(stderr, "quarnel-cli scan: cannot read '%s' (%s): %s.\n",
                     printable(options.source).constData(),
                     printable(options.location.disk_path).constData(), problem.c_str());
        return 1;
    }
    // The test source is released before the engine opens its own.
    probe.reset();

    // The handler is set only now, so Ctrl-C during the checks above ends the process the default
    // way; the deep scan runs with it too.
    struct sigaction action {};
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);

    if (options.deep) {
        return run_deep_scan(options);
    }

    std::unique_ptr<scan_session_s> session;
    const std::string& fs = volume.file_system;
    // A volume nobody recognised may still be NTFS with a damaged boot sector: the reader
    // falls back to the backup copy at the volume's end.
    if (fs == "NTFS" || fs.empty()) {
        session = make_ntfs_session();
    } else if (fs.rfind("FAT", 0) == 0) {
        session = make_fat_session(options.lost_clusters);
    } else {
        std::fprintf(stderr,
                     "quarnel-cli scan: '%s' holds a %s file system; deleted entries can be "
                     "listed only on FAT12/16/32 and NTFS volumes. --deep finds files by their "
                     "content on any volume.\n",
                     volume.volume_path.c_str(), fs.c_str());
        return 1;
    }
    // A session may come without an engine; both cases send the user to --deep.
    if (!session || !session->engine) {
        std::fputs(
            "quarnel-cli scan: this scan engine is not available; --deep finds files by "
            "their content instead.\n",
            stderr);
        return 1;
    }

    // The FAT reader's sector layer opens only the disk it is bound to (bind_location), not
    // every disk of the machine: other disks may come and go meanwhile.
    recovery_base_c& engine = *session->engine;
    engine.set_volume(volume_item_from_probe(volume));
    run_engine(engine, volume.volume_path);
    // Read right after the run, so a Ctrl-C stop is known for the notes and the JSON.
    bool stopped = engine.is_stopped() == stop_user;
    // A refusal from the engine means it read nothing, so no listing is printed.
    if (!engine.volume_refusal().empty()) {
        std::fprintf(stderr, "quarnel-cli scan: %s; nothing was read.\n",
                     engine.volume_refusal().c_str());
        return 1;
    }

    // open_error is asked after the run and tells why the file system could not be opened.
    if (std::string why = session->open_error(); !why.empty()) {
        // A whole disk without a readable file system most often lost its partition table.
        const std::string next =
            volume.partition_number == 0
                ? "If it held partitions, its partition table may be lost: 'quarnel-cli "
                  "partitions " +
                      std::string(printable(options.location.disk_path).constData()) +
                      "' finds them. --deep finds files by their content."
                : std::string("--deep finds files by their content.");
        std::fprintf(stderr, "quarnel-cli scan: %s on '%s': %s. %s\n",
                     fs.empty() ? "no FAT or NTFS file system could be read"
                                : ("no " + fs + " file system could be read").c_str(),
                     printable(volume.volume_path).constData(), why.c_str(), next.c_str());
        return 1;
    }

    // The listing's 100,000s of entries, paths and indexes live in one arena of large blocks.
    record_arena_c listing_memory;
    // list and place_items both allocate from listing_memory; items and placement are declared
    // after it, so they are destroyed before it.
    const std::pmr::vector<found_item_s> items = session->list(&listing_memory);
    const placement_s placement =
        place_items(items, session->root_id, session->orphan_id, &listing_memory);
    const std::pmr::vector<placed_item_s>& placed = placement.placed;

    int status = 0;
    uint64_t written = 0;
    uint64_t failed = 0;
    condition_counts_s written_conditions;
    uint64_t left_out = 0;  // known to be damaged, and --include-damaged not given
    bool target_full = false;
    std::map<const found_item_s*, QString> targets;  // for --json only
    if (!options.recover_dir.isEmpty()) {
        // errno is cleared so a failure that sets none is reported as EIO instead of a stale
        // error.
        errno = 0;
        if (!make_recovery_folder(options.recover_dir)) {
            std::fprintf(stderr, "quarnel-cli scan: cannot create the folder '%s' (%s)\n",
                         options.recover_dir.toUtf8().constData(),
                         std::strerror(errno != 0 ? errno : EIO));
            return 1;
        }
        // The target folder is made absolute once, so every path built below it is absolute.
        recovery_writer_c writer(engine, placement, QDir(options.recover_dir).absolutePath(),
                                 options.flat);
        // Files that will be tried: those chosen (--include, --id), and the known damaged
        // ones only with --include-damaged.
        auto chosen = [&](const placed_item_s& p) {
            // A reused record holds another file's data: only its name is listed.
            return !p.item->folder && !p.item->record_reused &&
                   options.selection.selects(p.item->id, p.item->name, placement.path(p));
        };
        // files counts what the loop will try, for the message written when the target fills up.
        const auto files =
            uint64_t(std::count_if(placed.begin(), placed.end(), [&](const placed_item_s& p) {
                return chosen(p) && (options.include_damaged ||
                                     !file_condition_damaged(p.item->condition.state));
            }));
        for (const placed_item_s& p : placed) {
            if (!chosen(p)) {
                continue;
            }
            // Known damaged files are counted as left out, not written, unless --include-damaged
            // is given.
            if (file_condition_damaged(p.item->condition.state) && !options.include_damaged) {
                ++left_out;
                continue;
            }
            QString target;
            const recover_outcome_s outcome = writer.write(p, target);
            if (outcome.written) {
                ++written;
                written_conditions.add(p.item->condition.state);
                if (options.json) {
                    // Targets are kept only for --json, where they become recovered_to.
                    targets[p.item] = target;
                }
                continue;
            }
            ++failed;
            if (outcome.target_full) {
                // Every further file would fail the same way: one message, and stop.
                target_full = true;
                std::fprintf(stderr, "quarnel-cli scan: %s\n",
                             target_full_message(written, files).toUtf8().constData());
                break;
            }
            std::fprintf(stderr, "quarnel-cli scan: %s could not be recovered completely: %s\n",
                         printable(placement.path(p)).constData(),
                         outcome.reason.toUtf8().constData());
            // A partial file still on disk is named in the JSON too.
            if (options.json && QFileInfo::exists(target)) {
                targets[p.item] = target;
            }
        }
        // Failures outrank damage: any failure gives 1; otherwise written damaged files give
        // exit_damaged_written, and a listing without recovery stays 0.
        if (failed > 0) {
            status = 1;
        } else if (written_conditions.damaged() > 0) {
            status = exit_damaged_written;
        }
    }

    uint64_t deleted_files = 0;
    for (const placed_item_s& p : placed) {
        // Folders, live entries and reused records do not count toward the "no deleted files"
        // note.
        if (!p.item->folder && p.item->deleted && !p.item->record_reused) {
            ++deleted_files;
        }
    }

    if (options.json) {
        QJsonArray entries;
        // The JSON lists every placed entry, reused records included; the text listing below skips
        // them.
        for (const placed_item_s& p : placed) {
            const found_item_s& item = *p.item;
            QJsonObject o;
            o["path"] = placement.path(p).toString();
            o["name"] = item.name.toString();
            o["id"] = static_cast<qint64>(item.id);
            o["parent_id"] = static_cast<qint64>(item.parent_id);
            o["size"] = static_cast<qint64>(item.size);
            o["modified"] = static_cast<qint64>(item.date1);
            o["created"] = static_cast<qint64>(item.date2);
            o["folder"] = item.folder;
            o["deleted"] = item.deleted;
            o["orphaned"] = p.orphaned;
            o["lost_cluster"] = item.lost_cluster;
            add_condition(o, item);
            if (item.record_reused) {
                o["record_reused"] = true;  // only the name is left: not recoverable
            }
            // name_found_in is written only when it is set.
            if (item.name_found_in != nullptr) {
                o["name_found_in"] = item.name_found_in;
            }
            auto target = targets.find(p.item);
            if (target != targets.end()) {
                o["recovered_to"] = target->second;
            }
            entries.append(o);
        }
        QJsonObject document{{"source", QString::fromStdString(options.source)},
                             {"volume_path", QString::fromStdString(volume.volume_path)},
                             {"file_system", QString::fromStdString(volume.file_system)},
                             {"stopped", stopped},
                             {"entries", entries}};
        // Recovery totals appear only when --recover was given.
        if (!options.recover_dir.isEmpty()) {
            document["recovered"] = static_cast<qint64>(written);
            document["incomplete"] = static_cast<qint64>(failed);
            document["recovered_conditions"] = written_conditions.json();
            document["damaged_left_out"] = static_cast<qint64>(left_out);
            document["target_full"] = target_full;
        }
        std::fputs(QJsonDocument(document).toJson(QJsonDocument::Indented).constData(), stdout);
    } else {
        output_buffer_c out;
        char line[256];
        // snprintf returns the length it would have written; the header fits in 256 bytes.
        int len = std::snprintf(line, sizeof(line),
                                "%-7s %-6s %12s  %-19s  %-19s  %10s  %-11s  %s\n", "STATE", "TYPE",
                                "SIZE", "MODIFIED", "CREATED", "ID", "CONDITION", "PATH");
        out.append(line, size_t(len));
        char modified[32];
        char created[32];
        for (const placed_item_s& p : placed) {
            const found_item_s& item = *p.item;
            if (item.record_reused) {
                continue;  // nothing to recover: --json lists it for a closer look
            }
            // Dates go through format_date, so a 0 date shows "-".
            format_date(item.date1, modified);
            format_date(item.date2, created);
            len = std::snprintf(
                line, sizeof(line), "%-7s %-6s %12llu  %-19s  %-19s  %10llu  %-11s  ",
                item.deleted ? "deleted" : "live", item.folder ? "folder" : "file",
                static_cast<unsigned long long>(item.size), modified, created,
                static_cast<unsigned long long>(item.id), condition_column(item).c_str());
            // When a row is cut at 255 bytes, len is clamped to what was really written; the path
            // goes separately so it is never cut.
            out.append(line, size_t(std::min(len, int(sizeof(line)) - 1)));
            const QByteArray path = printable(placement.path(p));
            out.append(path.constData(), size_t(path.size()));
            out.append("\n", 1);
        }
    }
    // The text listing reached stdio when out was destroyed; this pushes stdio's buffer out before
    // the stderr notes.
    std::fflush(stdout);

    if (stopped) {
        std::fputs(
            "quarnel-cli scan: the scan was stopped; the list holds what was found until "
            "then.\n",
            stderr);
    }
    // Said also after a recovery, once the listing is out.
    if (deleted_files == 0) {
        std::fprintf(stderr,
                     "quarnel-cli scan: no deleted files were found on '%s'. A deep scan "
                     "(--deep) looks for files by their content and may find more.\n",
                     volume.volume_path.c_str());
    }
    // Skipped when the target filled up, since that case already gave its own message.
    if (!options.recover_dir.isEmpty() && !target_full) {
        std::fprintf(stderr, "quarnel-cli scan: %llu file(s) recovered into %s",
                     static_cast<unsigned long long>(written),
                     options.recover_dir.toUtf8().constData());
        if (failed > 0) {
            std::fprintf(stderr, ", %llu incomplete", static_cast<unsigned long long>(failed));
        }
        if (written > 0) {
            std::fprintf(stderr, ": %s", written_conditions.text().c_str());
        }
        std::fputs("\n", stderr);
        // The damage notes come after the count line.
        report_damaged(written_conditions, left_out);
    }
    return status;
}

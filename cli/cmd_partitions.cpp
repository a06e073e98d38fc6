// `partitions`: the lost-partition search over a disk or image, and the table repair.

#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>

#include "cli/commands.h"
#include "discovery/drive_item.h"
#include "i18n/format_size.h"
#include "partitions/partition_repair.h"
#include "platform/platform_backend.h"
#include "platform/volume_lookup.h"

namespace {

// How long each wait for the search thread lasts before rows and progress are redrawn.
constexpr auto poll_interval = std::chrono::milliseconds(200);
// Sizes count 512 bytes per sector.
constexpr uint64_t sector_bytes = 512;
// Exit statuses: 2 for a wrong command line, 1 for work that could not be done.
constexpr int usage_error = 2;
constexpr int work_failed = 1;

// Holds the parsed `partitions` command line: the disk or image named first, and the flags.
struct partitions_args_s {
    std::string disk;
    bool json = false;
    bool repair = false;
    bool yes = false;
};

// A second positional word is rejected because disk is already set; an --image with no value also
// ends here as unexpected.
int parse_args(const std::vector<std::string>& args, partitions_args_s& out) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--json") {
            out.json = true;
        } else if (arg == "--repair") {
            out.repair = true;
        } else if (arg == "--yes") {
            out.yes = true;
        } else if (arg == "--image" && i + 1 < args.size()) {
            if (add_image(args[++i]) != 0) {
                std::fprintf(stderr,
                             "quarnel-cli: cannot read the image '%s' (is it a regular file you "
                             "may read?)\n",
                             args[i].c_str());
                return work_failed;
            }
        } else if (!arg.empty() && arg[0] != '-' && out.disk.empty()) {
            out.disk = arg;
        } else {
            std::fprintf(stderr, "quarnel-cli partitions: unexpected argument '%s'\n", arg.c_str());
            return usage_error;
        }
    }
    if (out.disk.empty()) {
        std::fprintf(stderr, "quarnel-cli partitions: name the disk or image to search\n");
        return usage_error;
    }
    // --yes only skips the question, so without --repair it is a usage error rather than ignored.
    if (out.yes && !out.repair) {
        std::fprintf(stderr, "quarnel-cli partitions: --yes only goes with --repair\n");
        return usage_error;
    }
    return 0;
}

// Both ends count: start 2048 and end 4095 give 2048 sectors, 2048 × 512 = 1,048,576 bytes.
uint64_t partition_bytes(const partition_item_s& item) {
    return (item.end_sector - item.start_sector + 1) * sector_bytes;
}

void print_row(qsizetype number, const partition_item_s& item) {
    std::printf("%-4lld %-6s %14llu %14llu %10s\n", static_cast<long long>(number),
                item.fs_name.toUtf8().constData(),
                static_cast<unsigned long long>(item.start_sector),
                static_cast<unsigned long long>(item.end_sector),
                format_size(partition_bytes(item)).toUtf8().constData());
    // Flushed per row so a reader of a pipe sees each partition as soon as the search reports it.
    std::fflush(stdout);
}

// An empty string is not a number, so "" is never taken as disk 0.
bool all_digits(const std::string& text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The disk `given` names in one listing taken now: its number as `disks` lists it, or its
// path (an image by any path). A number is turned into that disk's path here, once, and
// the path is said back; from then on the disk is known by its path only.
int describe_disk(const std::string& given, drive_item_s& drive, bool& by_number) {
    // The name goes to add_named_image before the one listing is taken.
    add_named_image(given);
    const disk_listing_s listing = take_listing();
    disk_probe_s probe;
    std::error_code ec;
    // Digits count as a number only when no file of that name exists: with a file "0" in the
    // current folder, "0" means that file.
    by_number = all_digits(given) && !std::filesystem::exists(given, ec);
    if (by_number) {
        // Up to five digits are parsed; six or more are set to the list size so they fail the
        // range check below instead of reaching stoul. With two disks, "1" picks the second and
        // "3" is refused.
        size_t number = given.size() < 6 ? std::stoul(given) : listing.disks.size();
        if (number >= listing.disks.size()) {
            std::fprintf(stderr,
                         "quarnel-cli partitions: there is no disk number %s (see quarnel-cli "
                         "disks)\n",
                         given.c_str());
            return -1;
        }
        probe = listing.disks[number];
        // The path a number stood for is said on stderr, so the user sees which disk will be
        // searched.
        std::fprintf(stderr, "quarnel-cli partitions: disk %s is %s (%s)\n", given.c_str(),
                     probe.path.c_str(), format_size(probe.size).toUtf8().constData());
    } else if (find_disk_named(listing, given, probe) != 0 &&
               platform().query_disk(given, probe) != 0) {
        // (a block device the listing leaves out, a partition node say, is taken by its path)
        std::fprintf(stderr,
                     "quarnel-cli partitions: cannot open '%s' (is it a disk or image you may "
                     "read? raw disks need root)\n",
                     given.c_str());
        return -1;
    }
    // The probe found by number, by listing name or by a direct query becomes the drive the search
    // reads.
    drive = drive_item_from_probe(probe);
    return 0;
}

// Asks on the terminal; anything but an answer starting with y means no.
bool confirmed(const std::string& disk) {
    // With no terminal on stdin nobody can answer, so the answer is taken as no.
    if (!isatty(STDIN_FILENO)) {
        std::fprintf(stderr,
                     "quarnel-cli partitions: not writing without confirmation; run on a "
                     "terminal or add --yes\n");
        return false;
    }
    std::fprintf(stderr,
                 "Quarnel will write a new partition table with the partitions found to the "
                 "first sector of %s. This changes the disk.\n"
                 "Unmount its volumes first; the old first sector is saved to a backup file.\n"
                 "Do you want to continue? [y/N] ",
                 disk.c_str());
    std::string answer;
    std::getline(std::cin, answer);
    // An empty line (just Enter) is no, as the [y/N] shows; "yes" and "Y" both count as yes.
    return !answer.empty() && (answer[0] == 'y' || answer[0] == 'Y');
}

}  // namespace

int cmd_partitions(const std::vector<std::string>& args) {
    partitions_args_s options;
    if (int status = parse_args(args, options)) {
        return status;
    }
    drive_item_s drive;
    bool by_number = false;
    if (describe_disk(options.disk, drive, by_number) != 0) {
        return work_failed;
    }
    // An unreadable drive is refused before any search thread starts.
    if (!drive.readable) {
        std::fprintf(stderr,
                     "quarnel-cli partitions: '%s' can only be read with administrator rights: "
                     "run as root, or search an image of the disk\n",
                     drive.name.toUtf8().constData());
        return work_failed;
    }
    // This check follows describe_disk, since only it knows whether the disk was given by number.
    if (by_number && options.yes) {
        // Numbers shift as disks come and go: never write unasked to a disk named by one.
        std::fprintf(stderr,
                     "quarnel-cli partitions: --yes writes without asking, so it needs the disk "
                     "named by its path (%s), not by its number\n",
                     drive.name.toUtf8().constData());
        return usage_error;
    }

    // The search runs on its own thread after start(); this thread only polls it.
    partition_repair_c search;
    search.set_drive(drive);
    search.start();
    // The progress line is rewritten in place only when stderr is a terminal.
    bool progress_on_terminal = isatty(STDERR_FILENO) != 0;
    if (!options.json) {
        std::printf("%-4s %-6s %14s %14s %10s\n", "#", "FS", "FIRST", "LAST", "SIZE");
    }
    // shown counts rows already printed, so each poll prints only partitions added since the last
    // one.
    qsizetype shown = 0;
    int last_percent = -1;
    auto report = [&] {
        QList<partition_item_s> found = search.partitions();
        for (; shown < found.size(); ++shown) {
            if (!options.json) {
                print_row(shown, found[shown]);
            }
        }
        int percent = static_cast<int>(search.progress() * 100);
        // A terminal gets every step in place; a log gets one line per tenth.
        int step = progress_on_terminal ? percent : percent / 10 * 10;
        if (step != last_percent) {
            std::fprintf(stderr, progress_on_terminal ? "\rsearching: %3d%%" : "searching: %d%%\n",
                         step);
            last_percent = step;
        }
    };
    // wait returns false while the thread still runs, so every 200 ms without an end brings one
    // report.
    while (!search.wait(QDeadlineTimer(poll_interval.count()))) {
        report();
    }
    // One last report after the thread ends prints rows found after the final poll and the closing
    // percentage.
    report();
    if (progress_on_terminal) {
        // Ends the line that \r kept overwriting, so later messages start on their own line.
        std::fputc('\n', stderr);
    }
    // A negative status means the search refused the drive; the refusal text says why.
    if (search.search_status() < 0) {
        std::fprintf(stderr, "quarnel-cli partitions: %s; nothing was read\n",
                     search.refusal().c_str());
        return work_failed;
    }

    // The list is read again after the thread ended, so the repair and the JSON see every
    // partition found.
    QList<partition_item_s> found = search.partitions();
    QJsonObject repair;
    int status = 0;
    if (options.repair) {
        // An empty table would replace what is on the disk with nothing, so finding nothing is a
        // failure and nothing is written.
        if (found.isEmpty()) {
            std::fprintf(stderr,
                         "quarnel-cli partitions: nothing was found; not writing an "
                         "empty partition table\n");
            repair["written"] = false;
            repair["message"] = "nothing was found";
            status = work_failed;
        } else if (options.yes || confirmed(drive.name.toStdString())) {
            int result = search.write_partition_table();
            const repair_report_s& done = search.last_repair();
            repair["written"] = result == 0;
            repair["backup"] = QString::fromStdString(done.backup_path);
            repair["message"] = QString::fromStdString(done.message);
            // The backup path is told whenever the repair reports one, whether or not the write
            // succeeded.
            if (!done.backup_path.empty()) {
                std::fprintf(stderr, "old first sector saved to %s\n", done.backup_path.c_str());
            }
            if (result != 0) {
                std::fprintf(stderr, "quarnel-cli partitions: the repair failed: %s\n",
                             done.message.c_str());
                status = work_failed;
            } else {
                // A message after a successful write is shown as a warning; the write still counts
                // as done.
                if (!done.message.empty()) {
                    std::fprintf(stderr, "warning: %s\n", done.message.c_str());
                }
                std::fprintf(stderr, "partition table written to %s\n",
                             drive.name.toUtf8().constData());
            }
        } else {
            repair["written"] = false;
            repair["message"] = "not confirmed";
            status = work_failed;
        }
    }

    // JSON is printed once, after any repair, so it can carry the repair outcome; no rows were
    // printed in this mode.
    if (options.json) {
        QJsonArray list;
        for (qsizetype i = 0; i < found.size(); ++i) {
            const partition_item_s& item = found[i];
            QJsonObject o;
            // Numbers count from 0 in the order found, as the text rows do.
            o["number"] = static_cast<qint64>(i);
            o["file_system"] = item.fs_name;
            o["type"] = item.partition_type;
            o["start_sector"] = static_cast<qint64>(item.start_sector);
            o["end_sector"] = static_cast<qint64>(item.end_sector);
            o["size"] = static_cast<qint64>(partition_bytes(item));
            list.append(o);
        }
        QJsonObject top{
            {"disk", drive.name}, {"size", static_cast<qint64>(drive.size)}, {"partitions", list}};
        if (options.repair) {
            top["repair"] = repair;
        }
        std::fputs(QJsonDocument(top).toJson(QJsonDocument::Indented).constData(), stdout);
    }
    // Stays 0 unless a repair was asked for and nothing was written.
    return status;
}

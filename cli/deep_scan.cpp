// `scan --deep`: the deep scan of a volume or a whole disk, its listing, recovery and save.
// The listing and recovery are shared with `load` (cli/cmd_load.cpp).

#include <unistd.h>

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <vector>

#include "cli/deep_result.h"
#include "cli/scan_options.h"
#include "cli/terminal_text.h"
#include "engines/file_condition.h"
#include "engines/raw_recovery.h"
#include "recovery/invoking_user.h"
#include "recovery/recover_error.h"
#include "recovery/recover_target.h"

namespace {

// The length of each wait on the scan when finds are not written during it, and in every case the
// least time between two progress lines.
constexpr unsigned long progress_poll_ms = 200;
// While finds are written during the scan, new ones are picked up this often.
constexpr unsigned long write_poll_ms = 5;

// Set only by the signal handler and read by the scan loop; being volatile and of type
// sig_atomic_t is what lets a handler write it.
volatile std::sig_atomic_t interrupted = 0;

// The handler only raises the flag. The scan loop then asks the engine to stop, so the first
// Ctrl-C ends the scan with what was found so far.
void on_interrupt(int) {
    interrupted = 1;
    std::signal(SIGINT, SIG_DFL);  // a second Ctrl-C quits at once
}

// The record index is padded to eight digits and followed by the extension, so index 42 of a "jpg"
// find gives "00000042.jpg". Selection patterns are matched against this same name.
QString found_name(const raw_record_s& record) {
    return QString::asprintf("%08llu.%s", static_cast<unsigned long long>(record.index),
                             raw_record_extension(record).c_str());
}

// Unless the output is flat, each extension gets its own subfolder, and the extension goes through
// safe_file_name before it becomes part of a path.
QString found_folder(const deep_output_s& output, const std::string& extension) {
    return output.flat
               ? output.recover_dir
               : output.recover_dir + u'/' + safe_file_name(QString::fromUtf8(extension.c_str()));
}

// Why the finds may not be written into the output folder; empty when they may.
std::string folder_refusal(const deep_output_s& output) {
    // --force skips the check entirely. Otherwise check_target_dir is told where the scanned bytes
    // lie, and a non-zero return refuses the folder with the reason it filled in.
    std::string why;
    if (!output.force &&
        check_target_dir(output.recover_dir, output.location.disk_path,
                         output.location.start_offset, output.location.length, why) != 0) {
        return why;
    }
    return {};
}

}  // namespace

// Called during the scan for fresh finds and afterwards by the report for the finds not yet
// written. Each extension's folder is tried once and the outcome is kept in written.folders, so if
// a folder could not be made, every later find of that extension fails without a retry.
void recover_deep_find(raw_recovery_c& engine, const deep_output_s& output,
                       const raw_record_s& record, deep_written_s& written) {
    if (written.target_full) {
        return;
    }
    // With a selection, the generated name stands for both the name and the path, so every pattern
    // is matched against that name alone.
    if (!output.selection.everything()) {
        const QString name = found_name(record);
        if (!output.selection.selects(record.index, name, name)) {
            return;
        }
    }
    const std::string extension = raw_record_extension(record);
    const QString dir = found_folder(output, extension);
    auto folder = written.folders.find(extension);
    if (folder == written.folders.end()) {
        // errno is cleared first so that folder_failure reads the error of this attempt and not
        // one left over from earlier.
        errno = 0;
        bool made = make_recovery_folder(dir);
        if (!made) {
            const recover_outcome_s outcome = folder_failure(errno);
            // A full target stops all further writing at once and is not stored as this
            // extension's folder state. Any other failure is printed and stored as false.
            if (outcome.target_full) {
                written.target_full = true;
                ++written.failed;
                return;
            }
            std::fprintf(stderr, "quarnel-cli: cannot create the folder %s: %s\n",
                         QFile::encodeName(dir).constData(), outcome.reason.toUtf8().constData());
        }
        folder = written.folders.emplace(extension, made).first;
    }
    if (!folder->second) {
        ++written.failed;
        return;
    }
    QString target = unique_target_path(dir, safe_file_name(found_name(record)));
    const int32_t status = engine.recover_record(record, target);
    hand_to_invoking_user(target);
    const recover_outcome_s outcome = finish_recovered_file(status, target);
    if (!outcome.written) {
        ++written.failed;
        if (outcome.target_full) {
            written.target_full = true;  // said once, with the counts, in the report
            return;
        }
        std::fprintf(stderr, "quarnel-cli: could not recover %s completely: %s\n",
                     QFile::encodeName(target).constData(), outcome.reason.toUtf8().constData());
        return;
    }
    // Only finds written completely are recorded, so the report skips exactly these and counts
    // them as written.
    written.paths[record.index] = target;
}

// written arrives by value. From the scan it carries the finds already written and the folder
// check already made; with the default it starts empty and the check is made here. Recovery runs
// before the listing, so the JSON can give each find its recovered path.
int report_deep_result(raw_recovery_c& engine, const deep_output_s& output,
                       deep_written_s written) {
    if (!output.recover_dir.isEmpty()) {
        if (!written.folder_checked) {
            written.refusal = folder_refusal(output);
        }
        // A refused folder ends the command with status 1 before anything is listed.
        if (!written.refusal.empty()) {
            std::fprintf(stderr, "quarnel-cli: %s\n", written.refusal.c_str());
            return 1;
        }
        for (const auto& [extension, indexes] : engine.by_extension()) {
            for (uint64_t index : indexes) {
                // Once the target is full, the break leaves only the inner loop, so each later
                // extension is reached and skipped in the same way.
                if (written.target_full) {
                    break;
                }
                const raw_record_s* record = engine.find_record(index);
                // An index with no record behind it counts as a failure.
                if (!record) {
                    ++written.failed;
                } else if (!written.paths.count(index)) {
                    recover_deep_find(engine, output, *record, written);
                }
            }
        }
        if (written.target_full) {
            size_t chosen = 0;
            // chosen counts every record the selection picks, written or not, so the message can
            // set how many were written against how many were wanted. The usual line giving the
            // written count is left out in this case.
            for (const raw_record_s& record : engine.records()) {
                const QString name = found_name(record);
                chosen += output.selection.selects(record.index, name, name) ? 1 : 0;
            }
            std::fprintf(stderr, "quarnel-cli: %s\n",
                         target_full_message(written.paths.size(), chosen).toUtf8().constData());
        }
    }
    const std::map<uint64_t, QString>& paths = written.paths;
    const size_t failed = written.failed;
    // JSON: one object per find in the engine's extension order, a count per extension, and the
    // written and failed totals when recovering.
    if (output.json) {
        QJsonArray files;
        QJsonObject counts;
        for (const auto& [extension, indexes] : engine.by_extension()) {
            counts[QString::fromUtf8(extension.c_str())] = static_cast<qint64>(indexes.size());
            for (uint64_t index : indexes) {
                const raw_record_s* record = engine.find_record(index);
                if (!record) {
                    continue;
                }
                QJsonObject o;
                o["index"] = static_cast<qint64>(record->index);
                o["name"] = found_name(*record);
                o["extension"] = QString::fromUtf8(raw_record_extension(*record).c_str());
                o["offset"] = static_cast<qint64>(record->start_offset);
                o["size"] = static_cast<qint64>(record->size);
                // A carved find has no allocation record of its own to judge it by.
                o["condition"] = file_condition_name(file_condition::unknown);
                raw_fragment_s fragment;
                // Only a find split into two pieces gets the piece fields.
                if (engine.find_fragment(index, fragment)) {
                    o["first_piece_size"] = static_cast<qint64>(fragment.first_size);
                    o["second_piece_offset"] = static_cast<qint64>(fragment.second_start);
                }
                if (auto path = paths.find(index); path != paths.end()) {
                    o["recovered"] = path->second;
                }
                files.append(o);
            }
        }
        QJsonObject document{{"source", QString::fromStdString(output.source)},
                             {"device", engine.device_path()},
                             {"stopped", output.stopped},
                             {"found", static_cast<qint64>(engine.records().size())},
                             {"extensions", counts},
                             {"files", files}};
        // The fragment-map state is given only for a loaded result; any state other than loaded or
        // missing shows as "ignored".
        if (output.loaded) {
            const raw_fragment_map_e map = engine.fragment_map_status();
            document["fragment_map"] = map == raw_fragment_map_e::loaded    ? "loaded"
                                       : map == raw_fragment_map_e::missing ? "missing"
                                                                            : "ignored";
        }
        if (!output.recover_dir.isEmpty()) {
            document["recovered"] = static_cast<qint64>(paths.size());
            document["failed"] = static_cast<qint64>(failed);
        }
        std::fputs(QJsonDocument(document).toJson(QJsonDocument::Indented).constData(), stdout);
    } else {
        // Standard output carries the listing only; the summaries go to standard error.
        bool first = true;
        // The text listing has a header per extension with its count and a blank line between
        // groups, then one line per find. A find in two pieces notes the offset where the rest
        // lies.
        for (const auto& [extension, indexes] : engine.by_extension()) {
            std::printf("%s%s: %zu\n", first ? "" : "\n", extension.c_str(), indexes.size());
            first = false;
            std::printf("  %-16s %16s %14s\n", "NAME", "OFFSET", "SIZE");
            for (uint64_t index : indexes) {
                const raw_record_s* record = engine.find_record(index);
                if (!record) {
                    continue;
                }
                raw_fragment_s fragment;
                std::string pieces;
                if (engine.find_fragment(index, fragment)) {
                    pieces = "  (in two pieces: the rest from " +
                             std::to_string(fragment.second_start) + ")";
                }
                std::printf("  %-16s %16llu %14llu%s\n", found_name(*record).toUtf8().constData(),
                            static_cast<unsigned long long>(record->start_offset),
                            static_cast<unsigned long long>(record->size), pieces.c_str());
            }
        }
    }
    // Standard output is flushed before the summaries go to standard error, so that on a shared
    // terminal they follow the listing.
    std::fflush(stdout);
    std::fprintf(stderr, "quarnel-cli: %s %s: %zu files found%s\n",
                 output.loaded ? "saved deep scan of" : "deep scan of",
                 printable(output.source).constData(), engine.records().size(),
                 output.stopped ? " (stopped before the end)" : "");
    if (!output.recover_dir.isEmpty() && !written.target_full) {
        std::fprintf(stderr, "quarnel-cli: %zu files written to %s%s\n", paths.size(),
                     printable(QStringView(output.recover_dir)).constData(),
                     failed ? "; some could not be written completely (see above)" : "");
    }
    // The status is 1 when any find failed and 0 otherwise; a full target always adds at least one
    // failure.
    return failed ? 1 : 0;
}

// Points the engine at the device and checks that it can be opened. It then runs the scan in a
// wait loop that handles Ctrl-C, progress and, when allowed, writing finds as they appear. Finally
// it saves the result if asked and hands everything to the report.
int run_deep_scan(const scan_options_s& options) {
    raw_recovery_c engine;
    std::string message;
    // A bad file-type configuration is reported, but the scan still goes on.
    if (engine.load_config(&message) < 0) {
        std::fprintf(stderr, "quarnel-cli: file-type configuration: %s", message.c_str());
    }
    // A whole-disk scan, or one given no volume path, reads the disk itself; otherwise it reads
    // the volume path.
    std::string device = options.whole_disk || options.volume_path.empty()
                             ? options.location.disk_path
                             : options.volume_path;
    volume_item_s volume;
    volume.volume_path = QString::fromStdString(device);
    volume.file_system = QString::fromStdString(options.file_system);
    volume.location = options.location;  // what the command's listing found
    engine.set_volume(volume);
    {
        // The scan must be able to open what it will read: say so before starting.
        std::string why;
        if (check_volume_item(volume, why) != 0) {
            std::fprintf(stderr, "quarnel-cli: %s; nothing was read\n", why.c_str());
            return 1;
        }
    }

    deep_output_s output;
    output.source = options.source;
    output.json = options.json;
    output.flat = options.flat;
    output.force = options.force;
    output.recover_dir = options.recover_dir;
    output.selection = options.selection;
    output.location = options.location;
    // Finds are written while the scan reads on, so that the copying overlaps the reading.
    // When the folder may not be used, the report after the scan says why.
    deep_written_s written;
    if (!output.recover_dir.isEmpty()) {
        written.refusal = folder_refusal(output);
        written.folder_checked = true;
    }
    // Finds are written during the scan only when there is an output folder and its check passed.
    // A refused folder is left for report_deep_result to report.
    const bool write_during_scan = written.folder_checked && written.refusal.empty();
    std::vector<raw_record_s> fresh;
    // taken counts the records already handed to recover_deep_find, so each copy_records call
    // returns only the records found since the last call.
    size_t taken = 0;

    interrupted = 0;
    // The previous handler is kept and put back after the scan; if installing the new one failed
    // (SIG_ERR), the default is restored instead.
    auto previous = std::signal(SIGINT, on_interrupt);
    bool show_progress = !options.json && isatty(STDERR_FILENO);
    auto last_progress = std::chrono::steady_clock::now();
    bool stopped_full = false;
    engine.start();
    // The loop runs until wait reports the scan done. The shorter wait used while writing keeps
    // the gap between a find and its copy small.
    while (!engine.wait(write_during_scan ? write_poll_ms : progress_poll_ms)) {
        if (interrupted) {
            engine.set_stop(stop_user);
        }
        if (write_during_scan) {
            fresh.clear();
            engine.copy_records(taken, fresh);
            taken += fresh.size();
            for (const raw_record_s& record : fresh) {
                recover_deep_find(engine, output, record, written);
            }
            // Nothing more fits: a scan that only goes on to be written out ends here
            // (one whose result is to be saved reads on).
            if (written.target_full && options.save_path.isEmpty() && !stopped_full) {
                // stopped_full makes the stop request happen only once, and it later marks the
                // result as stopped.
                stopped_full = true;
                engine.set_stop(stop_user);
            }
        }
        auto now = std::chrono::steady_clock::now();
        // Progress is drawn at most once per progress_poll_ms, only to a terminal and never with
        // --json. Each redraw returns to the start of the same line.
        if (show_progress && now - last_progress >= std::chrono::milliseconds(progress_poll_ms)) {
            last_progress = now;
            std::fprintf(stderr, "\rdeep scan: %5.1f%%  %llu files", engine.get_progress() * 100,
                         static_cast<unsigned long long>(engine.finds_so_far()));
        }
    }
    std::signal(SIGINT, previous == SIG_ERR ? SIG_DFL : previous);
    if (show_progress) {
        // Blanks the progress line with 40 spaces and returns to its start.
        std::fprintf(stderr, "\r%40s\r", "");
    }
    // A refusal from the engine means nothing was read, so no report or save follows.
    if (!engine.volume_refusal().empty()) {
        std::fprintf(stderr, "quarnel-cli: %s; nothing was read\n",
                     engine.volume_refusal().c_str());
        return 1;
    }
    output.stopped = interrupted != 0 || stopped_full;

    // Saved before the rest of the copying, so that the result survives whatever happens then.
    int save_status = 0;
    // An empty result is never saved.
    if (!options.save_path.isEmpty()) {
        if (engine.records().empty()) {
            std::fprintf(stderr, "quarnel-cli: nothing was found, so no result was saved\n");
        } else if (engine.save_result(options.save_path) != 0) {
            std::fprintf(stderr,
                         "quarnel-cli: cannot write %s (is the folder writable, and the device "
                         "path shorter than 256 bytes?)\n",
                         QFile::encodeName(options.save_path).constData());
            save_status = 1;
        }
    }
    int status = report_deep_result(engine, output, std::move(written));
    // A failure from the report takes precedence; a save failure decides the status only when the
    // report succeeded.
    status = status ? status : save_status;
    return status;
}

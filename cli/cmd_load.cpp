// `load`: reopens a saved deep-scan result, finds the device it names and recovers from it.

#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli/commands.h"
#include "cli/deep_result.h"
#include "cli/terminal_text.h"
#include "engines/raw_recovery.h"
#include "engines/raw_result_load.h"
#include "platform/platform_backend.h"

namespace {

// Holds the parsed `load` command line; the output part is handed on whole to report_deep_result.
struct load_args_s {
    std::string result_path;
    std::string image;  // --image: where the scanned image lies now
    deep_output_s output;
};

// Returns 0, 1 (an image cannot be read) or 2 (usage).
int parse_load_args(const std::vector<std::string>& args, load_args_s& out) {
    // The first word not starting with '-' becomes the result file; a second such word is rejected
    // as unexpected.
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--json") {
            out.output.json = true;
        } else if (arg == "--flat") {
            out.output.flat = true;
        } else if (arg == "--force") {
            out.output.force = true;
        } else if (arg == "--image" && i + 1 < args.size()) {
            if (add_image(args[++i]) != 0) {
                std::fprintf(stderr,
                             "quarnel-cli: cannot read the image '%s' (is it a regular file you "
                             "may read?)\n",
                             args[i].c_str());
                return 1;
            }
            // Kept only after add_image accepted it, and later passed to load_raw_result as the
            // place the scanned image lies now.
            out.image = args[i];
        } else if (arg == "--include" && i + 1 < args.size()) {
            out.output.selection.globs.push_back(args[++i]);
        } else if (arg == "--id" && i + 1 < args.size()) {
            // Ids and --include globs both go into output.selection; a badly formed list is a
            // usage error, not a read error.
            if (!parse_id_list(args[++i], out.output.selection.ids)) {
                std::fprintf(stderr, "quarnel-cli load: --id takes numbers such as 12,40\n");
                return 2;
            }
        } else if (arg == "--recover" && i + 1 < args.size()) {
            out.output.recover_dir = QFile::decodeName(args[++i].c_str());
        } else if (!arg.empty() && arg[0] != '-' && out.result_path.empty()) {
            out.result_path = arg;
        } else {
            std::fprintf(stderr, "quarnel-cli load: unexpected argument '%s'\n", arg.c_str());
            return 2;
        }
    }
    if (out.result_path.empty()) {
        std::fprintf(stderr, "quarnel-cli load: which FILE.sav? (quarnel-cli load --help)\n");
        return 2;
    }
    // --flat is refused with 2 unless --recover is also given.
    if (out.output.flat && out.output.recover_dir.isEmpty()) {
        std::fprintf(stderr, "quarnel-cli load: --flat needs --recover DIR\n");
        return 2;
    }
    return 0;
}

}  // namespace

int cmd_load(const std::vector<std::string>& args) {
    load_args_s options;
    if (int status = parse_load_args(args, options)) {
        return status;
    }
    {
        // Say what is wrong with the file before trying to read it as a result.
        struct stat info {};
        // The checks run in order: a failing stat gives its errno, a folder gives EISDIR, a
        // failing read-access test gives its errno, and 0 lets the load go on.
        const int error = ::stat(options.result_path.c_str(), &info) != 0    ? errno
                          : S_ISDIR(info.st_mode)                            ? EISDIR
                          : ::access(options.result_path.c_str(), R_OK) != 0 ? errno
                                                                             : 0;
        if (error != 0) {
            std::fprintf(stderr, "quarnel-cli: cannot read %s (%s)\n",
                         printable(options.result_path).constData(), std::strerror(error));
            return 1;
        }
    }
    raw_recovery_c engine;
    const QString result_path = QFile::decodeName(options.result_path.c_str());
    // The engine is filled from the saved file; options.image stays empty when --image was not
    // given.
    const raw_load_s load = load_raw_result(engine, result_path, options.image);
    if (load.status != raw_load_e::loaded) {
        const QString problem = raw_load_problem(load, engine, result_path);
        // Only here can a moved image be named instead.
        const char* hint = load.status == raw_load_e::device_missing
                               ? "; if it was a disk image, name it with --image FILE"
                               : "";
        std::fprintf(stderr, "quarnel-cli: %s%s\n", printable(QStringView(problem)).constData(),
                     hint);
        return 1;
    }
    // Finds in two pieces need the fragment map beside the result: say when it is not there.
    QString note = engine.fragment_map_note(result_path);
    if (!note.isEmpty()) {
        std::fprintf(stderr, "quarnel-cli: %s\n", printable(QStringView(note)).constData());
    }
    // Entries the load left out are told on stderr like the fragment-map note, without stopping
    // the command.
    const QString left_out = raw_load_left_out(engine, result_path);
    if (!left_out.isEmpty()) {
        std::fprintf(stderr, "quarnel-cli: %s\n", printable(QStringView(left_out)).constData());
    }
    // A volume is built from the device and location stored in the result, so the engine reads
    // where the scan was taken.
    volume_item_s volume;
    volume.volume_path = QFile::decodeName(load.device.c_str());
    volume.location = load.where;
    engine.set_volume(volume);
    std::string why;
    // The device is checked only when files are to be written; a plain listing goes on even if
    // check_volume_item would refuse it.
    if (!options.output.recover_dir.isEmpty() && check_volume_item(volume, why) != 0) {
        std::fprintf(stderr, "quarnel-cli: %s; nothing was read\n", why.c_str());
        return 1;
    }
    // These fields mark the report as coming from a loaded result with its device and location.
    options.output.source = load.device;
    options.output.loaded = true;
    options.output.location = load.where;
    return report_deep_result(engine, options.output);
}

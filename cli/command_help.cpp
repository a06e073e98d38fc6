/*
 * Maps a command name to the help text for that command. Each text is a compile-time constant
 * string in an anonymous namespace, so it has static storage and no other file can name it
 * directly. command_help is the only way in: it compares the name against five command words and
 * hands back a pointer to the matching text, or to the general usage text otherwise. No state is
 * kept or changed, so calls need no order and the pointer stays valid for the whole run.
 */
#include <cstring>

#include "cli/commands.h"

namespace {

// General usage, returned for any name that matches no command. Its command list names the same
// five words command_help tests for. Adding a command therefore means adding a line here, a new
// string below and a branch in command_help, or its --help falls back to this text.
constexpr const char* usage_all =
    "Usage: quarnel-cli COMMAND [OPTIONS]    (quarnel-cli --version)\n"
    "Finds deleted files on FAT and NTFS volumes, carves files by content and finds lost\n"
    "partitions. Never writes to the disk or image being scanned.\n"
    "\n"
    "Commands:\n"
    "  disks        list the physical disks (and the images given with --image)\n"
    "  volumes      list the volumes that can be scanned\n"
    "  scan         find deleted files on a volume, and recover them\n"
    "  load         reopen a saved deep-scan result and recover from it\n"
    "  partitions   search a disk for lost NTFS and FAT32 partitions\n"
    "\n"
    "Work from an image of a failing disk where you can: --image FILE adds a disk image as\n"
    "one more disk. Run 'quarnel-cli COMMAND --help' for the options of a command.\n"
    "Exit status: 0 success, 1 the work failed, 2 usage error, 3 'scan --include-damaged'\n"
    "wrote files known to hold other files' data.\n";

// Adjacent literals join into one string at compile time. The escaped quotes print as plain
// quotes, so the JSON field names appear quoted as the user would see them.
constexpr const char* usage_disks =
    "Usage: quarnel-cli disks [--image FILE]... [--json]\n"
    "Lists the physical disks this user may read, then the images given with --image.\n"
    "  --image FILE   add a disk image (repeatable)\n"
    "  --json         print one JSON document: {\"disks\": [{\"number\", \"name\", \"size\",\n"
    "                 \"bytes_per_sector\", \"sectors_per_track\", \"tracks_per_cylinder\",\n"
    "                 \"cylinders\", \"image\"}]}\n";

// The help text tells the user that free_bytes is null for a volume that is not mounted. It should
// stay in step with the JSON the volumes command prints.
constexpr const char* usage_volumes =
    "Usage: quarnel-cli volumes [--image FILE]... [--json]\n"
    "Lists every partition and whole-disk file system of the listed disks, mounted or not.\n"
    "The volume path printed is what 'scan' takes.\n"
    "  --image FILE   add a disk image (repeatable)\n"
    "  --json         print one JSON document: {\"volumes\": [{\"device_name\", \"volume_path\",\n"
    "                 \"label\", \"file_system\", \"root_path\", \"total_bytes\", \"free_bytes\",\n"
    "                 \"partition_number\", \"disk_number\"}]}; free_bytes is null for a volume\n"
    "                 that is not mounted\n";

// Two usage forms share one text: the file-system scan and the --deep content scan, each with its
// own option set. Option lines put descriptions at column 17: two spaces, "--partition N" (13
// characters) and two more spaces. Continuation lines start with 17 spaces to line up, so a longer
// option name has to keep that alignment by hand.
constexpr const char* usage_scan =
    "Usage: quarnel-cli scan SOURCE [--partition N] [--image FILE]... [--json]\n"
    "                        [--no-lost-clusters]\n"
    "                        [--recover DIR [--flat] [--force] [--include-damaged]\n"
    "                        [--include GLOB]... [--id N[,N...]]...]\n"
    "       quarnel-cli scan SOURCE --deep [--partition N | --whole-disk] [--save FILE.sav]\n"
    "                        [--json] [--recover DIR [--flat] [--include GLOB]... [--id N]]\n"
    "SOURCE is a volume path as 'volumes' prints it, a block device or a disk image; a\n"
    "volume whose path holds another medium by the time it is read is refused, not read.\n"
    "  --partition N  the volume with this partition number on a disk or image\n"
    "  --recover DIR  write every found file into DIR, keeping the folder tree\n"
    "  --flat         write the files directly into DIR\n"
    "  --force        allow DIR on the scanned volume (may overwrite what you rescue)\n"
    "  --include-damaged  also write the files whose clusters other files use now (the\n"
    "                 CONDITION column: partly overwritten, overwritten); they hold those\n"
    "                 files' data, and the exit status is then 3\n"
    "  --include GLOB recover only the files whose name (or, for a GLOB with '/', whose path\n"
    "                 as listed) matches GLOB, case ignored (repeatable)\n"
    "  --id N[,N...]  recover only the files with these IDs, as listed (repeatable); with\n"
    "                 --include, a file either selects is recovered\n"
    "  --no-lost-clusters  FAT: do not read the free clusters for the lost parts of deleted\n"
    "                 folders (faster on a large card; finds fewer files)\n"
    "  --deep         find files by their content, whatever the file system\n"
    "  --whole-disk   deep scan of the whole disk or image\n"
    "  --save FILE    save the deep-scan result for 'load', and beside it FILE.frag, where\n"
    "                 files found in two pieces continue (keep the two together)\n"
    "  --json         print one JSON document; it also lists names whose file is gone\n"
    "                 (\"record_reused\": its record holds another file, nothing to recover)\n"
    "  --verbose      also list the disk the FAT reader opens\n"
    "Every deleted file of a FAT or NTFS scan is judged from the volume's record of the\n"
    "clusters in use: intact, partly overwritten (with the share in use) or overwritten.\n"
    "Deep-scan finds are not judged (unknown). Exit status: 0 done, 1 failed or a file\n"
    "incomplete, 2 usage, 3 damaged files were written (--include-damaged).\n"
    "Files whose folder is unknown are listed and recovered under _orphaned/; the files of a\n"
    "deleted folder whose name is nowhere on the disk stay together in _orphaned/folder-N/.\n"
    "Ctrl-C stops the scan and keeps what was found; a second Ctrl-C quits. When DIR fills\n"
    "up, the recovery stops at once and says how many files were written.\n";

// Help for reopening a saved deep-scan result. --image stands in for the source recorded in the
// .sav file.
constexpr const char* usage_load =
    "Usage: quarnel-cli load FILE.sav [--image FILE] [--json] [--recover DIR [--flat]\n"
    "                        [--include GLOB]... [--id N[,N...]]...]\n"
    "Reads a saved deep-scan result and recovers from the volume, disk or image it names.\n"
    "  --image FILE   read the finds from this image instead (an image that was moved or\n"
    "                 renamed since the scan; it must be large enough for every find)\n"
    "Files found in two pieces need FILE.sav.frag beside it; without it they come back as\n"
    "the bytes that follow their start, and load says so.\n";

// The one text that describes writing to a disk (--repair). It states that the user is asked first
// unless --yes is given, and that --yes requires DISK to be named by its path.
constexpr const char* usage_partitions =
    "Usage: quarnel-cli partitions DISK [--image FILE]... [--json] [--repair [--yes]]\n"
    "Reads every sector of DISK (a disk's path or number as 'disks' lists it, or an image\n"
    "file) looking for NTFS and FAT32 boot sectors, and lists the partitions found. A number\n"
    "is said back as the path it stands for: numbers change as disks come and go.\n"
    "  --repair       write a new partition table for what was found (asks first; the old\n"
    "                 first sector is saved to a backup file). Only the disk searched is\n"
    "                 written: another medium found at its path by then is refused\n"
    "  --yes          do not ask (DISK must then be named by its path)\n";

}  // namespace

// Returns a pointer to static storage: the caller must not free or change it. The comparison is
// exact and case-sensitive.
const char* command_help(const std::string& command) {
    // std::string equality with a literal needs an exact match. For example, "Scan" or "scan "
    // matches nothing here and gets usage_all.
    if (command == "disks") {
        return usage_disks;
    }
    if (command == "volumes") {
        return usage_volumes;
    }
    if (command == "scan") {
        return usage_scan;
    }
    if (command == "load") {
        return usage_load;
    }
    if (command == "partitions") {
        return usage_partitions;
    }
    // Reached for an empty name, an unknown command or a differently cased one, so every input
    // gets some help text rather than a null pointer.
    return usage_all;
}

/*
 * Builds a scan session around the NTFS reader, whose root folder is record 5. The session owns
 * the engine, and its listing and open-error callbacks hold a raw pointer to it. Listing runs the
 * shared record listing, with folder and deleted taken from each entry's flag bits. It then
 * appends the reader's reused entries, filling each item field by field. For both kinds,
 * describe() adds whether the record was reused and where a lost name was found.
 */
#include <algorithm>
#include <iterator>

#include "cli/scan_session.h"
#include "cli/session_listing.h"
#include "engines/ntfs_recovery.h"

namespace {

constexpr uint64_t ntfs_root_id = 5;

// Why the NTFS reader could not open a volume, for the user.
std::string ntfs_open_failure(int32_t code) {
    // An open result of 0 gives an empty string, which means no failure; any code not listed gets
    // a generic message.
    switch (code) {
        case 0:
            return {};
        case ntfs_err_open:
            return "the volume cannot be opened or read";
        case ntfs_err_not_ntfs:
            return "neither its boot sector nor the backup copy at its end describes an NTFS "
                   "volume";
        case ntfs_err_bad_mft:
            return "its master file table is damaged beyond use";
        case ntfs_err_read:
            return "a read of the volume failed (a damaged medium?)";
        default:
            return "the reader failed";
    }
}

// Where the library found a name the record itself lost, for --json.
const char* name_found_in(uint8_t source) {
    // Any source not listed gives null.
    switch (source) {
        case ntfs_name_from_extension:
            return "extension_record";
        case ntfs_name_from_index_entry:
            return "index_entry";
        case ntfs_name_from_index_key:
            return "index_key_by_creation_time";
        default:
            return nullptr;
    }
}

void describe(const ntfs_entry_s& entry, found_item_s& item) {
    item.record_reused = (entry.flags & ntfs_flag_record_reused) != 0;
    item.name_found_in = name_found_in(entry.name_source);
}

}  // namespace

std::unique_ptr<scan_session_s> make_ntfs_session() {
    auto session = std::make_unique<scan_session_s>();
    auto engine = std::make_unique<ntfs_recovery_c>();
    ntfs_recovery_c* ntfs = engine.get();
    session->engine = std::move(engine);
    session->root_id = ntfs_root_id;
    session->orphan_id = ntfs_orphaned_id;
    session->list = [ntfs](std::pmr::memory_resource* memory) {
        auto folder = [](const ntfs_entry_s& e) { return (e.flags & ntfs_flag_folder) != 0; };
        auto deleted = [](const ntfs_entry_s& e) { return (e.flags & ntfs_flag_deleted) != 0; };
        std::pmr::vector<found_item_s> items =
            list_records(ntfs->records(), ntfs_root_id, folder, deleted, describe, memory);
        // The reused entries bypass list_records, so each item's fields are copied here one by
        // one, using the same folder and deleted tests.
        for (const ntfs_entry_s& e : ntfs->reused_entries()) {
            found_item_s item;
            item.id = e.entry_id;
            item.parent_id = e.parent_id;
            // The name ends at its first zero, or at the array's end if it holds no zero, so a
            // name that fills the whole array is kept without reading past it.
            item.name = QStringView(e.name, std::find(std::begin(e.name), std::end(e.name), 0));
            item.size = e.size;
            item.date1 = e.date1;
            item.date2 = e.date2;
            item.folder = folder(e);
            item.deleted = deleted(e);
            describe(e, item);
            items.push_back(item);
        }
        return items;
    };
    session->open_error = [ntfs]() { return ntfs_open_failure(ntfs->open_result()); };
    return session;
}

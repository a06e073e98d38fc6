#pragma once

#include <QList>

#include "engines/raw_recovery.h"
#include "engines/recovery_file.h"
#include "results/models/recovery_item.h"
#include "results/models/tree_item.h"

// The file table's rows for one folder of the tree: its found files in the order the engine
// linked them (FAT: every child that is not a folder; NTFS: every file child above the
// system records), or a deep-scan extension's finds in index order, named "%08llu.%s".
// A node without data (the deep-scan root) gives no rows. `deep` is the engine the deep-scan
// nodes point into (unused for the others).
QList<recovery_item_s> folder_items(const TreeItem& node, const raw_recovery_c* deep);

// The ticked rows as the export worker takes them: flat, in table order.
export_list_s ticked_export_items(const QList<recovery_item_s>& rows);

// Every found file at or below `node`, for a recovery that keeps the tree: the found folders
// from `node` down (`node` itself included, except the volume root "/", whose files go
// straight into the target folder) and each file in its folder. Deep-scan finds go into a
// folder per extension, as the command line writes them.
export_list_s tree_export_items(const TreeItem& node, const raw_recovery_c* deep);

#pragma once

#include <QString>
#include <QStringView>
#include <cstdint>
#include <map>
#include <set>
#include <utility>

// The folders of a recovery that keeps the tree: each found folder becomes one real folder
// inside its parent's, under its safe name. An existing real folder of that name is reused
// unless another found folder took it already; anything else there (a file, a link, a folder
// claimed by another found folder) makes the found folder take a unique variant of its name.
// Folders it makes belong to the invoking user (see invoking_user.h).
class folder_layout_c {
public:
    // The folder made for found folder `id` named `name` inside `folder` (the target folder
    // or a folder this layout returned); `folder` becomes it. 0, or -1 when it cannot be made
    // (errno then tells why).
    int enter(uint64_t id, QStringView name, QString& folder);

private:
    std::map<std::pair<QString, uint64_t>, QString> made_;
    std::set<QString> claimed_;
};

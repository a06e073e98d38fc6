// The folders of a recovery that keeps the tree: one real folder per found folder, never
// through a link, never shared by two found folders, reused when the user made it before.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QString>

#include "recovery/folder_layout.h"
#include "tests/support/fixture.h"

namespace {

bool is_real_folder(const QString& path) {
    struct stat info {};
    return ::lstat(path.toUtf8().constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

TEST(FolderLayout, OneFolderPerFoundFolderUnderItsSafeName) {
    const QString root = QString::fromStdString(scratch_dir("layout"));
    folder_layout_c layout;
    struct step_s {
        uint64_t id;
        QString name;
        QString parent;  // relative to root, "" for the root
        QString made;    // relative to root
    } steps[] = {
        {7, "Docs", "", "Docs"},
        {7, "Docs", "", "Docs"},                     // the same found folder again: the same folder
        {8, "Docs", "", "Docs (2)"},                 // another found folder of the same name
        {9, "Inner", "Docs", "Docs/Inner"},          // inside the first one
        {9, "Inner", "Docs (2)", "Docs (2)/Inner"},  // the same id under another parent
        {10, "..", "", "__"},
        {11, "a/b", "", "a_b"},
        {12, "", "", "_"},
    };
    for (const step_s& s : steps) {
        QString folder = s.parent.isEmpty() ? root : root + "/" + s.parent;
        ASSERT_EQ(layout.enter(s.id, s.name, folder), 0) << s.name.toStdString();
        EXPECT_EQ(folder, root + "/" + s.made) << s.name.toStdString();
        EXPECT_TRUE(is_real_folder(folder)) << folder.toStdString();
    }
    EXPECT_EQ(QDir(root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size(), 5);
}

TEST(FolderLayout, ReusesARealFolderButNeverGoesThroughALinkOrAFile) {
    const QString root = QString::fromStdString(scratch_dir("layout-existing"));
    const QString elsewhere = QString::fromStdString(scratch_dir("layout-elsewhere"));
    ASSERT_TRUE(QDir().mkdir(root + "/Photos"));
    write_file_bytes((root + "/notes").toStdString(), {1, 2, 3});
    ASSERT_EQ(::symlink(elsewhere.toUtf8().constData(), (root + "/linked").toUtf8().constData()),
              0);

    folder_layout_c layout;
    QString folder = root;
    ASSERT_EQ(layout.enter(1, u"Photos", folder), 0);
    EXPECT_EQ(folder, root + "/Photos");  // the user's own folder is used as it is
    folder = root;
    ASSERT_EQ(layout.enter(2, u"notes", folder), 0);
    EXPECT_EQ(folder, root + "/notes (2)");
    EXPECT_EQ(read_file_bytes((root + "/notes").toStdString()), (std::vector<uint8_t>{1, 2, 3}));
    folder = root;
    ASSERT_EQ(layout.enter(3, u"linked", folder), 0);
    EXPECT_EQ(folder, root + "/linked (2)");
    EXPECT_TRUE(is_real_folder(folder));
    EXPECT_TRUE(QDir(elsewhere).isEmpty());
}

TEST(FolderLayout, AFolderThatCannotBeMadeFails) {
    const QString root = QString::fromStdString(scratch_dir("layout-missing")) + "/gone/deeper";
    folder_layout_c layout;
    QString folder = root;
    EXPECT_EQ(layout.enter(1, u"Docs", folder), -1);
    EXPECT_FALSE(QFileInfo::exists(root));
}

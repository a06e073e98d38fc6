// Names from the disk become safe file names; recovered files never overwrite each other.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QFile>
#include <QString>
#include <optional>

#include "recovery/recover_target.h"
#include "tests/support/fixture.h"
#include "tests/support/loop_device.h"

// Each case is one rule: slashes and backslashes become underscores, so ".." segments stay inside
// a single name; "." and ".." are replaced character for character; an empty name becomes "_";
// NUL, tab and DEL become "_"; the remaining cases, CJK included, pass unchanged.
TEST(SafeFileName, KeepsNamesInsideTheTargetFolder) {
    struct case_s {
        QString in;
        QString out;
    } cases[] = {
        {"photo.jpg", "photo.jpg"},
        {"a/b\\c.txt", "a_b_c.txt"},
        {"../../etc/passwd", ".._.._etc_passwd"},
        {".", "_"},
        {"..", "__"},
        {"", "_"},
        {QString::fromUtf16(u"nul\u0000inside", 10), "nul_inside"},
        {QString::fromUtf16(u"tab\there\u007f"), "tab_here_"},
        {QString::fromUtf16(u"#BC.TXT"), "#BC.TXT"},
        {QString::fromUtf16(u"\u4E2D\u6587.txt"), QString::fromUtf16(u"\u4E2D\u6587.txt")},
    };
    for (const case_s& c : cases) {
        EXPECT_EQ(safe_file_name(c.in), c.out) << c.in.toStdString();
    }
}

TEST(SafeFileName, ShortensLongNamesKeepingTheExtension) {
    // A 259-unit long name in CJK is 777 bytes of UTF-8: Linux takes at most 255.
    QString cjk = QString(255, QChar(0x6587)) + ".jpeg";
    QString safe = safe_file_name(cjk);
    EXPECT_LE(safe.toUtf8().size(), 255);
    EXPECT_TRUE(safe.endsWith(".jpeg"));
    // The limit leaves 255 - 5 = 250 bytes for the stem; at 3 UTF-8 bytes per character that is 83
    // whole characters (249 bytes), so the result is 83 + 5 units long.
    EXPECT_EQ(safe.size(), 83 + 5);  // whole characters only
    // Characters outside the basic plane are not split.
    QString emoji;
    // Each U+1F600 is a surrogate pair of two UTF-16 units and four UTF-8 bytes, so the hundred of
    // them take 400 bytes.
    for (int i = 0; i < 100; ++i) {
        emoji += QString::fromUtf16(u"\U0001F600");
    }
    QString cut = safe_file_name(emoji + ".png");
    EXPECT_LE(cut.toUtf8().size(), 255);
    // ".png" takes the last four units, so this is the unit just before it; a high surrogate there
    // would mean a pair was cut in half.
    EXPECT_FALSE(cut.at(cut.size() - 5).isHighSurrogate());
    EXPECT_TRUE(cut.endsWith(".png"));
}

// A free name comes back unchanged; each name already taken moves the count up, starting at " (2)"
// and placed before the extension.
TEST(UniqueTargetPath, NeverReturnsAnExistingName) {
    QString dir = QString::fromStdString(scratch_dir("unique"));
    EXPECT_EQ(unique_target_path(dir, "a.txt"), dir + "/a.txt");
    write_file_bytes((dir + "/a.txt").toStdString(), {1});
    EXPECT_EQ(unique_target_path(dir, "a.txt"), dir + "/a (2).txt");
    write_file_bytes((dir + "/a (2).txt").toStdString(), {2});
    EXPECT_EQ(unique_target_path(dir, "a.txt"), dir + "/a (3).txt");
    // A dangling link is taken too: writing through it would land elsewhere.
    ASSERT_EQ(::symlink("/nonexistent/target", (dir + "/link.txt").toUtf8().constData()), 0);
    EXPECT_EQ(unique_target_path(dir, "link.txt"), dir + "/link (2).txt");
    // A name without an extension gets its count at the end.
    EXPECT_EQ(unique_target_path(dir, "noext"), dir + "/noext");
    write_file_bytes((dir + "/noext").toStdString(), {3});
    EXPECT_EQ(unique_target_path(dir, "noext"), dir + "/noext (2)");
    // The variant of a name at the length limit stays within it.
    QString longest = QString(251, 'x') + ".txt";
    write_file_bytes((dir + "/" + longest).toStdString(), {4});
    // 251 + 4 = 255 bytes exactly, so adding " (2)" would pass the limit unless the stem is
    // shortened.
    QString variant = unique_target_path(dir, longest);
    // Only the name after the folder and its slash is held to 255 bytes; the folder's own length
    // does not count.
    EXPECT_LE(variant.mid(dir.size() + 1).toUtf8().size(), 255);
    EXPECT_TRUE(variant.endsWith(" (2).txt"));
}

// The target dir/out lies beside the image on the host's file system, so nothing is refused; why
// is printed only if the check fails.
TEST(CheckTargetDir, AFolderBesideAnImageIsFine) {
    std::string dir = scratch_dir("beside");
    std::string image = dir + "/disk.img";
    write_file_bytes(image, std::vector<uint8_t>(4096, 0));
    std::string why;
    EXPECT_EQ(check_target_dir(QString::fromStdString(dir + "/out"), image, 0, 4096, why), 0)
        << why;
}

TEST(CheckTargetDir, AFolderOnTheScannedImageIsRefused) {
    // Mounting needs root, so without root or mkfs.ext2 the test is skipped rather than failed.
    if (!running_as_root() || !have_program("mkfs.ext2")) {
        GTEST_SKIP() << "needs root and mkfs.ext2 to loop-mount an image";
    }
    std::string dir = scratch_dir("onimage");
    std::string image = dir + "/disk.img";
    std::string mount_point = dir + "/mnt";
    // The file system starts 1 MiB into the image, as a partition would.
    ASSERT_EQ(run_command("truncate -s 9M " + image + " && mkfs.ext2 -q -F -E offset=1048576 " +
                          image + " 8192 >/dev/null 2>&1 && mkdir " + mount_point),
              0);
    const loop_lock_c loop_lock;  // held until the umount below frees the device
    // The mount reads the file system at the same 1 MiB offset it was made at; a failing mount
    // skips the test, and loop_lock is released as it goes out of scope.
    if (run_command("mount -o loop,offset=1048576 " + image + " " + mount_point + " 2>/dev/null") !=
        0) {
        GTEST_SKIP() << "loop devices cannot be mounted here";
    }
    std::string why;
    QString target = QString::fromStdString(mount_point + "/recovered");
    // The scanned range starts 1 MiB in and is 8u << 20 = 8 MiB long, which is what the mount
    // reads, so a target on it is refused with -1 and a reason.
    EXPECT_EQ(check_target_dir(target, image, 1048576, 8u << 20, why), -1);
    EXPECT_NE(why.find("lies on the volume being scanned"), std::string::npos) << why;
    // Another part of the same image is not the scanned volume.
    why.clear();
    EXPECT_EQ(check_target_dir(target, image, 0, 1048576, why), 0) << why;
    run_command("umount " + mount_point);
}

// The mount always reads live.img, either directly or through a loop device; only the path handed
// to check_target_dir changes. A link to live.img is refused just like the file itself, while
// other.img, a byte copy, is accepted, so the check goes by the file and not by its name or its
// contents.
TEST(CheckTargetDir, AFuseMountOfTheScannedImageIsRefusedWhateverItsName) {
    if (!running_as_root() || !have_program("mkntfs") || !have_program("ntfs-3g")) {
        GTEST_SKIP() << "needs root, mkntfs and ntfs-3g to mount an image through FUSE";
    }
    const std::string dir = scratch_dir("onfuse");
    const std::string image = dir + "/live.img";
    const std::string other = dir + "/other.img";
    const std::string link = dir + "/link.img";
    const std::string mount_point = dir + "/lm";
    ASSERT_EQ(run_command("truncate -s 8M " + shell_quote(image) + " && mkntfs -F -q -f " +
                          shell_quote(image) + " >/dev/null 2>&1 && cp " + shell_quote(image) +
                          " " + shell_quote(other) + " && ln -s live.img " + shell_quote(link) +
                          " && mkdir " + shell_quote(mount_point)),
              0);
    const QString target = QString::fromStdString(mount_point + "/recovered");
    struct case_s {
        const char* what;
        bool through_loop;       // ntfs-3g reads a loop device in front of the image
        std::string scanned;     // the path the scan was given
        uint64_t start, length;  // of the scanned volume in it
        int expected;
    };
    const case_s cases[] = {
        {"the image itself", false, image, 0, 8u << 20, -1},
        {"the image by another name", false, link, 0, 8u << 20, -1},
        {"a copy of the image", false, other, 0, 8u << 20, 0},
        {"the image behind a loop device", true, image, 0, 8u << 20, -1},
        {"a copy, the image behind a loop device", true, other, 0, 8u << 20, 0},
    };
    for (const case_s& c : cases) {
        SCOPED_TRACE(c.what);
        // Declared inside the loop, so it is destroyed at the end of each case, after the umount.
        std::optional<loop_device_c> loop;
        std::string source = image;
        if (c.through_loop) {
            loop.emplace(image, loop_device_c::options_s{false, false});
            if (loop->path().empty()) {
                GTEST_SKIP() << "no loop device can be attached here";
            }
            source = loop->path();
        }
        // Each case mounts anew, and the umount at its end frees the mount point for the next
        // case.
        ASSERT_EQ(run_command("ntfs-3g " + shell_quote(source) + " " + shell_quote(mount_point)),
                  0);
        std::string why;
        EXPECT_EQ(check_target_dir(target, c.scanned, c.start, c.length, why), c.expected) << why;
        if (c.expected != 0) {
            EXPECT_NE(why.find("lies on the volume being scanned"), std::string::npos) << why;
        }
        run_command("umount " + shell_quote(mount_point));
    }
}

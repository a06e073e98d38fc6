// The program's small parts: its command line, where the help entry looks, the start-up
// worker.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTimer>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "app/command_line.h"
#include "app/help_document.h"
#include "app/init.h"
#include "app/main_window.h"
#include "app/program.h"
#include "app/single_instance.h"
#include "app/startup_ready.h"
#include "discovery/drive_item.h"
#include "discovery/volume_item.h"
#include "engines/fat/sector_access.h"
#include "platform/platform_backend.h"
#include "tests/support/box_answerer.h"
#include "tests/support/fixture.h"
#include "tests/support/qt_print.h"

namespace {

// Unpacks the gzipped demo image into the scratch folder and returns its canonical path. It uses
// EXPECT rather than ASSERT because gtest's ASSERT macros only work in functions that return void.
QString demo_copy() {
    const std::string path = scratch_dir("app-parts") + "/demo.img";
    EXPECT_EQ(run_command("gzip -dc " +
                          shell_quote(std::string(QUARNEL_SOURCE_DIR) + "/demo/demo.img.gz") +
                          " > " + shell_quote(path)),
              0);
    // The canonical form is returned because the image list stores canonical paths, and the tests
    // compare against it.
    return QDir(QString::fromStdString(path)).canonicalPath();
}

}  // namespace

TEST(command_line, images_are_added_as_quarnel_cli_adds_them) {
    clear_images();
    const QString demo = demo_copy();
    const QString other = QString::fromStdString(scratch_dir("app-parts")) + "/other.img";
    // A second, separate file, so the test can tell a true duplicate from a different image.
    QFile(demo).copy(other);
    QString message;
    EXPECT_EQ(take_command_line({}, message), command_line_ok);
    // demo is given twice but is expected only once; an empty argument list is also accepted as
    // ok.
    EXPECT_EQ(take_command_line({"--image", demo, "--image", other, "--image", demo}, message),
              command_line_ok);
    ASSERT_EQ(image_paths().size(), 2u);  // once each, in the order given
    EXPECT_EQ(QString::fromStdString(image_paths()[0]), demo);
    // other is canonicalised here, while demo already came back canonical from demo_copy.
    EXPECT_EQ(QString::fromStdString(image_paths()[1]), QDir(other).canonicalPath());
    clear_images();

    // A file manager passes the files opened with the program bare (the menu entry's %F);
    // they are images like those after --image, and may be mixed with them.
    const QString dashed = QString::fromStdString(scratch_dir("app-parts")) + "/-dashed.img";
    QFile(demo).copy(dashed);
    struct case_s {
        QStringList arguments;
        QStringList added;
    };
    const case_s cases[] = {
        {{demo}, {demo}},
        {{other, demo}, {other, demo}},
        {{demo, "--image", other, demo}, {demo, other}},
        {{"--", dashed}, {dashed}},
        {{"--image", demo, "--", "--image"}, {}},  // after "--" even "--image" is a file
    };
    for (const case_s& c : cases) {
        clear_images();
        QString said;
        // A case with an empty added list expects the whole line to be refused as a bad image. In
        // the last case "--image" after "--" is a file that does not exist.
        const int expected = c.added.isEmpty() ? command_line_bad_image : command_line_ok;
        EXPECT_EQ(take_command_line(c.arguments, said), expected)
            << c.arguments.join(' ').toStdString() << ": " << said.toStdString();
        QStringList added;
        for (const std::string& path : image_paths()) {
            added << QString::fromStdString(path);
        }
        // On a refusal only the status is checked, not the partial list.
        if (expected == command_line_ok) {
            QStringList canonical;
            for (const QString& path : c.added) {
                canonical << QDir(path).canonicalPath();
            }
            EXPECT_EQ(added, canonical) << c.arguments.join(' ').toStdString();
        }
    }
    clear_images();
}

TEST(command_line, wrong_arguments_are_refused_with_a_reason) {
    clear_images();
    struct case_s {
        QStringList arguments;
        int status;
        const char* says;
    };
    // An existing folder, to test refusing a path that is there but is no regular file.
    const QString folder = QString::fromStdString(scratch_dir("app-parts"));
    // Three outcomes: an unreadable image, a usage error for an unknown or incomplete option, and
    // help. Help is chosen even when it follows --image or a bare file name.
    const case_s cases[] = {
        {{"--image", "/no/such/disk.img"},
         command_line_bad_image,
         "cannot read the image '/no/such/disk.img' (no such file)"},
        {{"--image", folder}, command_line_bad_image, "(not a regular file)"},
        {{"--image", ""}, command_line_bad_image, "cannot read the image ''"},
        {{"--image"}, command_line_usage, "unexpected argument '--image'"},
        {{"/no/such/disk.img"}, command_line_bad_image, "'/no/such/disk.img' (no such file)"},
        {{"no-such.img"}, command_line_bad_image, "'no-such.img' (no such file)"},
        {{folder}, command_line_bad_image, "(not a regular file)"},
        {{"--", "-x"}, command_line_bad_image, "'-x' (no such file)"},
        {{"-x"}, command_line_usage, "unexpected argument '-x'"},
        {{"--images"}, command_line_usage, "Usage: quarnel [--image FILE]... [FILE]..."},
        {{"--image", "x", "--help"}, command_line_help, "Usage: quarnel"},
        {{"disk.img", "-h"}, command_line_help, "Usage: quarnel"},
        {{"-h"}, command_line_help, "administrator rights"},
    };
    for (const case_s& c : cases) {
        QString message;
        QString refused;
        // The third argument receives the path that was refused, if any.
        EXPECT_EQ(take_command_line(c.arguments, message, &refused), c.status)
            << c.arguments.join(' ').toStdString();
        EXPECT_TRUE(message.contains(c.says)) << message.toStdString();
        // A bad-image message always quotes the refused path, and for every other status the
        // refused path stays empty.
        if (c.status == command_line_bad_image) {
            EXPECT_TRUE(message.contains("'" + refused + "'")) << message.toStdString();
        } else {
            EXPECT_TRUE(refused.isEmpty()) << message.toStdString();
        }
    }
    // None of these command lines left an image in the list, not even ones that named an existing
    // folder.
    EXPECT_TRUE(image_paths().empty());
    EXPECT_TRUE(asks_for_help({"--image", "a", "--help"}));
    EXPECT_FALSE(asks_for_help({"--image", "a"}));
    // After "--", "--help" is a file name, so no help is requested.
    EXPECT_FALSE(asks_for_help({"--", "--help"}));  // a file of that name

    // With no terminal to read, the refused image is also named in a box.
    box_answerer_c answerer;
    show_refused_image("/no/such/disk.img");
    // Exactly one box is shown, and its text ends with a blank line followed by the path.
    ASSERT_EQ(answerer.boxes.size(), 1);
    EXPECT_EQ(answerer.boxes[0].key, "image_warning");
    EXPECT_TRUE(answerer.boxes[0].text.endsWith("\n\n/no/such/disk.img"))
        << answerer.boxes[0].text.toStdString();
}

// The manual beats the readme wherever it lies: it is found in the third folder even though the
// second holds a README.md. An empty list, or folders holding neither file, give an empty string.
TEST(help_document, the_manual_wins_over_the_readme_in_any_folder) {
    const QString root = QString::fromStdString(scratch_dir("help"));
    const QString empty = root + "/empty", readme = root + "/readme", manual = root + "/manual";
    for (const QString& folder : {empty, readme, manual}) {
        QDir().mkpath(folder);
    }
    // Opening a QFile for writing creates an empty file, which is closed again when the temporary
    // goes away.
    QFile(readme + "/README.md").open(QIODevice::WriteOnly);
    QFile(manual + "/manual.html").open(QIODevice::WriteOnly);
    // This folder is given the document's name, to check that only a regular file counts.
    QDir().mkpath(empty + "/manual.html");  // a folder of that name is no document
    EXPECT_EQ(help_document({empty, readme, manual}), manual + "/manual.html");
    EXPECT_EQ(help_document({empty, readme}), readme + "/README.md");
    EXPECT_EQ(help_document({empty}), QString());
    EXPECT_EQ(help_document({}), QString());
    // There are three built-in places to look.
    EXPECT_EQ(help_folders().size(), 3);
}

TEST(single_instance, the_lock_lies_in_the_runtime_folder) {
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    const std::string runtime = scratch_dir("runtime");
    // Made private (0700), like a real runtime folder, before it is used as one.
    chmod(runtime.c_str(), 0700);
    qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(runtime));
    EXPECT_EQ(instance_lock_folder(), QString::fromStdString(runtime));
    {
        single_instance_c first;
        ASSERT_TRUE(first.acquire());
        EXPECT_EQ(first.lock_path(), QString::fromStdString(runtime) + "/Quarnel");
        EXPECT_TRUE(QFile::exists(first.lock_path()));
    }
    EXPECT_FALSE(QFile::exists(QString::fromStdString(runtime) + "/Quarnel"));
    // pkexec clears the environment: the toolkit's own fallback still gives a folder.
    qunsetenv("XDG_RUNTIME_DIR");
    // Even with the variable unset, a folder is still found.
    EXPECT_FALSE(instance_lock_folder().isEmpty());
    // The caller's variable is put back so later tests see the same environment.
    qputenv("XDG_RUNTIME_DIR", saved);
}

// Runs the start-up worker on its own thread against one added image. It then checks that both
// global lists were filled and that startup_ready was set to 1 once they were.
TEST(init_worker, builds_both_lists_and_the_drive_table_then_says_so) {
    clear_images();
    const QString demo = demo_copy();
    ASSERT_EQ(add_image(demo.toStdString()), 0);
    startup_ready = 0;
    init_c init;
    QSignalSpy finished(&init, &init_c::init_finished);
    init.start(QThread::InheritPriority);
    // The spy waits up to 60 s while running an event loop; init.wait then joins the thread.
    ASSERT_TRUE(finished.wait(60000));
    EXPECT_TRUE(init.wait(60000));
    EXPECT_EQ(startup_ready, 1);
    QStringList volumes;
    for (const volume_item_s& v : volume_list) {
        volumes << v.volume_path;
    }
    // The image's two partitions appear as the path followed by @1 and @2.
    EXPECT_TRUE(volumes.contains(demo + "@1"));
    EXPECT_TRUE(volumes.contains(demo + "@2"));
    // The first volume entry has no device name; row 0 of the volume list is its header row.
    EXPECT_TRUE(volume_list.first().device_name.isEmpty());
    EXPECT_EQ(drive_list.last().name, demo);
    // The sector layer counts every drive entry except the first (header) entry: four entries give
    // three drives.
    EXPECT_EQ(sector_drive_count(), static_cast<uint32_t>(drive_list.size() - 1));
    clear_images();
    startup_ready = 0;
}

namespace {

// A machine whose disk listing takes as long as the test wants: the start-up worker is
// still running while the window closes.
class held_backend_c : public platform_backend_c {
public:
    // Blocks the calling thread inside the disk listing until release(). entered_ lets the test
    // know the worker is there.
    int disk_paths(std::vector<std::string>& out) override {
        std::unique_lock lock(mutex_);
        entered_ = true;
        changed_.notify_all();
        // The predicate form handles spurious wakeups and a release() that comes before this wait
        // starts.
        changed_.wait(lock, [this] { return released_; });
        out.clear();
        return 0;
    }
    // The remaining calls give nothing back, so start-up finds no disks or volumes once it is
    // released.
    int query_disk(const std::string&, disk_probe_s&) override { return -1; }
    std::vector<volume_probe_s> volumes_of(const disk_probe_s&, int32_t) override { return {}; }
    std::unique_ptr<block_source_c> open_read(const std::string&) override { return nullptr; }

    void wait_entered() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return entered_; });
    }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool entered_ = false;
    bool released_ = false;
};

}  // namespace

// Checks that run_main_window does not return while the start-up worker is still inside the disk
// listing, even after its window has been closed.
TEST(program, closing_before_the_lists_are_ready_waits_for_the_worker) {
    auto backend = std::make_unique<held_backend_c>();
    held_backend_c* held = backend.get();
    set_platform(std::move(backend));
    startup_ready = 0;
    std::atomic<bool> window_closed{false};
    std::atomic<bool> returned{false};
    std::atomic<bool> returned_before_release{false};
    // Once the worker is inside the listing, close the window; release the worker only after
    // that, and note whether the program had already ended.
    QTimer::singleShot(0, [&] {
        // This blocks the GUI thread until the worker reaches disk_paths, which only the worker
        // thread can do.
        held->wait_entered();
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* window = qobject_cast<main_window_c*>(widget)) {
                window->close();
            }
        }
        window_closed = true;
    });
    // The releaser only lets the worker go after the window has closed, and first records whether
    // run_main_window had already returned.
    std::thread releaser([&] {
        while (!window_closed) {
            std::this_thread::yield();
        }
        // returned becomes true only after run_main_window comes back, so true here means it ended
        // without waiting for the worker.
        returned_before_release = returned.load();
        held->release();
    });
    run_main_window();
    returned = true;
    releaser.join();
    EXPECT_TRUE(window_closed);
    EXPECT_FALSE(returned_before_release);
    EXPECT_EQ(startup_ready, 1) << "the worker ran to its end before the program went on";
    // The process-wide backend is cleared so later tests do not use the held one.
    set_platform(nullptr);
    startup_ready = 0;
}

// Files recovered by a program started through pkexec or sudo belong to the user who started
// it: who that is, what is handed over (only what we made, never through a link), and the
// folders a recovery makes.
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QString>
#include <cstdlib>
#include <optional>
#include <string>

#include "recovery/folder_layout.h"
#include "recovery/invoking_user.h"
#include "tests/support/fixture.h"

namespace {

constexpr uid_t some_user = 4321;
constexpr gid_t some_group = 8765;
// A group of (gid_t)-1 is what chown takes as "leave the group unchanged".
constexpr gid_t keep_group = static_cast<gid_t>(-1);

// Owner pair with a defaulted ==, so EXPECT_EQ can compare it and print a mismatch.
struct owner_s {
    uid_t uid = 0;
    gid_t gid = 0;
    bool operator==(const owner_s&) const = default;
};

// lstat gives a link's own owner, not its target's. A missing path gives nullopt, which never
// equals an owner.
std::optional<owner_s> owner_of(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    return owner_s{info.st_uid, info.st_gid};
}

// Sets one environment variable for a test and puts the old value back.
class env_var_c {
public:
    // The old value is copied into a string before setenv, since a later setenv may overwrite what
    // getenv returned.
    env_var_c(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            old_ = old;
        }
        put(name, value);
    }
    // Puts the old value back, or removes the variable if it was not set before.
    ~env_var_c() { put(name_, old_ ? old_->c_str() : nullptr); }
    // Copying is deleted so the old value is restored once, by the one object that saved it.
    env_var_c(const env_var_c&) = delete;
    env_var_c& operator=(const env_var_c&) = delete;

private:
    static void put(const char* name, const char* value) {
        if (value) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    // Only the pointer is kept, so the name must outlive the object; the tests pass literals.
    const char* name_;
    std::optional<std::string> old_;
};

// The user's primary group from the password database, or keep_group when the user has no entry.
gid_t primary_group_of(uid_t uid) {
    const passwd* entry = getpwuid(uid);
    return entry ? entry->pw_gid : keep_group;
}

}  // namespace

// Rules the cases pin down: nothing unless the effective uid is 0. PKEXEC_UID wins over SUDO_UID,
// and pkexec's group is the user's primary group. Ids must be plain decimal digits; 0, (uid_t)-1 =
// 4294967295 and values over 32 bits are rejected. A bad SUDO_GID falls back to the primary group
// rather than rejecting the user.
TEST(InvokingUser, ComesFromPkexecOrSudoOnlyWhenRunningAsRoot) {
    const uid_t nobody = 65534;  // present on every Debian system, with its own group
    struct case_s {
        const char* what;
        uid_t effective;
        const char* pkexec_uid;
        const char* sudo_uid;
        const char* sudo_gid;
        std::optional<uid_t> uid;
        gid_t gid;
    } cases[] = {
        {"neither", 0, nullptr, nullptr, nullptr, std::nullopt, 0},
        {"sudo", 0, nullptr, "4321", "8765", some_user, some_group},
        {"sudo without a group", 0, nullptr, "65534", nullptr, nobody, primary_group_of(nobody)},
        {"pkexec takes the primary group", 0, "65534", nullptr, nullptr, nobody,
         primary_group_of(nobody)},
        {"pkexec before sudo", 0, "65534", "4321", "8765", nobody, primary_group_of(nobody)},
        {"pkexec of a user without an entry keeps the group", 0, "4321", nullptr, nullptr,
         some_user, keep_group},
        {"not root: the files are already the user's", 1000, "4321", "4321", "8765", std::nullopt,
         0},
        {"root itself", 0, "0", nullptr, nullptr, std::nullopt, 0},
        {"sudo by root", 0, nullptr, "0", "0", std::nullopt, 0},
        {"empty", 0, "", nullptr, nullptr, std::nullopt, 0},
        {"not a number", 0, nullptr, "12a", "8765", std::nullopt, 0},
        {"signed", 0, nullptr, "-1", "8765", std::nullopt, 0},
        {"space", 0, " 12", nullptr, nullptr, std::nullopt, 0},
        {"the no-change id", 0, nullptr, "4294967295", nullptr, std::nullopt, 0},
        {"too large", 0, nullptr, "99999999999", nullptr, std::nullopt, 0},
        {"a bad group is not used", 0, nullptr, "4321", "x", some_user,
         primary_group_of(some_user)},
    };
    for (const case_s& c : cases) {
        // Labels a failure with the case that caused it.
        SCOPED_TRACE(c.what);
        const std::optional<invoking_user_s> user =
            invoking_user_from(c.effective, c.pkexec_uid, c.sudo_uid, c.sudo_gid);
        // A user must come back exactly when one is expected.
        ASSERT_EQ(user.has_value(), c.uid.has_value());
        if (user) {
            EXPECT_EQ(user->uid, *c.uid);
            EXPECT_EQ(user->gid, c.gid);
        }
    }
}

// Everything written here is made by root, so it starts owned by 0:0, the owner the unchanged
// cases expect.
TEST(InvokingUser, HandsOverOnlyWhatThisProcessMade) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "changing owners needs root";
    }
    const std::string dir = scratch_dir("hand-over");
    const invoking_user_s user{some_user, some_group};
    const owner_s handed{some_user, some_group};

    write_file_bytes(dir + "/file", {1, 2, 3});
    ASSERT_EQ(hand_to_user(QString::fromStdString(dir + "/file"), user), 0);
    EXPECT_EQ(owner_of(dir + "/file"), handed);

    ASSERT_EQ(::mkdir((dir + "/folder").c_str(), 0755), 0);
    ASSERT_EQ(hand_to_user(QString::fromStdString(dir + "/folder"), user), 0);
    EXPECT_EQ(owner_of(dir + "/folder"), handed);

    // A link is never followed: neither it nor what it points at changes.
    write_file_bytes(dir + "/system file", {4});
    ASSERT_EQ(::symlink((dir + "/system file").c_str(), (dir + "/link").c_str()), 0);
    // The call still returns 0: declining a link is not a failure.
    EXPECT_EQ(hand_to_user(QString::fromStdString(dir + "/link"), user), 0);
    EXPECT_EQ(owner_of(dir + "/system file"), (owner_s{0, 0}));
    EXPECT_EQ(owner_of(dir + "/link"), (owner_s{0, 0}));

    // A second name of a file made elsewhere is not ours to give away.
    ASSERT_EQ(::link((dir + "/system file").c_str(), (dir + "/hard link").c_str()), 0);
    // The path now has a second name; the file keeps its owner and the call succeeds.
    EXPECT_EQ(hand_to_user(QString::fromStdString(dir + "/hard link"), user), 0);
    EXPECT_EQ(owner_of(dir + "/system file"), (owner_s{0, 0}));

    // Someone else's file stays theirs.
    write_file_bytes(dir + "/theirs", {5});
    // Owner 777 stands for someone other than this process.
    ASSERT_EQ(::chown((dir + "/theirs").c_str(), 777, 777), 0);
    EXPECT_EQ(hand_to_user(QString::fromStdString(dir + "/theirs"), user), 0);
    EXPECT_EQ(owner_of(dir + "/theirs"), (owner_s{777, 777}));

    // Nothing written, nothing to hand.
    EXPECT_EQ(hand_to_user(QString::fromStdString(dir + "/missing"), user), 0);
    // A group of -1 keeps the file's group.
    write_file_bytes(dir + "/kept group", {6});
    // Only the uid changes; the group stays 0.
    ASSERT_EQ(hand_to_user(QString::fromStdString(dir + "/kept group"), {some_user, keep_group}),
              0);
    EXPECT_EQ(owner_of(dir + "/kept group"), (owner_s{some_user, 0}));
}

TEST(InvokingUser, RecoveryFoldersMadeUnderSudoAreTheUsers) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "changing owners needs root";
    }
    // PKEXEC_UID is removed, since it would win over the sudo variables.
    const env_var_c pkexec("PKEXEC_UID", nullptr);
    const env_var_c sudo_uid("SUDO_UID", "4321");
    const env_var_c sudo_gid("SUDO_GID", "8765");
    const owner_s handed{some_user, some_group};
    const std::string root = scratch_dir("made-folders");

    ASSERT_TRUE(make_recovery_folder(QString::fromStdString(root + "/a/b/c")));
    // Only folders the call creates are handed over; the existing root keeps 0:0.
    EXPECT_EQ(owner_of(root), (owner_s{0, 0})) << "a folder that was there stays as it was";
    for (const char* made : {"/a", "/a/b", "/a/b/c"}) {
        EXPECT_EQ(owner_of(root + made), handed) << made;
    }
    // Again: nothing new is made, nothing changes.
    ASSERT_TRUE(make_recovery_folder(QString::fromStdString(root + "/a/b/c")));
    // A file in the way is no folder.
    write_file_bytes(root + "/file", {1});
    // A file where a folder must go is a failure, not a folder to reuse.
    EXPECT_FALSE(make_recovery_folder(QString::fromStdString(root + "/file/x")));

    // The folders of a recovery that keeps the tree.
    folder_layout_c layout;
    QString folder = QString::fromStdString(root + "/a");
    // The folder layout hands the folder it makes to the sudo user as well.
    ASSERT_EQ(layout.enter(1, u"Docs", folder), 0);
    EXPECT_EQ(owner_of(folder.toStdString()), handed);
    // A folder the user made before is reused as it is.
    ASSERT_EQ(::mkdir((root + "/mine").c_str(), 0755), 0);
    // Owner 777 marks the folder as made by someone else before the recovery.
    ASSERT_EQ(::chown((root + "/mine").c_str(), 777, 777), 0);
    QString reused = QString::fromStdString(root);
    ASSERT_EQ(layout.enter(2, u"mine", reused), 0);
    EXPECT_EQ(reused.toStdString(), root + "/mine");
    // Reuse leaves that folder's owner alone.
    EXPECT_EQ(owner_of(root + "/mine"), (owner_s{777, 777}));
}

TEST(InvokingUser, WithoutPkexecOrSudoNothingChanges) {
    // With neither variable set there is no invoking user, so made folders and files keep the
    // running process's owner.
    const env_var_c pkexec("PKEXEC_UID", nullptr);
    const env_var_c sudo_uid("SUDO_UID", nullptr);
    const std::string root = scratch_dir("plain-run");
    const std::optional<owner_s> before = owner_of(root);
    ASSERT_TRUE(make_recovery_folder(QString::fromStdString(root + "/x/y")));
    EXPECT_EQ(owner_of(root + "/x/y"), before);
    write_file_bytes(root + "/x/y/f", {1});
    // Handing over with no invoking user still returns 0.
    EXPECT_EQ(hand_to_invoking_user(QString::fromStdString(root + "/x/y/f")), 0);
    EXPECT_EQ(owner_of(root + "/x/y/f"), before);
}

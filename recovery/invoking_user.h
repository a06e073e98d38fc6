#pragma once

#include <sys/types.h>

#include <QString>
#include <optional>

// The user who started this program as root through pkexec or sudo. Raw disks need root, but
// the files recovered from them are that user's: they go to the user's folders and must be
// theirs to open, move and delete.
struct invoking_user_s {
    uid_t uid = 0;
    gid_t gid = static_cast<gid_t>(-1);  // -1: keep the group the file was made with
};

// The invoking user named by the environment: PKEXEC_UID (pkexec; the group is that user's
// primary group), else SUDO_UID with SUDO_GID (sudo). Nothing when this process is not root,
// when neither is set, when a value is not a plain number, or when it names root itself.
std::optional<invoking_user_s> invoking_user();
// The same rule over given values (null: unset), for the tests.
std::optional<invoking_user_s> invoking_user_from(uid_t effective_uid, const char* pkexec_uid,
                                                  const char* sudo_uid, const char* sudo_gid);

// Gives `path`, a file or folder this program has just made, to `user`. Only what is owned by
// this process's user is changed: a link is never followed, and a file with a second hard
// link, or anything other than a plain file or folder, is left alone. 0 when handed over or
// when there is nothing to hand (the path does not exist, or belongs to someone else); -1 when
// the owner could not be changed.
int hand_to_user(const QString& path, const invoking_user_s& user);
// hand_to_user with the invoking user; 0 without doing anything when there is none.
int hand_to_invoking_user(const QString& path);

// Makes the folder `dir` and any missing folders above it (as QDir::mkpath), and hands each
// folder it made to the invoking user. true when `dir` is a folder afterwards.
bool make_recovery_folder(const QString& dir);

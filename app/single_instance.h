#pragma once

#include <QLockFile>
#include <QString>
#include <memory>

// The one-instance rule: a lock file named "Quarnel" in the user's runtime folder, held for
// the life of the process. A lock left by a run that crashed is taken over.
class single_instance_c {
public:
    // True when this process is now the only instance (or when no lock can be had at all:
    // then the program runs as if it were alone). False when another instance holds it.
    bool acquire();
    // The lock file's path; empty when no folder for it could be had.
    QString lock_path() const { return path_; }

private:
    QString path_;
    std::unique_ptr<QLockFile> lock_;
};

// Where the lock lives: the runtime folder (XDG_RUNTIME_DIR, which pkexec clears, so the
// toolkit's own fallback applies), else a folder of this user's own under the temporary
// folder. Empty when neither can be had safely.
QString instance_lock_folder();

#pragma once

#include <QThread>

// The start-up worker: builds the volume list, the disk list and the FAT reader's drive
// table away from the UI thread, sets startup_ready and says so with init_finished().
// Runs once per process.
class init_c : public QThread {
    Q_OBJECT
public:
    using QThread::QThread;

signals:
    void init_finished();

protected:
    void run() override;
};

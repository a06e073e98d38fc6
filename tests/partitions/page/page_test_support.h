#pragma once

#include <QMessageBox>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <atomic>
#include <deque>
#include <memory>
#include <string>

#include "platform/linux_backend.h"

// Answers the modal message boxes the code under test raises, in order, and keeps their
// language keys and texts. A box with no answer left is closed with No (or its only button)
// and counted.
class box_answerer_c : public QObject {
public:
    explicit box_answerer_c(std::deque<QMessageBox::StandardButton> answers);
    QList<QByteArray> keys;
    QStringList texts;
    int unexpected = 0;

private:
    void poll();
    std::deque<QMessageBox::StandardButton> answers_;
    QTimer timer_;
};

// The real disks and images, except that every read of one chosen path waits up to 50 ms
// until the test lets it run at full speed: a slow disk, so that a search of it is still
// running when the test acts on it.
class slow_disk_backend_c : public platform_backend_c {
public:
    slow_disk_backend_c(std::string slow_path, std::shared_ptr<std::atomic<bool>> full_speed)
        : slow_path_(std::move(slow_path)), full_speed_(std::move(full_speed)) {}
    int disk_paths(std::vector<std::string>& out) override { return real_.disk_paths(out); }
    int query_disk(const std::string& path, disk_probe_s& out) override {
        return real_.query_disk(path, out);
    }
    std::vector<volume_probe_s> volumes_of(const disk_probe_s& disk, int32_t disk_number) override {
        return real_.volumes_of(disk, disk_number);
    }
    std::unique_ptr<block_source_c> open_read(const std::string& path) override;

private:
    linux_backend_c real_;
    std::string slow_path_;
    std::shared_ptr<std::atomic<bool>> full_speed_;
};

// Installs a slow disk for the life of the object, then the real backend again.
class slow_disk_c {
public:
    explicit slow_disk_c(const std::string& path);
    ~slow_disk_c();
    void full_speed() { full_speed_->store(true); }

private:
    std::shared_ptr<std::atomic<bool>> full_speed_;
};

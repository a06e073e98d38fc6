/*
 * Test helpers that answer modal message boxes and slow down reads of one disk. box_answerer_c
 * polls every 10 ms for the active modal QMessageBox. It records the box's language_key property
 * and text, then clicks the next queued answer, so answers can be queued before the click that
 * raises the boxes. slow_disk_c installs a slow_disk_backend_c for its lifetime. That backend
 * wraps only the chosen path's reads in slow_source_c, which holds each read until the shared
 * full_speed flag is set or about 50 ms pass.
 */
#include "tests/partitions/page/page_test_support.h"

#include <QAbstractButton>
#include <QApplication>
#include <chrono>
#include <thread>

box_answerer_c::box_answerer_c(std::deque<QMessageBox::StandardButton> answers)
    : answers_(std::move(answers)) {
    connect(&timer_, &QTimer::timeout, this, &box_answerer_c::poll);
    timer_.start(10);  // keeps firing inside the box's own event loop
}

void box_answerer_c::poll() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    // No modal box yet, or one that is already closing: nothing is recorded, and the timer tries
    // again 10 ms later.
    if (box == nullptr || !box->isVisible()) {
        return;
    }
    keys << box->property("language_key").toByteArray();
    texts << box->text();
    QMessageBox::StandardButton answer = QMessageBox::No;
    if (!answers_.empty()) {
        answer = answers_.front();
        answers_.pop_front();
    } else {
        ++unexpected;
    }
    // If the box lacks the queued button, its first button is clicked instead, and a box with no
    // buttons is rejected. This way an unexpected box never leaves the test stuck in its event
    // loop.
    QAbstractButton* button = box->button(answer);
    if (button == nullptr) {
        button = box->buttons().value(0);
    }
    if (button != nullptr) {
        button->click();
    } else {
        box->reject();
    }
}

namespace {

class slow_source_c : public block_source_c {
public:
    slow_source_c(std::unique_ptr<block_source_c> inner,
                  std::shared_ptr<std::atomic<bool>> full_speed)
        : inner_(std::move(inner)), full_speed_(std::move(full_speed)) {}
    int64_t read_at(uint64_t offset, void* buffer, size_t len) override {
        // At most 50 one-millisecond sleeps per read, so a test that never calls full_speed still
        // ends, only slowly.
        for (int waited = 0; waited < 50 && !full_speed_->load(); ++waited) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return inner_->read_at(offset, buffer, len);
    }
    uint64_t size() const override { return inner_->size(); }

private:
    std::unique_ptr<block_source_c> inner_;
    std::shared_ptr<std::atomic<bool>> full_speed_;
};

}  // namespace

std::unique_ptr<block_source_c> slow_disk_backend_c::open_read(const std::string& path) {
    std::unique_ptr<block_source_c> source = real_.open_read(path);
    if (source && path == slow_path_) {
        return std::make_unique<slow_source_c>(std::move(source), full_speed_);
    }
    return source;
}

slow_disk_c::slow_disk_c(const std::string& path)
    : full_speed_(std::make_shared<std::atomic<bool>>(false)) {
    set_platform(std::make_unique<slow_disk_backend_c>(path, full_speed_));
}

slow_disk_c::~slow_disk_c() {
    set_platform(nullptr);
}

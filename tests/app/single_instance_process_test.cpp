// The one-instance rule with real processes of the program: a second start ends at once
// with -1 and shows nothing; the lock of a run that was killed is taken over.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>

#include "tests/support/fixture.h"

namespace {

class single_instance_process : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = QString::fromStdString(scratch_dir("single-instance"));
        runtime_ = dir_ + "/runtime";
        QDir().mkpath(runtime_);
        chmod(QFile::encodeName(runtime_).constData(), 0700);
        environment_ = QProcessEnvironment::systemEnvironment();
        environment_.insert("XDG_RUNTIME_DIR", runtime_);
        environment_.insert("XDG_CONFIG_HOME", dir_ + "/config");
        environment_.insert("QT_QPA_PLATFORM", "offscreen");
    }

    std::unique_ptr<QProcess> start() {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(environment_);
        process->setWorkingDirectory(dir_);
        process->start(QUARNEL_PROGRAM, {});
        EXPECT_TRUE(process->waitForStarted(60000));
        return process;
    }

    // The process id written in the lock file, 0 while there is none.
    qint64 lock_holder() const {
        QFile lock(runtime_ + "/Quarnel");
        if (!lock.open(QIODevice::ReadOnly)) {
            return 0;
        }
        return lock.readLine().trimmed().toLongLong();
    }

    // Waits until `process` holds the lock (bounded only so a broken program cannot hang).
    bool holds_lock(QProcess& process) const {
        QDeadlineTimer deadline(120000);
        while (!deadline.hasExpired() && process.state() == QProcess::Running) {
            if (lock_holder() == process.processId()) {
                return true;
            }
            QThread::msleep(20);
        }
        return false;
    }

    void expect_refused() {
        std::unique_ptr<QProcess> second = start();
        ASSERT_TRUE(second->waitForFinished(120000));
        EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(second->exitCode(), 255);  // -1
        EXPECT_EQ(second->readAllStandardOutput(), QByteArray());
        EXPECT_EQ(second->readAllStandardError(), QByteArray());
    }

    QString dir_, runtime_;
    QProcessEnvironment environment_;
};

}  // namespace

TEST_F(single_instance_process, a_second_start_ends_with_minus_one_and_a_stale_lock_is_taken) {
    std::unique_ptr<QProcess> first = start();
    ASSERT_TRUE(holds_lock(*first));
    expect_refused();
    EXPECT_EQ(first->state(), QProcess::Running);

    first->kill();  // a crash leaves its lock behind
    ASSERT_TRUE(first->waitForFinished(60000));
    ASSERT_TRUE(QFile::exists(runtime_ + "/Quarnel"));

    std::unique_ptr<QProcess> after_crash = start();
    ASSERT_TRUE(holds_lock(*after_crash));
    expect_refused();
    after_crash->terminate();
    EXPECT_TRUE(after_crash->waitForFinished(60000));
}

#pragma once

#include <QFile>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// A named pipe for tests of code that must refuse it without opening it. Opening a pipe to read
// waits until a writer comes; should the code under test do so, the guard comes as that writer
// once its patience is over, so the test goes on and fails instead of hanging.
class GuardedFifo {
  public:
    explicit GuardedFifo(const QString& path,
                         std::chrono::milliseconds patience = std::chrono::seconds(5))
        : path_(QFile::encodeName(path)) {
        created_ = ::mkfifo(path_.constData(), 0600) == 0;
        if (created_) {
            guard_ = std::thread([this, patience] { watch(patience); });
        }
    }
    ~GuardedFifo() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        wake_.notify_all();
        if (guard_.joinable()) {
            guard_.join();
        }
    }
    GuardedFifo(const GuardedFifo&) = delete;
    GuardedFifo& operator=(const GuardedFifo&) = delete;

    bool created() const { return created_; }
    // True when a reader waited on the pipe and the guard had to let it go.
    bool rescued() const { return rescued_; }

  private:
    void watch(std::chrono::milliseconds patience) {
        std::unique_lock lock(mutex_);
        if (wake_.wait_for(lock, patience, [this] { return done_; })) {
            return;
        }
        // Past its patience: open the pipe as a writer whenever a reader waits on it (without
        // a reader a non-blocking open fails at once), until the test is over.
        while (!done_) {
            const int fd = ::open(path_.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                rescued_ = true;
                ::close(fd);
            }
            wake_.wait_for(lock, std::chrono::milliseconds(50), [this] { return done_; });
        }
    }

    QByteArray path_;
    bool created_ = false;
    std::atomic<bool> rescued_{false};
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    std::thread guard_;
};

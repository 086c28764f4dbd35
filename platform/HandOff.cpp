#include "platform/HandOff.h"

#include <QPromise>
#include <QRunnable>

#include <mutex>

namespace platform {

#ifdef TESSMAR_HAND_OFF_CHECKED

namespace {

std::mutex& handOffs() {
    static std::mutex mutex;
    return mutex;
}

// Before Qt delivers any event, on the thread it is delivered on: a queued call or a queued
// signal comes as one.
bool beforeEvent(void**) {
    HandOff::received();
    return false;  // the event is delivered as usual
}

// Before main, while there is one thread only.
[[maybe_unused]] const bool registered =
    QInternal::registerCallback(QInternal::EventNotifyCallback, beforeEvent);

}  // namespace

HandOff::HandOff() {
    handOffs().lock();
}

HandOff::~HandOff() {
    handOffs().unlock();
}

void HandOff::received() {
    const std::lock_guard lock(handOffs());
}

#endif

namespace {

// The task takes what it was handed before it touches anything, its own members included.
class PoolTask : public QRunnable {
  public:
    explicit PoolTask(std::function<void()> task) : task_(std::move(task)) { promise_.start(); }

    QFuture<void> future() { return promise_.future(); }

    void run() override {
        HandOff::received();
        task_();
        promise_.finish();
    }

  private:
    std::function<void()> task_;
    QPromise<void> promise_;
};

}  // namespace

QFuture<void> startInPool(std::function<void()> task, QThreadPool* pool) {
    auto* runnable = new PoolTask(std::move(task));
    QFuture<void> future = runnable->future();
    const HandOff handOff;
    (pool ? pool : QThreadPool::globalInstance())->start(runnable);
    return future;
}

}  // namespace platform

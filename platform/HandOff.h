#pragma once

#include <QFuture>
#include <QMetaObject>
#include <QObject>
#include <QThreadPool>

#include <functional>
#include <future>
#include <utility>

// What one thread hands another: a call queued to an object on the other thread (postTo, runOn),
// a signal emitted for a receiver there (under a HandOff), a task of the thread pool
// (startInPool).
//
// Qt orders each such hand-off under locks of its own (the posted-event queue's mutex, the
// thread pool's), which wait on futexes. ThreadSanitizer sees neither them nor, with a Qt built
// without it, anything else in Qt, and so takes whatever was handed over for a race. In a
// ThreadSanitizer build the program's hand-offs also pass a lock of the program's own, which it
// does see: the sender holds it while Qt queues what is handed over, and the receiver takes it
// before every event Qt delivers (or, for a task, as the task begins). Elsewhere it compiles to
// nothing.
#if defined(__SANITIZE_THREAD__)
#define TESSMAR_HAND_OFF_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TESSMAR_HAND_OFF_CHECKED 1
#endif
#endif

namespace platform {

// Held by the sending thread around the queueing: a queued call, a Q_EMIT whose receivers are
// all on other threads, the start of a task. Nothing may wait for another thread while it is
// held.
class HandOff {
  public:
#ifdef TESSMAR_HAND_OFF_CHECKED
    HandOff();
    ~HandOff();
    // The receiving side where no event of Qt's delivers the hand-off (a task of a thread pool,
    // what is left behind by a thread that ended): everything handed off before is seen after.
    static void received();
#else
    // Not defaulted: a HandOff held for its scope is no unused variable.
    HandOff() {}
    ~HandOff() {}
    static void received() {}
#endif
    HandOff(const HandOff&) = delete;
    HandOff& operator=(const HandOff&) = delete;
};

// Queues call to run on receiver's thread, after what was queued to it before.
template <typename Call>
void postTo(QObject* receiver, Call&& call) {
    const HandOff handOff;
    QMetaObject::invokeMethod(receiver, std::forward<Call>(call), Qt::QueuedConnection);
}

// Runs call on receiver's thread, after what was queued to it before, and waits until it has
// run. Receiver must live on another thread.
template <typename Call>
void runOn(QObject* receiver, Call call) {
    std::promise<void> ran;
    std::future<void> done = ran.get_future();
    postTo(receiver, [&ran, call = std::move(call)]() mutable {
        call();
        ran.set_value();
    });
    done.wait();
}

// Runs task on a thread of pool (Qt's global pool when none is given); the future finishes once
// it has run.
QFuture<void> startInPool(std::function<void()> task, QThreadPool* pool = nullptr);

}  // namespace platform

/*
 * Feeds a map's stored marks from the store to the display in short turns of the event loop. A
 * stream begins with a read request, whose number tags what comes back: a count, slices of marks,
 * then an end. Slices queue up in arrival order, and a zero-delay timer draws from the queue. The
 * stream finishes only when the queue is empty and the read has ended.
 */
#include "display/MarkStream.h"

#include "mapdb/StoreWorker.h"

#include <QLocale>

#include <algorithm>

namespace display {

MarkStream::MarkStream(StoredMapDisplay& display, mapdb::StoreThread& store, QObject* parent)
    : QObject(parent), display_(display), store_(store) {
    connect(&store_, &mapdb::StoreThread::marksCounted, this, &MarkStream::counted);
    connect(&store_, &mapdb::StoreThread::marksRead, this, &MarkStream::arrived);
    connect(&store_, &mapdb::StoreThread::marksReadEnd, this, &MarkStream::readEnd);
    // A timer of no delay fires once the events waiting (paints, input) are handled.
    turn_.setSingleShot(true);
    turn_.setInterval(0);
    connect(&turn_, &QTimer::timeout, this, &MarkStream::drawTurn);
}

void MarkStream::reopen(const QString& mapName) {
    // Stopping comes first: it drops the display's walk, which after the next call would be the
    // new one.
    stop();
    display_.beginMarksOf(mapName);
    start(mapName);
}

void MarkStream::refresh(const QString& mapName, const QImage& workingCopy,
                         shell::MarkTextSlots& boxes) {
    stop();
    display_.beginRefreshedMap(mapName, workingCopy, boxes);
    start(mapName);
}

void MarkStream::start(const QString& mapName) {
    if (!display_.walking()) {
        return;  // no window to draw on
    }
    total_ = 0;
    readDone_ = false;
    failure_.reset();
    request_ = store_.readMarks(mapName);
}

void MarkStream::stop() {
    if (!running()) {
        return;
    }
    if (store_.reading() == request_) {
        store_.stopReading();
    }
    // With no request current, signals still to come from the old read fail the number test and
    // are ignored.
    request_ = 0;
    slices_.clear();
    nextInSlice_ = 0;
    turn_.stop();
    display_.dropWalk();
}

void MarkStream::counted(quint64 request, qint64 count) {
    if (request == request_) {
        total_ = count;
        display_.expectMarks(count);
    }
}

void MarkStream::arrived(quint64 request, const std::vector<mapdb::StoredMark>& marks) {
    if (request != request_ || marks.empty()) {
        return;
    }
    slices_.push_back(marks);
    turn_.start();
}

void MarkStream::readEnd(quint64 request, const std::optional<platform::DbError>& failure) {
    if (request != request_) {
        return;
    }
    readDone_ = true;
    failure_ = failure;
    // The end also goes through a turn, so marks still queued are drawn before finished is told,
    // and a map without marks finishes too.
    turn_.start();
}

void MarkStream::drawTurn() {
    if (!running()) {
        return;
    }
    QElapsedTimer clock;
    clock.start();
    while (!slices_.empty()) {
        const std::vector<mapdb::StoredMark>& slice = slices_.front();
        // The clock is read every few marks: a mark takes some microseconds.
        const std::size_t end = std::min(slice.size(), nextInSlice_ + 64);
        // A slice of 150 marks is drawn up to 64, 128 and 150, with the clock read after each
        // batch, so every turn with marks queued makes progress.
        for (; nextInSlice_ < end; ++nextInSlice_) {
            display_.drawNext(slice[nextInSlice_]);
        }
        if (nextInSlice_ == slice.size()) {
            slices_.pop_front();
            nextInSlice_ = 0;
        }
        if (clock.elapsed() >= kTurnMs) {
            break;
        }
    }
    if (!slices_.empty()) {
        tellProgress();
        turn_.start();
        return;
    }
    if (!readDone_) {
        tellProgress();
        return;  // the next slice starts the next turn
    }
    // Cleared before the signal, so a slot sees the stream as not running and can start another.
    request_ = 0;
    const std::optional<platform::DbError> failure = failure_;
    failure_.reset();
    Q_EMIT finished(failure);
}

void MarkStream::tellProgress() {
    const int done = display_.walkedSoFar();
    // Another program may have stored marks of the map between the count and the read.
    display_.tellProgress(done, std::max<qint64>(total_, done));
}

}  // namespace display

/*
 * Keeps database work off the window's thread: a worker object owns the mark store and runs on its
 * own thread, while a front object takes requests and gives the answers back. Each request gets a
 * rising number, is posted to the worker and run in the order posted; the answer comes back as a
 * queued signal with that number. The front keeps what is waiting, which read is current and the
 * busy text, so late answers of a stopped read can be dropped. Once watching, the worker also
 * follows the change log, skipping entries whose tokens it noted before its own writes.
 */
#include "mapdb/StoreWorker.h"

#include "mapdb/MarkTable.h"
#include "mapdb/PostgresMarkStore.h"
#include "platform/HandOff.h"

#include <QCoreApplication>

namespace mapdb {

StoreWorker::StoreWorker(std::unique_ptr<MarkStore> store) : store_(std::move(store)) {}

StoreWorker::~StoreWorker() = default;

// The worker's signals all leave through here, so that a HandOff stands around each emit. Params
// and Args are deduced apart, which lets a caller pass 0 for a quint64 or std::nullopt for an
// optional.
template <typename... Params, typename... Args>
void StoreWorker::tell(void (StoreWorker::*signal)(Params...), Args&&... args) {
    const platform::HandOff handOff;
    Q_EMIT(this->*signal)(std::forward<Args>(args)...);
}

void StoreWorker::append(quint64 request, NewMark mark) {
    // The token is noted before the write, so that look knows the log entry as this program's own.
    // Only look takes such tokens out again, hence none are kept without a watch.
    if (watchTimer_) {
        ownTokens_.insert(mark.token);
    }
    try {
        const StoredMark stored = store_->append(mark);
        tell(&StoreWorker::appended, request, stored);
        // A mark placed here joins the Modify Data window's marks as one stored elsewhere does.
        if (stepping_ && stepping_->stored(stored.key)) {
            tell(&StoreWorker::stepped, 0, stepping_->view());
        }
    } catch (const CommitUncertain& error) {
        // Only the server knows whether the commit happened: it is asked until it answers.
        QElapsedTimer asking;
        asking.start();
        // This holds up the worker's thread, and with it every request queued behind. The time is
        // tested only before a round, so the last question may end later than kAskForMs.
        while (asking.elapsed() < kAskForMs) {
            QThread::msleep(kAskEveryMs);
            try {
                // An answer settles it either way: a mark found under the token was committed, and
                // none found means a certain failure (false). Only a DbError leads to another
                // round.
                if (std::optional<StoredMark> stored = store_->storedWithToken(mark.token)) {
                    tell(&StoreWorker::appended, request, *stored);
                } else {
                    tell(&StoreWorker::appendFailed, request, error, false);
                }
                return;
            } catch (const platform::DbError&) {
                // not reachable yet
            }
        }
        // No answer came in time; true says that the mark may be stored all the same.
        tell(&StoreWorker::appendFailed, request, error, true);
    } catch (const platform::DbError& error) {
        tell(&StoreWorker::appendFailed, request, error, false);
    }
}

// Tells a map's marks in slices of kReadSlice: a map of 2 * kReadSlice + 5 marks gives two full
// slices and one of 5. Whether the read is still wanted is tested at the start, at each full slice
// and at the end, so a stopped read goes on for less than one more slice and sends no end signal.
void StoreWorker::readMarks(quint64 request, QString mapName) {
    if (!readWanted(request)) {
        return;  // stopped before it began
    }
    std::vector<StoredMark> slice;
    slice.reserve(kReadSlice);
    std::optional<platform::DbError> failure;
    try {
        store_->visitMarksOfMap(
            mapName,
            [&](const StoredMark& mark) {
                slice.push_back(mark);
                if (int(slice.size()) < kReadSlice) {
                    return true;
                }
                if (!readWanted(request)) {
                    return false;
                }
                tell(&StoreWorker::marksRead, request, slice);
                // The queued signal holds its own copy, so the vector can be filled again.
                slice.clear();
                return true;
            },
            [&](qint64 count) { tell(&StoreWorker::marksCounted, request, count); });
    } catch (const platform::DbError& error) {
        failure = error;  // what was read before stays read
    }
    if (!readWanted(request)) {
        return;
    }
    // The rest goes out before the end signal, after a failure too; a map without marks gets the
    // end signal alone.
    if (!slice.empty()) {
        tell(&StoreWorker::marksRead, request, slice);
    }
    tell(&StoreWorker::marksReadEnd, request, failure);
}

void StoreWorker::step(quint64 request, Step step) {
    if (!stepping_) {
        stepping_ = std::make_unique<MarkStepping>(*store_);
    }
    const bool writes = step.kind == Step::Kind::Delete || step.kind == Step::Kind::ReplaceItem ||
                        step.kind == Step::Kind::ReplaceArea;
    const QString token = writes ? newToken() : QString();
    if (writes && watchTimer_) {
        ownTokens_.insert(token);
    }
    const StepView view = stepping_->run(step, token);
    // No log entry will carry this token, so look would never take it out.
    if (writes && !view.deleted && !view.replaced) {
        ownTokens_.remove(token);  // nothing was written
    }
    tell(&StoreWorker::stepped, request, view);
}

// Answers with one tableUsed, after success or a DbError, because StoreThread keeps the caller's
// callback until then. The table is opened at first use inside the try: if opening fails, table_
// stays empty and the next request tries again.
void StoreWorker::useTable(quint64 request, TableWork work) {
    try {
        if (!table_) {
            table_ = store_->openTable();
        }
        work(*table_);
    } catch (const platform::DbError& error) {
        store_->dropBrokenConnection();  // the next request connects afresh if it was lost
        tell(&StoreWorker::tableUsed, request, error);
        return;
    }
    tell(&StoreWorker::tableUsed, request, std::nullopt);
}

void StoreWorker::watch(int everyMs) {
    if (!watchTimer_) {
        // Made here and not in the constructor, because a QTimer must be started on the thread it
        // lives in, and this runs on the worker's. A later call of watch changes only the
        // interval.
        watchTimer_ = new QTimer(this);
        connect(watchTimer_, &QTimer::timeout, this, &StoreWorker::look);
        // The store may be woken by its engine between two looks.
        store_->setWoken([this] { look(); });
    }
    watchTimer_->start(everyMs);
    look();
}

void StoreWorker::look() {
    // After a failure, looks are skipped for kWatchPauseMs, whether the timer or the engine asked
    // for them.
    if (pausedSince_.isValid() && pausedSince_.elapsed() < kWatchPauseMs) {
        return;
    }
    pausedSince_.invalidate();
    try {
        if (!seen_) {
            // The first look only marks the starting place; changes logged up to it are not told.
            seen_ = store_->changePlaceNow();
            store_->othersMayHaveChanged();  // from here on
            return;
        }
        if (!store_->othersMayHaveChanged()) {
            return;
        }
        constexpr int kSlice = 1000;
        bool stepsChanged = false;  // the Modify Data window's marks
        bool shownGone = false;
        // Goes on while the log may hold more or an entry read is not shown. With 2500 new entries
        // the slices are 1000, 1000 and 500, the short one ending the reading; with exactly 2000,
        // a third, empty slice ends it.
        for (bool more = true; more || !unshown_.empty();) {
            // The entries read and not shown yet stay until they are, through a failure.
            if (unshown_.empty()) {
                const std::vector<Change> changes = store_->changesAfter(*seen_, kSlice);
                more = int(changes.size()) == kSlice;
                unshown_.assign(changes.begin(), changes.end());
                continue;
            }
            const Change& change = unshown_.front();
            if (ownTokens_.contains(change.token)) {
                ownTokens_.remove(change.token);  // this program's own write: shown already
            } else if (change.kind == ChangeKind::Delete) {
                tell(&StoreWorker::markGone, change.key);
                if (stepping_) {
                    // Has to be asked before deleted is called, which may move the view to another
                    // mark.
                    const bool shown = stepping_->view().key == change.key;
                    // Called on a line of its own: within the || below it would be skipped once
                    // stepsChanged is true.
                    const bool left = stepping_->deleted(change.key);
                    stepsChanged = stepsChanged || left;
                    shownGone = shownGone || (shown && left);
                }
            } else if (std::optional<MarkStore::MarkOfMap> found =
                           store_->markWithKey(change.key)) {
                // The mark is read as it is now, not as it was when the entry was written. An
                // entry whose mark is no longer found is passed over.
                const bool replaced = change.kind == ChangeKind::Replace;
                tell(&StoreWorker::markArrived, found->mark, found->mapName, replaced);
                if (stepping_) {
                    const bool changed =
                        replaced ? stepping_->replaced(change.key) : stepping_->stored(change.key);
                    stepsChanged = stepsChanged || changed;
                }
            }
            // Taken off only once it is dealt with: if markWithKey throws, the entry stays in
            // front for a later look.
            unshown_.pop_front();
        }
        // One view goes out for the whole look, however many entries touched the stepping.
        if (stepsChanged) {
            StepView view = stepping_->view();
            // Told only when the deleted mark was on show and no other has taken its place.
            if (shownGone && !view.key) {
                view.outcome = StepView::Outcome::ShownGone;
            }
            tell(&StoreWorker::stepped, 0, view);
        }
    } catch (const platform::DbError&) {
        // The database cannot be read now: everything since the last entry read is read at
        // the next look that works.
        store_->dropBrokenConnection();
        pausedSince_.start();
    }
}

// Runs on the worker's thread as its last request. The timer goes first so that no look starts;
// the stepping and the table were made from the store and so go before it.
void StoreWorker::finish() {
    delete watchTimer_;
    watchTimer_ = nullptr;
    stepping_.reset();
    table_.reset();
    store_.reset();
    thread()->quit();
}

// The label is read before the store is moved away, which needs label_ to be declared ahead of
// worker_. The worker gets no parent, since an object with one cannot be moved to another thread.
StoreThread::StoreThread(std::unique_ptr<MarkStore> store, QObject* parent)
    : QObject(parent), label_(store->label()), worker_(new StoreWorker(std::move(store))) {
    // Queued signals copy their arguments between threads, which needs these types known to Qt's
    // meta-type system.
    qRegisterMetaType<NewMark>();
    qRegisterMetaType<StoredMark>();
    qRegisterMetaType<std::vector<StoredMark>>();
    qRegisterMetaType<std::optional<QString>>();
    qRegisterMetaType<Step>();
    qRegisterMetaType<StepView>();
    qRegisterMetaType<platform::DbError>();
    qRegisterMetaType<std::optional<platform::DbError>>();
    thread_.setObjectName(QStringLiteral("mark store"));
    worker_->moveToThread(&thread_);
    // The worker goes on its own thread, once its last request has run.
    connect(&thread_, &QThread::finished, worker_, &QObject::deleteLater);
    connect(worker_, &StoreWorker::appended, this, [this](quint64 request, StoredMark stored) {
        // Taken off the waiting list before the signal goes on, so the busy text is current when
        // the receiver runs.
        answered(request);
        Q_EMIT appended(request, stored);
    });
    connect(worker_, &StoreWorker::markArrived, this, &StoreThread::markArrived);
    connect(worker_, &StoreWorker::markGone, this, &StoreThread::markGone);
    connect(worker_, &StoreWorker::stepped, this, [this](quint64 request, const StepView& view) {
        // 0 marks a view that no request asked for, such as one from look.
        if (request != 0) {
            answered(request);
        }
        Q_EMIT stepped(request, view);
    });
    connect(worker_, &StoreWorker::appendFailed, this,
            [this](quint64 request, const platform::DbError& failure, bool uncertain) {
                answered(request);
                Q_EMIT appendFailed(request, failure, uncertain);
            });
    // A read's signals reach the window only while it is the read that runs.
    connect(worker_, &StoreWorker::marksCounted, this, [this](quint64 request, qint64 count) {
        // Signals of a stopped read may still be queued here; their number no longer matches.
        if (request == reading_) {
            answered(request);  // it reads: what it waits for now is the window's drawing
            Q_EMIT marksCounted(request, count);
        }
    });
    connect(worker_, &StoreWorker::marksRead, this,
            [this](quint64 request, const std::vector<StoredMark>& marks) {
                if (request == reading_) {
                    Q_EMIT marksRead(request, marks);
                }
            });
    connect(worker_, &StoreWorker::marksReadEnd, this,
            [this](quint64 request, const std::optional<platform::DbError>& failure) {
                if (request == reading_) {
                    // Cleared before the emit, so that a receiver may start the next read at once
                    // without its number being overwritten.
                    reading_ = 0;
                    // Usually marksCounted has done this already, and a second time does nothing;
                    // a read that failed before its count needs it here.
                    answered(request);
                    Q_EMIT marksReadEnd(request, failure);
                }
            });
    connect(worker_, &StoreWorker::tableUsed, this,
            [this](quint64 request, const std::optional<platform::DbError>& failure) {
                answered(request);
                const auto found = tableAnswers_.find(request);
                if (found == tableAnswers_.end()) {
                    return;
                }
                // Moved out and erased first, because done may call useTable and so change the
                // map.
                const TableAnswer answer = std::move(found->second);
                tableAnswers_.erase(found);
                if (answer.context && answer.done) {
                    answer.done(failure);
                }
            });
    clock_.start();
    busyTimer_.setSingleShot(true);
    connect(&busyTimer_, &QTimer::timeout, this, &StoreThread::updateBusy);
    thread_.start();
}

// finish is posted behind the requests already queued, so marks waiting to be stored are still
// written; the wait lasts until they are.
StoreThread::~StoreThread() {
    worker_->wantRead(0);  // a read that runs stops: nobody waits for its marks
    platform::postTo(worker_, [worker = worker_] { worker->finish(); });
    thread_.wait();
    // Answers still queued to this object go with it, on this thread.
    platform::HandOff::received();
}

quint64 StoreThread::append(NewMark mark) {
    // The token is what finds the mark again after an uncertain commit and what marks its log
    // entry as this program's own.
    if (mark.token.isEmpty()) {
        mark.token = newToken();
    }
    const quint64 request = queue(QStringLiteral("Storing the mark in the database %1"));
    platform::postTo(worker_, [worker = worker_, request, mark] { worker->append(request, mark); });
    return request;
}

quint64 StoreThread::step(const Step& step) {
    const char* what = "Reading the marks of the database %1";
    if (step.kind == Step::Kind::Delete) {
        what = "Deleting the mark in the database %1";
    } else if (step.kind == Step::Kind::ReplaceItem || step.kind == Step::Kind::ReplaceArea) {
        what = "Changing the mark in the database %1";
    }
    const quint64 request = queue(QString::fromLatin1(what));
    platform::postTo(worker_, [worker = worker_, request, step] { worker->step(request, step); });
    return request;
}

quint64 StoreThread::queue(const QString& what) {
    const quint64 request = nextRequest_++;
    waiting_.emplace(request, Waiting{what.arg(label_), clock_.elapsed()});
    updateBusy();
    return request;
}

// Only one read is current. If read 7 runs and this starts read 8, 7 leaves the waiting list at
// once, its late signals fail the test against reading_, and the worker drops it at its next test.
quint64 StoreThread::readMarks(const QString& mapName) {
    stopReading();
    const quint64 request = nextRequest_++;
    reading_ = request;
    // Must come before the post, or the worker could find the new read unwanted and return without
    // an answer.
    worker_->wantRead(request);
    // Both texts go in with one arg call, so a "%2" within a map name is left as it is.
    waiting_.emplace(
        request,
        Waiting{QStringLiteral("Reading the marks of %1 from the database %2").arg(mapName, label_),
                clock_.elapsed()});
    platform::postTo(worker_,
                     [worker = worker_, request, mapName] { worker->readMarks(request, mapName); });
    updateBusy();
    return request;
}

// The work runs on the worker's thread, done on this object's.
quint64 StoreThread::useTable(const QString& what, QObject* context, TableWork work,
                              TableDone done) {
    const quint64 request = nextRequest_++;
    waiting_.emplace(request, Waiting{QStringLiteral("%1 in the database %2").arg(what, label_),
                                      clock_.elapsed()});
    tableAnswers_.emplace(request, TableAnswer{context, std::move(done)});
    platform::postTo(worker_, [worker = worker_, request, work = std::move(work)] {
        worker->useTable(request, work);
    });
    updateBusy();
    return request;
}

void StoreThread::stopReading() {
    if (reading_ == 0) {
        return;
    }
    const quint64 request = reading_;
    reading_ = 0;
    worker_->wantRead(0);
    // Answered here, as the worker sends no end for a read that is not wanted.
    answered(request);
}

void StoreThread::watch(int everyMs) {
    platform::postTo(worker_, [worker = worker_, everyMs] { worker->watch(everyMs); });
}

// Blocks until the requests queued so far have run, then delivers their answers before returning.
// A read already counted is no longer waiting, so on its own it does not make this wait.
void StoreThread::settle() {
    if (waiting_.empty()) {
        return;
    }
    // The worker runs requests in order: once this one has run, so have all before it.
    platform::runOn(worker_, [] {});
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

void StoreThread::answered(quint64 request) {
    waiting_.erase(request);
    updateBusy();
}

// Works out the busy state from the oldest request. One queued at 5000 and looked at when the
// clock shows 5200 has waited 200; if that is below kBusyAfterMs, the timer calls again after the
// remainder.
void StoreThread::updateBusy() {
    // The oldest request has waited longest: the others came after it.
    const qint64 waited =
        waiting_.empty() ? 0 : clock_.elapsed() - waiting_.begin()->second.queuedAt;
    const bool busy = !waiting_.empty() && waited >= kBusyAfterMs;
    if (!waiting_.empty() && !busy) {
        busyTimer_.start(int(kBusyAfterMs - waited));
    } else {
        busyTimer_.stop();
    }
    if (busy) {
        busy_ = true;
        // Sent at each call while busy, so the text follows the request that is now oldest; the
        // empty text below goes out once, when the busy state ends.
        Q_EMIT busyChanged(waiting_.begin()->second.what);
    } else if (busy_) {
        busy_ = false;
        Q_EMIT busyChanged(QString());
    }
}

}  // namespace mapdb

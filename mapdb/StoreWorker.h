#pragma once

#include "mapdb/Mark.h"
#include "mapdb/MarkStepping.h"
#include "mapdb/MarkStore.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace mapdb {

class MarkTable;

// Work done with the store's marks seen as one table (a page read, a deletion, an edit), on
// the worker's thread; a platform::DbError it throws is its failure.
using TableWork = std::function<void(MarkTable&)>;

// Runs a store's requests on a thread of its own, one at a time in the order they came: the
// only user of the store and of its connection. Lives on that thread; talks by queued signals.
class StoreWorker : public QObject {
    Q_OBJECT

  public:
    // How long a write whose commit lost its connection keeps asking the server whether it
    // was stored, and how often.
    static constexpr int kAskForMs = 20000;
    static constexpr int kAskEveryMs = 500;

    // After a look at the change log failed, the next one waits this long.
    static constexpr int kWatchPauseMs = 2000;

    // A read tells the marks it read in slices of this many.
    static constexpr int kReadSlice = 2000;

    explicit StoreWorker(std::unique_ptr<MarkStore> store);
    ~StoreWorker() override;

    // The one read that may go on (by its request number): any other stops where it is, from
    // any thread, and tells nothing more.
    void wantRead(quint64 request) { wantedRead_.store(request, std::memory_order_relaxed); }

  public Q_SLOTS:
    void append(quint64 request, mapdb::NewMark mark);
    // Reads the stored marks of a map in stored order: marksCounted, then marksRead with the
    // marks in slices, then marksReadEnd; nothing when the read is no longer wanted.
    void readMarks(quint64 request, QString mapName);
    // A step of the Modify Data window's cursor, which lives here (MarkStepping.h).
    void step(quint64 request, mapdb::Step step);
    // Runs work with the store's table: tableUsed with the database's failure when it failed.
    void useTable(quint64 request, mapdb::TableWork work);
    // From now on looks every everyMs (and at once when the store is woken) for changes that
    // other programs made, and tells them: every change logged after this call, none twice,
    // none of this worker's own writes.
    void watch(int everyMs);
    // Lets the store go, on this thread, and ends the thread: after every request before it.
    void finish();

  Q_SIGNALS:
    void appended(quint64 request, mapdb::StoredMark stored);
    // uncertain: the server could not be asked whether the mark was stored.
    void appendFailed(quint64 request, platform::DbError failure, bool uncertain);
    // Another program stored a mark (replaced: changed its item or area), as it is stored now,
    // with its map; or deleted one.
    void markArrived(mapdb::StoredMark mark, QString mapName, bool replaced);
    void markGone(qint64 key);
    void marksCounted(quint64 request, qint64 count);
    void marksRead(quint64 request, std::vector<mapdb::StoredMark> marks);
    // failure: why the read stopped before its end; nothing when every mark was read.
    void marksReadEnd(quint64 request, std::optional<platform::DbError> failure);
    // Where the Modify Data window's cursor stands after the step asked for by request; request
    // 0 when the cursor's marks changed by themselves (marks stored or deleted meanwhile).
    void stepped(quint64 request, mapdb::StepView view);
    void tableUsed(quint64 request, std::optional<platform::DbError> failure);

  private:
    void look();
    // Emits one of the signals above, which the window's thread receives.
    template <typename... Params, typename... Args>
    void tell(void (StoreWorker::*signal)(Params...), Args&&... args);
    bool readWanted(quint64 request) const {
        return wantedRead_.load(std::memory_order_relaxed) == request;
    }

    std::atomic<quint64> wantedRead_{0};

    std::unique_ptr<MarkStore> store_;
    std::unique_ptr<MarkStepping> stepping_;
    std::unique_ptr<MarkTable> table_;  // opened by the first work that needs it
    QTimer* watchTimer_ = nullptr;
    std::optional<MarkStore::ChangePlace> seen_;  // past the entries read; none before a look
    std::deque<Change> unshown_;                  // read, and not told yet
    QElapsedTimer pausedSince_;
    QSet<QString> ownTokens_;  // of this worker's writes not yet met in the log
};

// The window's side of one open store: queues requests to the store's worker thread and hands
// back their results as signals, on the window's thread. While a request has waited longer
// than kBusyAfterMs, busyChanged says what is waited for.
class StoreThread : public QObject {
    Q_OBJECT

  public:
    static constexpr int kBusyAfterMs = 300;

    // The store is used on the worker thread only, from its first statement on.
    explicit StoreThread(std::unique_ptr<MarkStore> store, QObject* parent = nullptr);
    // Waits for the requests queued so far, then ends the thread.
    ~StoreThread() override;

    const QString& label() const { return label_; }

    // Queues the mark's write; gives the request's number, which appended or appendFailed
    // carries. A mark without a token gets one here.
    quint64 append(NewMark mark);
    // Queues a step of the Modify Data window's cursor, in order with the writes queued before
    // it; gives the request's number, which stepped carries.
    quint64 step(const Step& step);
    // Tells markArrived and markGone from now on (see StoreWorker::watch).
    static constexpr int kWatchEveryMs = 250;
    void watch(int everyMs = kWatchEveryMs);
    // Reads the stored marks of a map on the worker thread, after every write queued before,
    // so the read sees them: marksCounted first, then marksRead with every mark in stored order
    // in slices, then marksReadEnd. Stops the read asked for before, if it still runs: nothing
    // more of that one is told. Gives the read's request number, which its signals carry.
    quint64 readMarks(const QString& mapName);
    // Runs work with the store's table on the worker thread, after every request queued
    // before (a page read after a mark was placed sees it), and then done on this thread, with
    // the database's failure when work failed; done is dropped when context is gone by then.
    // `what` is what the busy line says while the request waits.
    using TableDone = std::function<void(const std::optional<platform::DbError>& failure)>;
    quint64 useTable(const QString& what, QObject* context, TableWork work, TableDone done);
    // Stops the read that runs, if any: the worker reads no further and nothing more of it is
    // told.
    void stopReading();
    // The read that runs: its request number, or 0.
    quint64 reading() const { return reading_; }
    // Requests queued and not answered yet.
    int pending() const { return int(waiting_.size()); }
    // Waits until every request queued so far has run, and hands out their answers.
    void settle();

  Q_SIGNALS:
    void appended(quint64 request, mapdb::StoredMark stored);
    void appendFailed(quint64 request, const platform::DbError& failure, bool uncertain);
    void markArrived(const mapdb::StoredMark& mark, const QString& mapName, bool replaced);
    void markGone(qint64 key);
    // Of the read that runs only (see readMarks).
    void marksCounted(quint64 request, qint64 count);
    void marksRead(quint64 request, const std::vector<mapdb::StoredMark>& marks);
    void marksReadEnd(quint64 request, const std::optional<platform::DbError>& failure);
    void stepped(quint64 request, const mapdb::StepView& view);
    // What the oldest request waits for, in words for the status bar ("Storing the mark in
    // file ..."); empty once nothing has waited longer than kBusyAfterMs.
    void busyChanged(const QString& waitingFor);

  private:
    quint64 queue(const QString& what);
    void answered(quint64 request);
    void updateBusy();

    QString label_;
    QThread thread_;
    StoreWorker* worker_;
    quint64 nextRequest_ = 1;
    quint64 reading_ = 0;
    struct Waiting {
        QString what;
        qint64 queuedAt = 0;  // on clock_, in ms
    };
    std::map<quint64, Waiting> waiting_;  // by request
    struct TableAnswer {
        QPointer<QObject> context;
        TableDone done;
    };
    std::map<quint64, TableAnswer> tableAnswers_;  // by request
    QElapsedTimer clock_;
    QTimer busyTimer_;
    bool busy_ = false;
};

}  // namespace mapdb

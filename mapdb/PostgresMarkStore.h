#pragma once

#include "mapdb/MarkStore.h"
#include "mapdb/PostgresAddress.h"

#include <QElapsedTimer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <set>

namespace mapdb {

// A database that already holds marks, refused as the target of a copy that was not told to
// add to them.
class TargetHoldsMarks : public platform::DbError {
  public:
    using DbError::DbError;
};

// The connection went while a write was being committed, and whether the server committed it
// could not be asked: it may be stored or not.
class CommitUncertain : public platform::DbError {
  public:
    using DbError::DbError;
};

// The marks in a PostgreSQL database that several users share at once, through Qt's PostgreSQL
// driver. The same three tables and fields as the local file, plus the table tessmar_schema
// with the schema's version; the shared key comes from tbl_master's identity column, inside the
// transaction that writes the mark, so it is never given twice, whoever writes at the same
// time.
//
// One connection is kept from one operation to the next (a cursor keeps it for as long as it
// lives, and takes a fresh one when that no longer reaches the server); one found dead is replaced,
// once per operation, so a server that went away and came back is simply used again. Right after a
// connection failed, the next one waits kBackOffMs. Statements stay prepared on the connection, so
// that each costs one round trip; a mark is one statement (its rows, its log entry and its
// announcement). A write whose connection was lost asks the server, through a new connection,
// whether its token is in the change log: stored, it counts as stored; not stored, as refused (or
// is tried once more, when the connection lost was kept from before); when the server cannot be
// asked, CommitUncertain says so. A token is logged at most once, so nothing is written twice.
// Reading needs only the right to read and changes nothing: in a database without the tables it
// finds no marks and makes none. Writing first checks the tables (a newer schema version, or a
// table lacking a field the program needs, is refused and left as it was), creates them in an empty
// database and brings an older schema up to date, once per run. Each mark is one short
// transaction: stored whole or not at all.
class PostgresMarkStore final : public MarkStore {
  public:
    static constexpr int kSchemaVersion = 3;  // in the table tessmar_schema

    static constexpr qint64 kBackOffMs = 250;

    explicit PostgresMarkStore(PostgresAddress address);
    std::unique_ptr<MarkStore> clone() const override;
    // By the announcements on kChangeChannel, listened to on the connection kept; once every
    // kLooksPerCheck calls without one it reads the log all the same.
    static constexpr int kLooksPerCheck = 20;
    bool othersMayHaveChanged() override;
    void setWoken(std::function<void()> woken) override { woken_ = std::move(woken); }
    void dropBrokenConnection() override { dropIfLost(); }

    // Writers commit in any order, so an entry with a lower sequence number may become visible
    // after a higher one. The place is the pair (transaction, sequence number) of the last
    // entry read, in that order; only entries whose transactions are older than every one still
    // running are read (the reader's snapshot's xmin), so none can come later below the place.
    ChangePlace changePlaceNow() override;
    std::vector<Change> changesAfter(ChangePlace& place, int limit) override;

    const PostgresAddress& address() const { return address_; }
    QString label() const override;

    StoredMark append(const NewMark& mark) override;
    void visitMarksOfMap(const QString& mapName,
                         const std::function<bool(const StoredMark&)>& visit,
                         const std::function<void(qint64)>& counted) override;
    using MarkStore::visitMarksOfMap;
    std::unique_ptr<MarkCursor> openCursor() override;
    std::unique_ptr<MarkTable> openTable() override;
    std::vector<MapCount> mapCounts() override;
    qint64 appendMarks(const std::function<bool(NewMark&)>& next,
                       const std::function<void(qint64)>& stored) override;

    // Stores the marks that next() gives (false when there are no more), in that order, each
    // under a new key, in one transaction: all of them or, when anything fails, none. No other
    // mark is stored meanwhile. Unless toExisting, a database that already holds marks is
    // refused with TargetHoldsMarks and left as it was. stored(count) follows every mark.
    // Gives the number of marks stored.
    qint64 appendAll(const std::function<bool(MarkRows&)>& next, bool toExisting,
                     const std::function<void(qint64)>& stored);

    // A fresh connection, the schema checked for reading (once per run).
    std::shared_ptr<platform::Connection> openForReading();
    // A fresh connection to a database with the current schema, created or brought up to date
    // first (once per run).
    std::shared_ptr<platform::Connection> openForWriting();

    // Every committed change to the marks is announced on this channel, with the sequence
    // number of its change log entry.
    static constexpr const char* kChangeChannel = "tessmar_marks";

  protected:
    std::shared_ptr<platform::Connection> changeLogReader() override;

  private:
    // Writes a change's log entry in the caller's transaction and announces it at the commit.
    static void logAndNotify(platform::Connection& c, qint64 key, ChangeKind kind,
                             const QString& token);
    // The same for a change of one kind to several marks.
    static void logManyAndNotify(platform::Connection& c, const std::vector<qint64>& keys,
                                 ChangeKind kind);
    static void notifyAtCommit(platform::Connection& c, qint64 sequence);
    std::shared_ptr<platform::Connection> connect() const;
    // The connection kept, or a new one.
    std::shared_ptr<platform::Connection> connection();
    // Whether a connection is open with nothing from the server waiting to be read: seen
    // without a round trip.
    static bool quietAndOpen(platform::Connection& connection);
    // Lets the connection kept go when it no longer answers; true when it did.
    bool dropIfLost();
    template <typename Operation>
    auto onLiveConnection(Operation operation, const bool* delivered = nullptr);
    StoredMark appendOnce(const NewMark& mark);
    void checkForReading(platform::Connection& connection);
    void prepareForWriting(platform::Connection& connection);
    // The indexes that serve the table of marks, made once per run where they can be.
    void prepareTableIndexes();
    // Writes a mark in one transaction; nothing, with nothing stored, when its new key turned
    // out to be a stray row's.
    static std::optional<StoredMark> writeMark(platform::Connection& c, const NewMark& mark);

    PostgresAddress address_;
    bool checkedForReading_ = false;  // the tables were found and checked in this run
    bool readyForWriting_ = false;    // ... and brought to the current schema
    bool hasTables_ = false;          // at the last look the database held the three tables
    bool triedTableIndexes_ = false;  // the table's indexes were made, or could not be, this run
    bool hasLog_ = false;             // ... and the change log
    bool logHasXid_ = false;          // ... with each entry's transaction
    bool heldBack_ = false;           // the last read of the log left committed entries for later
    std::shared_ptr<platform::Connection> cached_;
    QElapsedTimer lastFailure_;  // since the last connection that could not be made
    std::function<void()> woken_;
    const platform::Connection* listening_ = nullptr;  // the connection subscribed
    bool announced_ = false;
    // The changes of the store's cursors on the connection listened to, by sequence number,
    // whose announcements have not come back yet.
    std::set<qint64> shownChanges_;
    int quietLooks_ = 0;
};

}  // namespace mapdb

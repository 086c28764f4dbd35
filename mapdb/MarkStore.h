#pragma once

#include "mapdb/Mark.h"
#include "platform/RecordSet.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace mapdb {

class MarkCursor;
class MarkTable;

// A map name under which marks are stored, and how many.
struct MapCount {
    QString mapName;
    qint64 marks = 0;
    friend bool operator==(const MapCount&, const MapCount&) = default;
};

// Where the marks are kept: every stored mark is three rows, one in each of tbl_master (what
// it is), Cord (where its drag began) and third (where it ended), sharing one key; the order of
// the keys is the order the marks were stored in. One back end per database engine.
//
// Reading never needs write access: a database that cannot be written can still be read, and
// reading changes nothing on disk. Every method throws platform::DbError with a text naming the
// database and saying what went wrong.
class MarkStore {
  public:
    virtual ~MarkStore() = default;

    // How messages name the database: its file, or its server.
    virtual QString label() const = 0;
    // The file the marks are kept in; empty for a database that is no file of this machine.
    virtual QString filePath() const { return {}; }
    // Another store on the same database, with no connection yet, for use on another thread.
    virtual std::unique_ptr<MarkStore> clone() const = 0;

    // Stores a whole mark: its three rows in one short transaction, under a new key that the
    // database gives. Gives back the mark as stored.
    virtual StoredMark append(const NewMark& mark) = 0;

    // Every stored mark whose Cord "Map Name" equals mapName exactly (same characters, same
    // case), in stored order, one at a time; visit returns false to stop. Only that map's rows
    // are read.
    void visitMarksOfMap(const QString& mapName,
                         const std::function<bool(const StoredMark&)>& visit) {
        visitMarksOfMap(mapName, visit, {});
    }
    // The same, first telling counted how many rows the walk will visit (each stored mark of
    // the map, whether or not it can be read), when counted is given.
    virtual void visitMarksOfMap(const QString& mapName,
                                 const std::function<bool(const StoredMark&)>& visit,
                                 const std::function<void(qint64)>& counted) = 0;
    std::vector<StoredMark> marksOfMap(const QString& mapName);

    // Every map name marks are stored under (Cord "Map Name"), with the number of its marks,
    // sorted by name (character by character, so the order is the same on every engine).
    virtual std::vector<MapCount> mapCounts() = 0;

    // Stores the marks that next() gives (false when there are no more), in that order, each
    // under a new key, in one transaction: all of them or, when anything fails (next() may
    // throw too), none. stored(count) follows the marks now and then, and at the end. Gives
    // the number of marks stored.
    virtual qint64 appendMarks(const std::function<bool(NewMark&)>& next,
                               const std::function<void(qint64)>& stored) = 0;

    // A cursor over every stored mark, in stored order, for stepping through them and changing
    // them. Marks stored after it was opened are not in it.
    virtual std::unique_ptr<MarkCursor> openCursor() = 0;

    // The stored marks as one table, paged, filtered and sorted by the database (MarkTable.h).
    virtual std::unique_ptr<MarkTable> openTable() = 0;

    // The change log, which every change to the marks writes in its own transaction. Entries
    // older than a day are pruned once more than kKeptChanges newer ones follow them.
    static constexpr qint64 kKeptChanges = 100000;
    static constexpr qint64 kKeptChangeSeconds = 24 * 60 * 60;
    // The sequence number of the newest entry; 0 when there is none (or no log yet).
    qint64 lastChange();
    // At most `limit` entries newer than `sequence`, oldest first.
    std::vector<Change> changesSince(qint64 sequence, int limit);
    // Where a watcher of the change log stands: past every entry it has read and before every
    // one it has not. On an engine whose writers may commit in another order than that of
    // their entries' sequence numbers, the sequence number alone cannot say that.
    struct ChangePlace {
        qint64 horizon = 0;   // the engine's own, beside the sequence number; 0 on most
        qint64 sequence = 0;  // the last entry read
    };
    // The place past every entry committed so far.
    virtual ChangePlace changePlaceNow();
    // At most limit entries past place, in the order of their sequence numbers, with place
    // moved past them. An entry committed later is met by a later call, whatever its sequence
    // number; none is met twice.
    virtual std::vector<Change> changesAfter(ChangePlace& place, int limit);
    // The entry a write with this token made; nothing when the write is not stored.
    std::optional<Change> changeWithToken(const QString& token);
    // One mark by its key, with its Cord "Map Name" beside it; nothing when it is not stored.
    struct MarkOfMap {
        StoredMark mark;
        QString mapName;
    };
    std::optional<MarkOfMap> markWithKey(qint64 key);
    // The mark that the append with this token stored (only its key when it was deleted since);
    // nothing when no such append is stored.
    std::optional<StoredMark> storedWithToken(const QString& token);

    // Whether another program may have changed the marks since the last call: true on the first
    // call, and whenever the engine cannot tell.
    virtual bool othersMayHaveChanged() { return true; }
    // Called when the engine announces a change between two calls (on the thread using the
    // store); engines that announce nothing never call it.
    virtual void setWoken(std::function<void()> woken) { (void)woken; }
    // After a failure: a connection kept that no longer answers is let go of.
    virtual void dropBrokenConnection() {}

  protected:
    // A connection that reads the change log; nothing when the database has none yet.
    virtual std::shared_ptr<platform::Connection> changeLogReader() = 0;
    // Writes the change log's entry for a change, inside the caller's transaction, and prunes
    // old entries. Gives the entry's sequence number.
    static qint64 logChange(platform::Connection& connection, qint64 key, ChangeKind kind,
                            const QString& token, const QString& failing, bool prune = true);
    // The same for a change of the same kind to each of these marks, each with a token of its
    // own, in one statement, pruning once. Gives the newest entry's number (0 for no keys).
    static qint64 logChanges(platform::Connection& connection, const std::vector<qint64>& keys,
                             ChangeKind kind, const QString& failing);
    // An entry of the change log from a row with its fields "sequence", "key", "kind" and
    // "token" (an empty token where the row has none).
    static Change readChange(const QSqlQuery& row);
    // Prunes the entries that are both older than a day and kKeptChanges before `newest`.
    static void pruneChanges(platform::Connection& connection, qint64 newest,
                             const QString& failing);

    // Writes a mark's three rows under key, inside the caller's transaction, and gives back
    // the mark as stored. The statements are the same for every engine.
    static StoredMark insertRows(platform::Connection& connection, qint64 key, const NewMark& mark,
                                 const QString& failing);
    // Writes the mark's Cord and third rows under stored.key and fills in their values as
    // stored, for an engine whose tbl_master row gives the key itself.
    static void insertPlaceRows(platform::Connection& connection, const NewMark& mark,
                                const QString& failing, StoredMark& stored);
    // Reads the map names and their counts.
    static std::vector<MapCount> countMarksOfMaps(platform::Connection& connection);
    // Runs the statement that reads one map's marks and visits its rows. The rows are counted
    // for `counted` by a statement of their own before them (cheap on a local file) or, where
    // each statement costs a round trip, by the statement that reads them.
    enum class Counting { First, InRows };
    static void visitRows(platform::Connection& connection, const QString& mapName,
                          const std::function<bool(const StoredMark&)>& visit,
                          const std::function<void(qint64)>& counted, Counting counting);
};

// Every stored mark in stored order, with one current mark (none before the first and past the
// last). A mark is in it when all three of its rows are. It keeps its connection for as long as
// it lives, and reads the current mark once per move. The SQL is the same for every engine.
class MarkCursor {
  public:
    // Writes a change's entry in the change log inside the transaction of the change, as the
    // engine does it.
    using ChangeLogger = std::function<void(platform::Connection&, qint64 key, ChangeKind kind,
                                            const QString& token)>;
    // beginWrite: the engine's statement that begins a transaction that will write.
    MarkCursor(std::shared_ptr<platform::Connection> connection, QString beginWrite,
               ChangeLogger logger);
    virtual ~MarkCursor() = default;
    MarkCursor(const MarkCursor&) = delete;
    MarkCursor& operator=(const MarkCursor&) = delete;

    bool atEnd() const { return rows_.eof(); }
    bool atStart() const { return rows_.bof(); }
    int count() const { return rows_.recordCount(); }
    // The current mark as stored; nothing when there is none, or when it is no longer in the
    // database (another program deleted it).
    std::optional<StoredMark> current() const;

    // Moves as a record set does: MoveNext from the last mark reaches the end, MovePrevious
    // from the first the start; moving on from the end or back from the start throws.
    void moveNext() { rows_.moveNext(); }
    void movePrevious() { rows_.movePrevious(); }
    void moveFirst() { rows_.moveFirst(); }
    // Stands on the mark stored under key or, when it is not in the cursor (deleted meanwhile),
    // on the first mark stored after it; past the last mark when there is none.
    void moveToKey(qint64 key);
    // Past the last mark.
    void moveToEnd() { rows_.moveTo(rows_.recordCount()); }
    // Where the current mark stands among them, 1 for the first; nothing when none is current.
    std::optional<int> place() const;
    // The current mark's Cord "Map Name"; empty when none is current.
    QString currentMapName() const;
    // The key of the current mark; nothing when no mark is current.
    std::optional<qint64> currentKey() const;

    // Deletes the current mark's three rows in one transaction. False, with nothing changed,
    // when there is no current mark or it was already deleted by another program; either way
    // it leaves the cursor, and the next move reaches the mark that followed it.
    // token: the writer's own for the change log; one is made when it is empty.
    bool removeCurrent(const QString& token = {});
    // Sets the current mark's item or area (tbl_master "Item", "Quantity") and reads it again.
    // False, with nothing changed, when there is no current mark or it is no longer stored.
    bool replaceItem(const QString& item, const QString& token = {});
    bool replaceQuantity(const QString& quantity, const QString& token = {});

    // A mark stored since the cursor was opened joins it, in stored order; one deleted
    // elsewhere leaves it (the current one as removeCurrent leaves it). The cursor stands where
    // it stood. False when the cursor holds that mark already (or, deleted, never held it).
    bool join(qint64 key);
    bool leave(qint64 key);

    // The rows behind the cursor, one per mark, with the fields "Item", "Quantity", "shape",
    // "X Coordinates", "Y Coordinates", "x2", "y2" and "Map Name", for boxes bound to them.
    platform::RecordSet& rows() { return rows_; }

  protected:
    // What a change of one mark did: whether the mark was still stored, and the row the
    // cursor shows next (the mark as changed, or the mark that followed the one deleted) when
    // the change read it too.
    struct Written {
        bool changed = false;
        std::optional<platform::RecordSet::Row> next;
    };
    // One mark's change as a transaction of its own, with its change log entry: its three rows
    // deleted (following: the key of the mark after it in the cursor, if any), or a field of
    // its tbl_master row set (the field's name as stored, unquoted). Here each is a
    // transaction of several statements, reading nothing back; an engine reached over a
    // network does it in one statement, which reads the row shown next as well.
    virtual Written deleteMark(platform::Connection& connection, qint64 key,
                               std::optional<qint64> following, const QString& token);
    virtual Written setMasterField(platform::Connection& connection, qint64 key,
                                   const QString& field, const QString& value,
                                   const QString& token);

  private:
    bool replace(const QString& field, const QString& value, const QString& token);

    platform::RecordSet rows_;
    QString beginWrite_;
    ChangeLogger logger_;
};

}  // namespace mapdb

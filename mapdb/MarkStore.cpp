/*
 * Holds what the mark stores share: inserting a mark's three rows, reading marks, keeping the
 * change log, and the cursor that steps through all marks and edits them. Each write is logged
 * under a token in its own transaction, so the log tells other readers what changed and tells a
 * writer whether its own write was stored. The cursor works on a sorted list of keys, and every
 * search in it relies on that order. Reads that find no change log reader give an empty result
 * instead of failing.
 */
#include "mapdb/MarkStore.h"

#include "mapdb/Statements.h"

#include <QDateTime>
#include <QSqlRecord>

#include <algorithm>
#include <utility>

namespace mapdb {

// The visitor always answers true, so the visit runs to the last mark and the result keeps the
// order in which the marks were visited.
std::vector<StoredMark> MarkStore::marksOfMap(const QString& mapName) {
    std::vector<StoredMark> marks;
    visitMarksOfMap(mapName, [&](const StoredMark& mark) {
        marks.push_back(mark);
        return true;
    });
    return marks;
}

namespace {

// Runs an INSERT ... RETURNING and gives back the row it stored.
QSqlQuery storedRow(platform::Connection& connection, const QString& sql,
                    const QVariantList& values, const QString& failing) {
    QSqlQuery query = connection.exec(sql, values, failing);
    // Steps onto the returned row, so callers can read its values at once.
    if (!connection.next(query, failing)) {
        connection.fail(failing, QStringLiteral("a row just stored cannot be read back"));
    }
    return query;
}

}  // namespace

// Reads fields by name, so the row must already stand on an entry and its query must name these
// columns.
Change MarkStore::readChange(const QSqlQuery& row) {
    Change change;
    change.sequence = row.value(QStringLiteral("sequence")).toLongLong();
    change.key = row.value(QStringLiteral("key")).toLongLong();
    // An entry of a kind this version does not know is taken as a change of the mark.
    change.kind =
        parseChangeKind(row.value(QStringLiteral("kind")).toString()).value_or(ChangeKind::Replace);
    change.token = row.value(QStringLiteral("token")).toString();
    return change;
}

// Inserts the tbl_master row, then the two place rows under the same key. It opens no transaction,
// so the three rows stand or fall together only inside the caller's. The result holds the values
// the database gave back, not those passed in.
StoredMark MarkStore::insertRows(platform::Connection& connection, qint64 key, const NewMark& mark,
                                 const QString& failing) {
    StoredMark stored;
    stored.key = key;
    {
        QSqlQuery master =
            storedRow(connection, statements::kInsertMaster,
                      {key, mark.quantity, mark.item, mark.mapName, mark.shape}, failing);
        stored.item = master.value(QStringLiteral("Item"));
        stored.quantity = master.value(QStringLiteral("Quantity"));
        stored.shape = master.value(QStringLiteral("shape"));
    }
    insertPlaceRows(connection, mark, failing, stored);
    return stored;
}

// Expects stored.key to be set and fills in the four coordinates. The Cord row carries the map
// name from the press, the third row the one from the release.
void MarkStore::insertPlaceRows(platform::Connection& connection, const NewMark& mark,
                                const QString& failing, StoredMark& stored) {
    {
        QSqlQuery cord = storedRow(connection, statements::kInsertCord,
                                   {stored.key, mark.start.x, mark.start.y, mark.mapName}, failing);
        stored.x = cord.value(QStringLiteral("X Coordinates"));
        stored.y = cord.value(QStringLiteral("Y Coordinates"));
    }
    {
        QSqlQuery third = storedRow(connection, statements::kInsertThird,
                                    {stored.key, mark.end.x, mark.end.y, mark.endMapName}, failing);
        stored.x2 = third.value(QStringLiteral("x2"));
        stored.y2 = third.value(QStringLiteral("y2"));
    }
}

std::vector<MapCount> MarkStore::countMarksOfMaps(platform::Connection& connection) {
    const QString failing = QStringLiteral("cannot be read");
    QSqlQuery query = connection.exec(statements::kMapCounts, {}, failing);
    // The column positions are looked up once, before the loop, rather than by name for each row.
    const QSqlRecord record = query.record();
    const int map = record.indexOf(QStringLiteral("map"));
    const int marks = record.indexOf(QStringLiteral("marks"));
    std::vector<MapCount> counts;
    while (connection.next(query, failing)) {
        counts.push_back({query.value(map).toString(), query.value(marks).toLongLong()});
    }
    // Sorted here rather than by the engine, whose collation differs from engine to engine.
    std::sort(counts.begin(), counts.end(),
              [](const MapCount& a, const MapCount& b) { return a.mapName < b.mapName; });
    return counts;
}

// Calls counted, when given, once and before the first visit, so a receiver knows the number of
// marks in advance. Counting::First asks with a statement of its own; Counting::InRows takes the
// number from a column of the first row. A visit that answers false ends the reading.
void MarkStore::visitRows(platform::Connection& connection, const QString& mapName,
                          const std::function<bool(const StoredMark&)>& visit,
                          const std::function<void(qint64)>& counted, Counting counting) {
    const QString failing = QStringLiteral("cannot be read");
    if (counted && counting == Counting::First) {
        QSqlQuery count = connection.exec(statements::kMarkCountOfMap, {mapName}, failing);
        counted(connection.next(count, failing) ? count.value(0).toLongLong() : 0);
    }
    const bool inRows = counted && counting == Counting::InRows;
    const auto query = connection.run(
        inRows ? statements::kCountedMarksOfMap : statements::kMarksOfMap, {mapName}, failing);
    const statements::MarkFields fields(query->record());
    // The count column exists only in the counted statement; -1 is never used, because the only
    // read of it is behind inRows.
    const int countField = inRows ? query->record().indexOf(QStringLiteral("marks")) : -1;
    bool first = true;
    while (connection.next(*query, failing)) {
        if (first && inRows) {
            counted(query->value(countField).toLongLong());
        }
        first = false;
        if (!visit(fields.read(*query))) {
            return;
        }
    }
    // A map without marks has no row to carry the count, so the zero is reported here.
    if (first && inRows) {
        counted(0);
    }
}

// Belongs in the same transaction as the change it records: logged apart, a change could be stored
// without its entry or the reverse. Gives the sequence number of the new entry.
qint64 MarkStore::logChange(platform::Connection& connection, qint64 key, ChangeKind kind,
                            const QString& token, const QString& failing, bool prune) {
    qint64 sequence = 0;
    {
        // An empty token is replaced by a fresh one, so no entry is logged with an empty token.
        const auto entry = connection.run(
            statements::kLogChange,
            {key, QLatin1String(changeKindText(kind)), token.isEmpty() ? newToken() : token,
             QDateTime::currentSecsSinceEpoch()},
            failing);
        if (!connection.next(*entry, failing)) {
            connection.fail(failing, QStringLiteral("a change just logged cannot be read back"));
        }
        sequence = entry->value(QStringLiteral("sequence")).toLongLong();
    }
    if (prune) {
        pruneChanges(connection, sequence, failing);
    }
    return sequence;
}

qint64 MarkStore::logChanges(platform::Connection& connection, const std::vector<qint64>& keys,
                             ChangeKind kind, const QString& failing) {
    // Without keys there would be no rows to insert; 0 stands for nothing logged, and pruning is
    // skipped too.
    if (keys.empty()) {
        return 0;
    }
    QVariantList values;
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // Four values for each key, in the order the statement binds them: keys 5 and 8 make eight
    // values. The statement is built for keys.size() entries, so the two must agree.
    for (const qint64 key : keys) {
        values << key << QLatin1String(changeKindText(kind)) << newToken() << now;
    }
    qint64 newest = 0;
    {
        QSqlQuery entries = connection.exec(statements::logChanges(keys.size()), values, failing);
        while (connection.next(entries, failing)) {
            // The largest number is sought because returned rows need not come in the order they
            // were inserted.
            newest = std::max(newest, entries.value(QStringLiteral("sequence")).toLongLong());
        }
    }
    if (newest == 0) {
        connection.fail(failing, QStringLiteral("changes just logged cannot be read back"));
    }
    pruneChanges(connection, newest, failing);
    return newest;
}

// Passes two limits, a time counted back from now by kKeptChangeSeconds and a sequence number
// counted back from newest by kKeptChanges.
void MarkStore::pruneChanges(platform::Connection& connection, qint64 newest,
                             const QString& failing) {
    connection.run(statements::kPruneChanges,
                   {QDateTime::currentSecsSinceEpoch() - kKeptChangeSeconds, newest - kKeptChanges},
                   failing);
}

// Gives 0 both for an empty log and when there is no reader, so a caller starting from there sees
// every later entry.
qint64 MarkStore::lastChange() {
    auto connection = changeLogReader();
    if (!connection) {
        return 0;
    }
    const QString failing = QStringLiteral("cannot be read");
    QSqlQuery query = connection->exec(statements::kLastChange, {}, failing);
    return connection->next(query, failing) ? query.value(0).toLongLong() : 0;
}

std::vector<Change> MarkStore::changesSince(qint64 sequence, int limit) {
    std::vector<Change> changes;
    auto connection = changeLogReader();
    if (!connection) {
        return changes;
    }
    const QString failing = QStringLiteral("cannot be read");
    const auto query = connection->run(statements::kChangesSince, {sequence, limit}, failing);
    while (connection->next(*query, failing)) {
        changes.push_back(readChange(*query));
    }
    return changes;
}

// The first member is 0 and stays unused by changesAfter here; the sequence number alone marks the
// place.
MarkStore::ChangePlace MarkStore::changePlaceNow() {
    return {0, lastChange()};
}

std::vector<Change> MarkStore::changesAfter(ChangePlace& place, int limit) {
    // Writers here commit one after the other, each entry after every lower one.
    std::vector<Change> changes = changesSince(place.sequence, limit);
    // The last entry must be the highest for this to work. With limit 1 and entries 41 and 42
    // after place 40, the first call moves to 41 and the next to 42; an empty result leaves the
    // place where it was.
    if (!changes.empty()) {
        place.sequence = changes.back().sequence;
    }
    return changes;
}

std::optional<Change> MarkStore::changeWithToken(const QString& token) {
    auto connection = changeLogReader();
    if (!connection) {
        return std::nullopt;
    }
    const QString failing = QStringLiteral("cannot be read");
    const auto query = connection->run(statements::kChangeByToken, {token}, failing);
    if (!connection->next(*query, failing)) {
        return std::nullopt;
    }
    Change change = readChange(*query);
    change.token = token;
    return change;
}

std::optional<MarkStore::MarkOfMap> MarkStore::markWithKey(qint64 key) {
    auto connection = changeLogReader();
    if (!connection) {
        return std::nullopt;
    }
    const QString failing = QStringLiteral("cannot be read");
    const auto query = connection->run(statements::kMarkByKey, {key}, failing);
    if (!connection->next(*query, failing)) {
        return std::nullopt;
    }
    const statements::MarkFields fields(query->record());
    return MarkOfMap{fields.read(*query), fields.mapName(*query)};
}

// Has three results: nothing when the token was never logged, the mark as it is stored now, or a
// mark with only its key when the write was logged but the mark is gone. Callers must tell the
// last from a full mark by its null values.
std::optional<StoredMark> MarkStore::storedWithToken(const QString& token) {
    const std::optional<Change> change = changeWithToken(token);
    if (!change) {
        return std::nullopt;
    }
    if (std::optional<MarkOfMap> found = markWithKey(change->key)) {
        return found->mark;
    }
    StoredMark gone;  // stored, and deleted since
    gone.key = change->key;
    return gone;
}

namespace {

// Whether a write with this token is in the change log: tried again after its connection was
// lost, a change that was committed all the same is not written twice.
bool logged(platform::Connection& connection, const QString& token) {
    const QString failing = QStringLiteral("cannot be read");
    const auto query = connection.run(statements::kChangeByToken, {token}, failing);
    return connection.next(*query, failing);
}

}  // namespace

// The row set gets one statement for the list of keys and another for a single mark's row.
// beginWrite_ opens each write transaction and logger_ records the change inside it, so each store
// can supply its own way of doing both.
MarkCursor::MarkCursor(std::shared_ptr<platform::Connection> connection, QString beginWrite,
                       ChangeLogger logger)
    : rows_(std::move(connection), statements::kMarkKeys, {}, statements::kMarkRow),
      beginWrite_(std::move(beginWrite)),
      logger_(std::move(logger)) {}

// Needs the row itself, while currentKey needs only a current position, so a key can be there when
// this gives nothing.
std::optional<StoredMark> MarkCursor::current() const {
    if (!rows_.rowFound()) {
        return std::nullopt;
    }
    StoredMark mark;
    mark.key = rows_.currentKey();
    mark.item = rows_.value(QStringLiteral("Item"));
    mark.quantity = rows_.value(QStringLiteral("Quantity"));
    mark.shape = rows_.value(QStringLiteral("shape"));
    mark.x = rows_.value(QStringLiteral("X Coordinates"));
    mark.y = rows_.value(QStringLiteral("Y Coordinates"));
    mark.x2 = rows_.value(QStringLiteral("x2"));
    mark.y2 = rows_.value(QStringLiteral("y2"));
    return mark;
}

void MarkCursor::moveToKey(qint64 key) {
    // The keys are in stored order, which is the order of the keys (kMarkKeys sorts by them).
    const QVector<qint64>& keys = rows_.keys();
    // Finds the first key not below the one sought. In 3, 7, 9, key 7 gives index 1, key 8 gives
    // index 2 (key 9), and key 10 gives index 3, past the last.
    rows_.moveTo(int(std::lower_bound(keys.begin(), keys.end(), key) - keys.begin()));
}

// Gives false for a key already in the list, so hearing of the same mark twice adds it once.
bool MarkCursor::join(qint64 key) {
    const QVector<qint64>& keys = rows_.keys();
    const auto at = std::lower_bound(keys.begin(), keys.end(), key);
    if (at != keys.end() && *at == key) {
        return false;
    }
    // Inserting at the found index keeps the list sorted: 8 goes into 3, 7, 9 at index 2.
    rows_.insertKey(int(at - keys.begin()), key);
    return true;
}

// Drops a key from the list without touching the database; an unknown key changes nothing.
bool MarkCursor::leave(qint64 key) {
    const QVector<qint64>& keys = rows_.keys();
    const auto at = std::lower_bound(keys.begin(), keys.end(), key);
    if (at == keys.end() || *at != key) {
        return false;
    }
    rows_.removeKey(int(at - keys.begin()));
    return true;
}

std::optional<int> MarkCursor::place() const {
    if (!rows_.hasCurrent()) {
        return std::nullopt;
    }
    const QVector<qint64>& keys = rows_.keys();
    // The index counts from 0 and the place from 1: in 3, 7, 9 the current key 7 has index 1 and
    // place 2.
    return int(std::lower_bound(keys.begin(), keys.end(), rows_.currentKey()) - keys.begin()) + 1;
}

QString MarkCursor::currentMapName() const {
    return rows_.rowFound() ? rows_.value(QStringLiteral("Map Name")).toString() : QString();
}

std::optional<qint64> MarkCursor::currentKey() const {
    if (!rows_.hasCurrent()) {
        return std::nullopt;
    }
    return rows_.currentKey();
}

// Deletes the current mark and gives whether anything was deleted. The key and the one after it
// are taken before the write, as the row set forgets the current key at the end.
bool MarkCursor::removeCurrent(const QString& token) {
    if (!rows_.hasCurrent()) {
        return false;
    }
    const qint64 key = rows_.currentKey();
    const QVector<qint64>& keys = rows_.keys();
    // upper_bound finds the first greater key: after 7 in 3, 7, 9 comes 9, after 9 nothing.
    const auto after = std::upper_bound(keys.begin(), keys.end(), key);
    const std::optional<qint64> following =
        after == keys.end() ? std::nullopt : std::optional<qint64>(*after);
    // Made once outside the lambda, so that a second attempt looks for the very token the first
    // one logged.
    const QString made = token.isEmpty() ? newToken() : token;
    bool again = false;
    const Written written = rows_.withConnection([&](platform::Connection& connection) {
        // exchange gives false on the first run and true on later ones, so the log is searched
        // only when the write is tried again.
        if (std::exchange(again, true) && logged(connection, made)) {
            return Written{true, std::nullopt};  // committed before the connection went
        }
        return deleteMark(connection, key, following, made);
    });
    if (written.next) {
        rows_.readAhead(*written.next);
    }
    // Done even when nothing was deleted, since the mark is then no longer stored and its key must
    // not stay current.
    rows_.forgetCurrent();
    return written.changed;
}

// Leaves the following key unused and offers no row to read ahead.
MarkCursor::Written MarkCursor::deleteMark(platform::Connection& connection, qint64 key,
                                           std::optional<qint64>, const QString& token) {
    const QString failing = QStringLiteral("cannot be written");
    int deleted = 0;
    platform::Transaction transaction(connection, beginWrite_, failing);
    for (const char* table : {"tbl_master", "Cord", "third"}) {
        const auto query = connection.run(
            statements::kDeleteRow.arg(platform::quoteIdentifier(QLatin1String(table))), {key},
            failing);
        // Qt gives -1 when the number of rows is unknown; max keeps that from cancelling a row
        // counted in another table.
        deleted += std::max(0, query->numRowsAffected());
    }
    // One row in any of the three tables is enough to count as deleted, so a mark with missing
    // rows can still be removed. If none was there, nothing is logged.
    if (deleted > 0) {
        logger_(connection, key, ChangeKind::Delete, token);
    }
    transaction.commit();
    return {deleted > 0, std::nullopt};
}

bool MarkCursor::replaceItem(const QString& item, const QString& token) {
    return replace(QStringLiteral("Item"), item, token);
}

bool MarkCursor::replaceQuantity(const QString& quantity, const QString& token) {
    return replace(QStringLiteral("Quantity"), quantity, token);
}

// Serves both replaceable fields and follows the same retry pattern as removeCurrent, but needs
// the row to have been found and stays on the mark.
bool MarkCursor::replace(const QString& field, const QString& value, const QString& token) {
    if (!rows_.rowFound()) {
        return false;
    }
    const qint64 key = rows_.currentKey();
    const QString made = token.isEmpty() ? newToken() : token;
    bool again = false;
    const Written written = rows_.withConnection([&](platform::Connection& connection) {
        if (std::exchange(again, true) && logged(connection, made)) {
            return Written{true, std::nullopt};  // committed before the connection went
        }
        return setMasterField(connection, key, field, value, made);
    });
    if (written.next) {
        rows_.readAhead(*written.next);
    }
    // Read again whether or not the update hit a row, so the cursor shows the mark as the database
    // has it now.
    rows_.reread();
    return written.changed;
}

MarkCursor::Written MarkCursor::setMasterField(platform::Connection& connection, qint64 key,
                                               const QString& field, const QString& value,
                                               const QString& token) {
    const QString failing = QStringLiteral("cannot be written");
    platform::Transaction transaction(connection, beginWrite_, failing);
    bool changed = false;
    {
        const auto query = connection.run(
            statements::kUpdateMaster.arg(platform::quoteIdentifier(field)), {value, key}, failing);
        changed = query->numRowsAffected() > 0;
    }
    // An update that hit no row means the mark is gone, and logging it would announce a change
    // that did not happen.
    if (changed) {
        logger_(connection, key, ChangeKind::Replace, token);
    }
    transaction.commit();
    return {changed, std::nullopt};
}

}  // namespace mapdb

#include "mapdb/Marks.h"

#include "mapdb/MapDatabase.h"

namespace mapdb {

using platform::DbError;

MarkWriter::MarkWriter(platform::DataFolder folder) : folder_(std::move(folder)) {}

MarkWriter::~MarkWriter() = default;  // the connection rolls back what it has not committed

namespace {

StoredPoint readPoint(platform::Connection& c, const QString& sql, qint64 key) {
    QSqlQuery query = c.exec(sql, {key});
    if (!query.next()) {
        throw DbError(QStringLiteral("The point just stored in \"%1\" cannot be read back.")
                          .arg(c.filePath()));
    }
    return {float(query.value(0).toDouble()), float(query.value(1).toDouble())};
}

}  // namespace

StoredWhat MarkWriter::storeWhat(const QString& quantity, const QString& item,
                                 const QString& mapName, const QString& shape) {
    // A mark whose release never came is dropped: its rows would pair with the next mark's.
    abandon();
    try {
        connection_ = openDatabase(connectionString(), folder_);
        connection_->beginTransaction();
        // One past the highest key of all three tables, so the mark's three rows can share it
        // even if the tables were left of unequal lengths.
        QSqlQuery next = connection_->exec(QStringLiteral(
            "SELECT max(coalesce((SELECT max(id) FROM tbl_master), 0), "
            "coalesce((SELECT max(id) FROM Cord), 0), coalesce((SELECT max(id) FROM third), 0))"));
        key_ = (next.next() ? next.value(0).toLongLong() : 0) + 1;
        next.finish();
        connection_->exec(
            QStringLiteral("INSERT INTO tbl_master (id, \"Quantity\", \"Item\", \"Map Name\", "
                           "\"shape\") VALUES (?, ?, ?, ?, ?)"),
            {key_, quantity, item, mapName, shape});
        QSqlQuery stored = connection_->exec(
            QStringLiteral("SELECT \"Item\", \"Quantity\" FROM tbl_master WHERE id = ?"), {key_});
        if (!stored.next()) {
            throw DbError(QStringLiteral("The row just stored in \"%1\" cannot be read back.")
                              .arg(connection_->filePath()));
        }
        return {stored.value(0).toString(), stored.value(1).toString()};
    } catch (const DbError&) {
        connection_.reset();
        throw;
    }
}

StoredPoint MarkWriter::storeStart(float x, float y, const QString& mapName) {
    if (!pending()) {
        throw DbError(QStringLiteral("No mark is begun: its start point cannot be stored."));
    }
    try {
        connection_->exec(QStringLiteral("INSERT INTO Cord (id, \"X Coordinates\", "
                                         "\"Y Coordinates\", \"Map Name\") VALUES (?, ?, ?, ?)"),
                          {key_, x, y, mapName});
        return readPoint(*connection_,
                         QStringLiteral("SELECT \"X Coordinates\", \"Y Coordinates\" FROM Cord "
                                        "WHERE id = ?"),
                         key_);
    } catch (const DbError&) {
        connection_.reset();
        throw;
    }
}

StoredPoint MarkWriter::storeEnd(float x2, float y2, const QString& mapName) {
    if (!pending()) {
        throw DbError(QStringLiteral("No mark is begun: its end point cannot be stored."));
    }
    try {
        connection_->exec(QStringLiteral("INSERT INTO third (id, \"x2\", \"y2\", \"Map Name\") "
                                         "VALUES (?, ?, ?, ?)"),
                          {key_, x2, y2, mapName});
        const StoredPoint point = readPoint(
            *connection_, QStringLiteral("SELECT \"x2\", \"y2\" FROM third WHERE id = ?"), key_);
        connection_->commit();
        connection_.reset();
        return point;
    } catch (const DbError&) {
        connection_.reset();
        throw;
    }
}

void MarkWriter::abandon() {
    // Destroying the connection rolls its transaction back.
    connection_.reset();
}

QString marksOfMapStatement() {
    // The index on Cord ("Map Name", id) finds the map's rows already in key order; the other
    // two tables are reached by key. LEFT JOINs keep a mark whose other rows are missing.
    return QStringLiteral(
        "SELECT c.id, c.\"X Coordinates\", c.\"Y Coordinates\", m.\"Item\", m.\"Quantity\", "
        "m.\"shape\", t.\"x2\", t.\"y2\" FROM Cord AS c "
        "LEFT JOIN tbl_master AS m ON m.id = c.id "
        "LEFT JOIN third AS t ON t.id = c.id "
        "WHERE c.\"Map Name\" = ? ORDER BY c.id");
}

std::vector<StoredMark> marksOfMap(platform::Connection& connection, const QString& mapName) {
    QSqlQuery query = connection.exec(marksOfMapStatement(), {mapName});
    std::vector<StoredMark> marks;
    while (query.next()) {
        StoredMark mark;
        mark.key = query.value(0).toLongLong();
        mark.x = query.value(1);
        mark.y = query.value(2);
        mark.item = query.value(3);
        mark.quantity = query.value(4);
        mark.shape = query.value(5);
        mark.x2 = query.value(6);
        mark.y2 = query.value(7);
        marks.push_back(std::move(mark));
    }
    return marks;
}

}  // namespace mapdb

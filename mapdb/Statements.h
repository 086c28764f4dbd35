#pragma once

#include "mapdb/Mark.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <QStringList>

#include <array>

// The statements every database engine runs the same way, each with the reader of its rows
// beside it. Tables and fields keep their stored names, quoted, so they mean the same on every
// engine; rows are read by field name, never by position.
namespace mapdb::statements {

// The three tables and the fields each must have for the program to work with it (a field of
// nullptr ends a shorter list).
struct TableShape {
    const char* name;
    std::array<const char*, 5> fields;
};
inline constexpr std::array<TableShape, 3> kTables{{
    {"tbl_master", {"id", "Item", "Quantity", "Map Name", "shape"}},
    {"Cord", {"id", "X Coordinates", "Y Coordinates", "Map Name", nullptr}},
    {"third", {"id", "x2", "y2", "Map Name", nullptr}},
}};

// Every mark of one map (the map name bound), in stored order: its Cord rows found through the
// index on the map name, the other two rows by key. LEFT JOINs keep a mark whose other rows are
// missing, so a reader can tell the user about it. Read with MarkFields.
inline const QString kMarksOfMap = QStringLiteral(
    "SELECT c.\"id\", c.\"X Coordinates\", c.\"Y Coordinates\", m.\"Item\", m.\"Quantity\", "
    "m.\"shape\", t.\"x2\", t.\"y2\" FROM \"Cord\" AS c "
    "LEFT JOIN \"tbl_master\" AS m ON m.\"id\" = c.\"id\" "
    "LEFT JOIN \"third\" AS t ON t.\"id\" = c.\"id\" "
    "WHERE c.\"Map Name\" = ? ORDER BY c.\"id\"");
// The same with the number of those rows beside each one, as "marks".
inline const QString kCountedMarksOfMap = QStringLiteral(
    "SELECT c.\"id\", c.\"X Coordinates\", c.\"Y Coordinates\", m.\"Item\", m.\"Quantity\", "
    "m.\"shape\", t.\"x2\", t.\"y2\", count(*) OVER () AS \"marks\" FROM \"Cord\" AS c "
    "LEFT JOIN \"tbl_master\" AS m ON m.\"id\" = c.\"id\" "
    "LEFT JOIN \"third\" AS t ON t.\"id\" = c.\"id\" "
    "WHERE c.\"Map Name\" = ? ORDER BY c.\"id\"");
// How many rows kMarksOfMap gives for the map name bound.
inline const QString kMarkCountOfMap =
    QStringLiteral("SELECT count(*) FROM \"Cord\" WHERE \"Map Name\" = ?");
// One mark by its key, with its Cord row's map name. Read with MarkFields.
inline const QString kMarkByKey = QStringLiteral(
    "SELECT c.\"id\", c.\"X Coordinates\", c.\"Y Coordinates\", m.\"Item\", m.\"Quantity\", "
    "m.\"shape\", t.\"x2\", t.\"y2\", c.\"Map Name\" FROM \"Cord\" AS c "
    "LEFT JOIN \"tbl_master\" AS m ON m.\"id\" = c.\"id\" "
    "LEFT JOIN \"third\" AS t ON t.\"id\" = c.\"id\" WHERE c.\"id\" = ?");

// The rows of kMarksOfMap and kMarkByKey, their fields found by name once per query.
class MarkFields {
  public:
    explicit MarkFields(const QSqlRecord& record)
        : key_(record.indexOf(QStringLiteral("id"))),
          x_(record.indexOf(QStringLiteral("X Coordinates"))),
          y_(record.indexOf(QStringLiteral("Y Coordinates"))),
          item_(record.indexOf(QStringLiteral("Item"))),
          quantity_(record.indexOf(QStringLiteral("Quantity"))),
          shape_(record.indexOf(QStringLiteral("shape"))),
          x2_(record.indexOf(QStringLiteral("x2"))),
          y2_(record.indexOf(QStringLiteral("y2"))),
          mapName_(record.indexOf(QStringLiteral("Map Name"))) {}

    StoredMark read(const QSqlQuery& row) const {
        StoredMark mark;
        mark.key = row.value(key_).toLongLong();
        mark.x = row.value(x_);
        mark.y = row.value(y_);
        mark.item = row.value(item_);
        mark.quantity = row.value(quantity_);
        mark.shape = row.value(shape_);
        mark.x2 = row.value(x2_);
        mark.y2 = row.value(y2_);
        return mark;
    }
    // The Cord row's map name, where the statement gives it.
    QString mapName(const QSqlQuery& row) const { return row.value(mapName_).toString(); }

  private:
    int key_, x_, y_, item_, quantity_, shape_, x2_, y2_, mapName_;
};

// The keys of the marks whose three rows are all stored, in stored order: the rows of the
// cursor over every mark.
inline const QString kMarkKeys = QStringLiteral(
    "SELECT m.\"id\" FROM \"tbl_master\" AS m JOIN \"Cord\" AS c ON c.\"id\" = m.\"id\" "
    "JOIN \"third\" AS t ON t.\"id\" = m.\"id\" ORDER BY m.\"id\"");
// The cursor's current mark by its key; its record set reads the fields by name.
inline const QString kMarkRow = QStringLiteral(
    "SELECT m.\"Item\", m.\"Quantity\", m.\"shape\", c.\"X Coordinates\", c.\"Y Coordinates\", "
    "t.\"x2\", t.\"y2\", c.\"Map Name\" FROM \"tbl_master\" AS m "
    "JOIN \"Cord\" AS c ON c.\"id\" = m.\"id\" "
    "JOIN \"third\" AS t ON t.\"id\" = m.\"id\" WHERE m.\"id\" = ?");
// A mark's row in one table by its key (the table's name quoted in).
inline const QString kDeleteRow = QStringLiteral("DELETE FROM %1 WHERE \"id\" = ?");
// A field of a mark's tbl_master row (the field's name quoted in), by its key.
inline const QString kUpdateMaster =
    QStringLiteral("UPDATE \"tbl_master\" SET %1 = ? WHERE \"id\" = ?");

// The map names marks are stored under ("map"), each with its number of marks ("marks").
inline const QString kMapCounts = QStringLiteral(
    "SELECT \"Map Name\" AS \"map\", count(*) AS \"marks\" FROM \"Cord\" "
    "WHERE \"Map Name\" IS NOT NULL GROUP BY \"Map Name\"");

// Every mark whose three rows are all stored, in stored order, with every field of its rows:
// what a copy reads. Read with readEveryMark.
inline const QString kEveryMark = QStringLiteral(
    "SELECT m.\"Quantity\", m.\"Item\", m.\"Map Name\" AS \"master map\", m.\"shape\", "
    "c.\"X Coordinates\", c.\"Y Coordinates\", c.\"Map Name\" AS \"cord map\", t.\"x2\", "
    "t.\"y2\", t.\"Map Name\" AS \"third map\" "
    "FROM \"tbl_master\" AS m JOIN \"Cord\" AS c ON c.\"id\" = m.\"id\" "
    "JOIN \"third\" AS t ON t.\"id\" = m.\"id\" ORDER BY m.\"id\"");
// The rows of kEveryMark, their fields found by name once per query.
class EveryMarkFields {
  public:
    explicit EveryMarkFields(const QSqlRecord& record) {
        for (std::size_t i = 0; i < kNames.size(); ++i) {
            index_[i] = record.indexOf(QLatin1String(kNames[i]));
        }
    }
    void read(const QSqlQuery& row, MarkRows& rows) const {
        QVariant* fields[] = {&rows.quantity, &rows.item,        &rows.masterMapName, &rows.shape,
                              &rows.x,        &rows.y,           &rows.cordMapName,   &rows.x2,
                              &rows.y2,       &rows.thirdMapName};
        for (std::size_t i = 0; i < kNames.size(); ++i) {
            *fields[i] = row.value(index_[i]);
        }
    }

  private:
    // In the order of the fields of MarkRows.
    static constexpr std::array<const char*, 10> kNames{
        "Quantity",      "Item",     "master map", "shape", "X Coordinates",
        "Y Coordinates", "cord map", "x2",         "y2",    "third map"};
    std::array<int, 10> index_{};
};
inline const QString kCountEveryMark = QStringLiteral(
    "SELECT count(*) FROM \"tbl_master\" AS m JOIN \"Cord\" AS c ON c.\"id\" = m.\"id\" "
    "JOIN \"third\" AS t ON t.\"id\" = m.\"id\"");

// A mark's three rows under its key, each giving back its values as stored.
inline const QString kInsertMaster = QStringLiteral(
    "INSERT INTO \"tbl_master\" (\"id\", \"Quantity\", \"Item\", \"Map Name\", \"shape\") "
    "VALUES (?, ?, ?, ?, ?) RETURNING \"Item\", \"Quantity\", \"shape\"");
inline const QString kInsertCord = QStringLiteral(
    "INSERT INTO \"Cord\" (\"id\", \"X Coordinates\", \"Y Coordinates\", \"Map Name\") "
    "VALUES (?, ?, ?, ?) RETURNING \"X Coordinates\", \"Y Coordinates\"");
inline const QString kInsertThird = QStringLiteral(
    "INSERT INTO \"third\" (\"id\", \"x2\", \"y2\", \"Map Name\") VALUES (?, ?, ?, ?) "
    "RETURNING \"x2\", \"y2\"");

// The change log: one row for every change to the marks, written in the transaction of the
// change. "sequence" grows with every entry; "key" is the mark's, "kind" one of the texts of
// ChangeKind, "token" the writer's own unique text for that change, "at" the seconds since
// 1970 when it was written.
inline constexpr const char* kChangeLog = "mark_changes";
inline const QString kLogChange = QStringLiteral(
    "INSERT INTO \"mark_changes\" (\"key\", \"kind\", \"token\", \"at\") VALUES (?, ?, ?, ?) "
    "RETURNING \"sequence\"");
// The entries of several changes in one statement: count rows of four values each, in the
// order of kLogChange's.
inline QString logChanges(std::size_t count) {
    QStringList rows;
    for (std::size_t i = 0; i < count; ++i) {
        rows << QStringLiteral("(?, ?, ?, ?)");
    }
    return QStringLiteral(
               "INSERT INTO \"mark_changes\" (\"key\", \"kind\", \"token\", \"at\") "
               "VALUES %1 RETURNING \"sequence\"")
        .arg(rows.join(QStringLiteral(", ")));
}
// Of the pruning's condition, the part for age, its one value the oldest time an entry may
// have and stay: an entry goes only if it comes before the first entry that young. Entries
// are written in time order, so those before it are all older; finding it reads the log from
// its start only as far as the old entries go, where testing each entry's own time would read
// every entry further back than the count bound (a million after a big import) at every
// change. An entry older than the bound that follows a younger one (the clock put back) stays
// until every entry before it is as old.
inline const QString kOlderThanEveryYoungEntry = QStringLiteral(
    "\"sequence\" < coalesce((SELECT \"sequence\" FROM \"mark_changes\" WHERE \"at\" >= ? "
    "ORDER BY \"sequence\" LIMIT 1), 9223372036854775807)");
// Entries both older than the age bound and further back than the count bound go: the age
// bound's value first, then the newest entry that the count bound keeps nothing before. The
// bound for age comes first: SQLite ends the scan of the keys at the first of two bounds on
// them.
inline const QString kPruneChanges = QStringLiteral("DELETE FROM \"mark_changes\" WHERE ") +
                                     kOlderThanEveryYoungEntry +
                                     QStringLiteral(" AND \"sequence\" <= ?");
inline const QString kChangesSince = QStringLiteral(
    "SELECT \"sequence\", \"key\", \"kind\", \"token\" FROM \"mark_changes\" "
    "WHERE \"sequence\" > ? ORDER BY \"sequence\" LIMIT ?");
inline const QString kLastChange =
    QStringLiteral("SELECT coalesce(max(\"sequence\"), 0) FROM \"mark_changes\"");
inline const QString kChangeByToken = QStringLiteral(
    "SELECT \"sequence\", \"key\", \"kind\", \"token\" FROM \"mark_changes\" WHERE \"token\" = ?");

}  // namespace mapdb::statements

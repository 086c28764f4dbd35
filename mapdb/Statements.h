#pragma once

#include <QString>

#include <array>

// The statements every database engine runs the same way. Tables and fields keep their stored
// names, quoted, so they mean the same on every engine.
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
// missing, so a reader can tell the user about it.
inline const QString kMarksOfMap = QStringLiteral(
    "SELECT c.\"id\", c.\"X Coordinates\", c.\"Y Coordinates\", m.\"Item\", m.\"Quantity\", "
    "m.\"shape\", t.\"x2\", t.\"y2\" FROM \"Cord\" AS c "
    "LEFT JOIN \"tbl_master\" AS m ON m.\"id\" = c.\"id\" "
    "LEFT JOIN \"third\" AS t ON t.\"id\" = c.\"id\" "
    "WHERE c.\"Map Name\" = ? ORDER BY c.\"id\"");

// The map names marks are stored under, each with its number of marks.
inline const QString kMapCounts = QStringLiteral(
    "SELECT \"Map Name\", count(*) FROM \"Cord\" WHERE \"Map Name\" IS NOT NULL "
    "GROUP BY \"Map Name\"");

// Every mark whose three rows are all stored, in stored order, with every field of its rows:
// what a copy reads. Its fields in the order of MarkRows.
inline const QString kEveryMark = QStringLiteral(
    "SELECT m.\"Quantity\", m.\"Item\", m.\"Map Name\", m.\"shape\", c.\"X Coordinates\", "
    "c.\"Y Coordinates\", c.\"Map Name\", t.\"x2\", t.\"y2\", t.\"Map Name\" "
    "FROM \"tbl_master\" AS m JOIN \"Cord\" AS c ON c.\"id\" = m.\"id\" "
    "JOIN \"third\" AS t ON t.\"id\" = m.\"id\" ORDER BY m.\"id\"");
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
// Entries both older than the age bound and further back than the count bound go.
inline const QString kPruneChanges =
    QStringLiteral("DELETE FROM \"mark_changes\" WHERE \"sequence\" <= ? AND \"at\" < ?");
inline const QString kChangesSince = QStringLiteral(
    "SELECT \"sequence\", \"key\", \"kind\", \"token\" FROM \"mark_changes\" "
    "WHERE \"sequence\" > ? ORDER BY \"sequence\" LIMIT ?");
inline const QString kLastChange =
    QStringLiteral("SELECT coalesce(max(\"sequence\"), 0) FROM \"mark_changes\"");
inline const QString kChangeByToken = QStringLiteral(
    "SELECT \"sequence\", \"key\", \"kind\" FROM \"mark_changes\" WHERE \"token\" = ?");
// One mark by its key, its fields in the order of kMarksOfMap.
inline const QString kMarkByKey = QStringLiteral(
    "SELECT c.\"id\", c.\"X Coordinates\", c.\"Y Coordinates\", m.\"Item\", m.\"Quantity\", "
    "m.\"shape\", t.\"x2\", t.\"y2\", c.\"Map Name\" FROM \"Cord\" AS c "
    "LEFT JOIN \"tbl_master\" AS m ON m.\"id\" = c.\"id\" "
    "LEFT JOIN \"third\" AS t ON t.\"id\" = c.\"id\" WHERE c.\"id\" = ?");

}  // namespace mapdb::statements

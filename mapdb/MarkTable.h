#pragma once

#include "mapdb/Mark.h"
#include "mapdb/MarkStore.h"
#include "platform/Database.h"

#include <QString>
#include <QVariant>
#include <QVariantList>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace mapdb {

// The columns of the marks seen as one table, in the order a window shows them.
enum class MarkColumn { Key, MapName, Item, Area, Shape, X1, Y1, X2, Y2 };
inline constexpr int kMarkColumnCount = 9;

// Which marks: those of one map (Cord "Map Name", exactly) or of all maps, and those whose
// item or area holds a text anywhere, in any letter case.
struct MarkFilter {
    std::optional<QString> mapName;
    QString text;  // empty: every mark
};

// The order of the rows: by one column, ties in key order (by item: then by area, and by area:
// then by item). A value that is missing comes before every other one in ascending order.
struct MarkOrder {
    MarkColumn column = MarkColumn::Key;
    bool descending = false;
};

// One mark as a row: its key, and every column's value as the database holds it.
struct MarkRow {
    qint64 key = 0;
    std::array<QVariant, kMarkColumnCount> values;  // by MarkColumn; values[Key] is the key
    const QVariant& operator[](MarkColumn column) const { return values[std::size_t(column)]; }
};

// How many of the marks found have one item and one area text.
struct ItemAreaCount {
    QVariant item;
    QVariant area;
    qint64 marks = 0;
};

// A mark's three rows under its key, as a delete took them out, to be put back as they were.
struct KeyedMarkRows {
    qint64 key = 0;
    MarkRows rows;
    std::array<bool, 3> present{};  // which of tbl_master, Cord and third held a row
};

// The stored marks as one table, for a window that shows them a page at a time: counts, pages
// in an order, the maps, and changes of many marks at once. Each call is one statement (a
// change: one short transaction) that an index serves, so no call reads every row into memory.
// A mark is a Cord row, whose map name it is found by; its tbl_master and third rows are
// joined by key (a missing one leaves its columns empty), as when a map is reopened. The SQL is the
// same for every engine but for the text search.
class MarkTable {
  public:
    // What an engine gives the table.
    struct Engine {
        // A connection that reads; nothing when there are no marks (no database or no tables).
        std::function<std::shared_ptr<platform::Connection>()> reader;
        // A read failed: a connection the reader keeps is let go of (empty: nothing to do).
        std::function<void()> readFailed;
        // A connection that writes, to a database with the current schema.
        std::function<std::shared_ptr<platform::Connection>()> writer;
        QString beginWrite;  // the statement that begins a transaction that will write
        MarkCursor::ChangeLogger log;
        // The same for a change of one kind to several marks, in as few statements as it can.
        std::function<void(platform::Connection&, const std::vector<qint64>& keys, ChangeKind)>
            logMany;
        // The condition that a mark's item or area holds the text (any letter case), on
        // tbl_master as m and Cord as c, with its bound values.
        std::function<std::pair<QString, QVariantList>(platform::Connection&, const QString&)>
            textCondition;
    };

    explicit MarkTable(Engine engine) : engine_(std::move(engine)) {}

    qint64 count(const MarkFilter& filter);
    // At most `limit` rows from position `offset` (0 is the first) in that order.
    std::vector<MarkRow> rows(const MarkFilter& filter, const MarkOrder& order, qint64 offset,
                              int limit);
    // At most `limit` rows that follow the row `after` in that order: the next page after one
    // read, found without skipping the rows before it.
    std::vector<MarkRow> rowsAfter(const MarkFilter& filter, const MarkOrder& order,
                                   const MarkRow& after, int limit);
    // Every map name with its number of marks, in the order of the names.
    std::vector<MapCount> maps();
    // The marks found, counted by item and area.
    std::vector<ItemAreaCount> itemAreas(const MarkFilter& filter);

    // Deletes the marks under these keys, their three rows each, all in one transaction, and
    // gives back the rows taken out (none for a key no longer stored).
    std::vector<KeyedMarkRows> remove(const std::vector<qint64>& keys);
    // Stores marks again under their own keys, with the rows they had, in one transaction.
    void restore(const std::vector<KeyedMarkRows>& marks);
    // Sets a mark's item or area (column Item or Area) to text, exactly as given, in one short
    // transaction. False when the mark is no longer stored.
    bool setText(qint64 key, MarkColumn column, const QString& text);

    // The rows of one mark; nothing when it is not stored.
    std::optional<MarkRow> row(qint64 key);

  private:
    // Runs a read with the reader's connection (none: no marks), telling the engine of a
    // failure before passing it on.
    template <typename Result, typename Read>
    Result read(Read&& run);
    std::vector<MarkRow> page(const MarkFilter& filter, const MarkOrder& order,
                              const std::pair<QString, QVariantList>& after, qint64 offset,
                              int limit);

    Engine engine_;
};

// A mark put back as a reading of its map finds it: its Cord row holds its place and its map
// name, and its other rows' fields are empty when they are missing. Nothing without a Cord row.
std::optional<MarkStore::MarkOfMap> markOfRows(const KeyedMarkRows& mark);

// The number in an area text such as "300m2", "300 m2" or "1,000 m2": the digits it starts
// with (after blanks), a comma or blank between groups of three allowed, and a fraction after
// a point. Nothing when the text does not begin with a number.
std::optional<double> areaNumber(const QString& text);

// A LIKE pattern that finds text anywhere in a value, its own % _ and \ escaped with \.
QString containsPattern(QString text);

}  // namespace mapdb

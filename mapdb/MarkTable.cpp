#include "mapdb/MarkTable.h"

#include "mapdb/Statements.h"

#include <QHash>

#include <algorithm>
#include <iterator>

namespace mapdb {

using platform::Connection;

namespace {

const QString kReading = QStringLiteral("cannot be read");
const QString kWriting = QStringLiteral("cannot be written");

// The expression each column of a mark is selected and sorted by, indexed by MarkColumn: the
// statement that reads a row and the reader below both take their order from this one list.
const std::array<QString, kMarkColumnCount> kColumnExpressions = {
    QStringLiteral("c.\"id\""),
    QStringLiteral("c.\"Map Name\""),
    QStringLiteral("m.\"Item\""),
    QStringLiteral("m.\"Quantity\""),
    QStringLiteral("m.\"shape\""),
    QStringLiteral("c.\"X Coordinates\""),
    QStringLiteral("c.\"Y Coordinates\""),
    QStringLiteral("t.\"x2\""),
    QStringLiteral("t.\"y2\""),
};
const QString& expressionOf(MarkColumn column) {
    return kColumnExpressions[std::size_t(column)];
}

QString rowColumns() {
    QStringList all;
    for (const QString& expression : kColumnExpressions) {
        all << expression;
    }
    return all.join(QStringLiteral(", "));
}
const QString kRowColumns = rowColumns();
const QString kJoined = QStringLiteral(
    "FROM \"Cord\" AS c LEFT JOIN \"tbl_master\" AS m ON m.\"id\" = c.\"id\" "
    "LEFT JOIN \"third\" AS t ON t.\"id\" = c.\"id\"");

// The columns an order sorts by, before the key: an item sorts by its area next, and an area
// by its item.
std::vector<MarkColumn> sortColumns(MarkColumn column) {
    switch (column) {
        case MarkColumn::Key:
            return {};
        case MarkColumn::Item:
            return {MarkColumn::Item, MarkColumn::Area};
        case MarkColumn::Area:
            return {MarkColumn::Area, MarkColumn::Item};
        default:
            return {column};
    }
}
QStringList sortTerms(MarkColumn column) {
    QStringList terms;
    for (const MarkColumn c : sortColumns(column)) {
        terms << expressionOf(c);
    }
    return terms;
}

// The condition that a row comes after `after` in that order (missing values first going up,
// last going down, then the key), with its bound values: the rows that follow a page already
// read are then found through the order's index instead of by skipping every row before them.
std::pair<QString, QVariantList> afterRow(const MarkOrder& order, const MarkRow& after) {
    const QString key = expressionOf(MarkColumn::Key);
    QString condition = key + (order.descending ? QStringLiteral(" < ?") : QStringLiteral(" > ?"));
    QVariantList values{after.key};
    const std::vector<MarkColumn> columns = sortColumns(order.column);
    // From the last term to the first: after on this term, or equal on it and after on the
    // terms that follow.
    for (auto column = columns.rbegin(); column != columns.rend(); ++column) {
        const QString term = expressionOf(*column);
        const QVariant& value = after[*column];
        QString beyond;
        QString equal;
        QVariantList beyondValues;
        QVariantList equalValues;
        if (value.isNull()) {
            beyond =
                order.descending ? QStringLiteral("1 = 0") : term + QStringLiteral(" IS NOT NULL");
            equal = term + QStringLiteral(" IS NULL");
        } else {
            beyond = order.descending ? QStringLiteral("(%1 < ? OR %1 IS NULL)").arg(term)
                                      : term + QStringLiteral(" > ?");
            beyondValues << value;
            equal = term + QStringLiteral(" = ?");
            equalValues << value;
        }
        condition = QStringLiteral("(%1 OR (%2 AND %3))").arg(beyond, equal, condition);
        values = beyondValues + equalValues + values;
    }
    return {condition, values};
}

QString orderBy(const MarkOrder& order) {
    // Missing values first going up, last going down: the same on every engine.
    const QString direction =
        order.descending ? QStringLiteral(" DESC NULLS LAST") : QStringLiteral(" ASC NULLS FIRST");
    QStringList terms;
    for (const QString& term : sortTerms(order.column)) {
        terms << term + direction;
    }
    terms << QStringLiteral("c.\"id\"") +
                 (order.descending ? QStringLiteral(" DESC") : QStringLiteral(" ASC"));
    return QStringLiteral(" ORDER BY ") + terms.join(QStringLiteral(", "));
}

// The FROM and WHERE of a filter, with its bound values. The joins a statement does not use
// are left out by the database (each joins on the other table's key).
struct Where {
    QString sql;
    QVariantList values;
};

}  // namespace

namespace {

// The tables a statement joins to Cord: every one for the rows shown; for counting and for
// finding which rows a page holds, only those its conditions and order use (the tables are
// joined by key, so leaving one out changes no count and no order).
struct Joins {
    bool master = false;
    bool third = false;
};
Joins usedBy(const std::optional<MarkOrder>& order) {
    Joins joins;
    if (order) {
        joins.master = order->column == MarkColumn::Item || order->column == MarkColumn::Area ||
                       order->column == MarkColumn::Shape;
        joins.third = order->column == MarkColumn::X2 || order->column == MarkColumn::Y2;
    }
    return joins;
}

Where whereOf(const MarkTable::Engine& engine, Connection& c, const MarkFilter& filter, Joins joins,
              const std::pair<QString, QVariantList>& extra = {}) {
    Where where;
    QStringList conditions;
    if (filter.mapName) {
        conditions << QStringLiteral("c.\"Map Name\" = ?");
        where.values << *filter.mapName;
    }
    if (!filter.text.isEmpty()) {
        auto [condition, values] = engine.textCondition(c, filter.text);
        conditions << QStringLiteral("(%1)").arg(condition);
        where.values << values;
        joins.master = joins.master || condition.contains(QLatin1String("m."));
    }
    if (!extra.first.isEmpty()) {
        conditions << extra.first;
        where.values << extra.second;
    }
    where.sql = QStringLiteral("FROM \"Cord\" AS c");
    if (joins.master) {
        where.sql += QStringLiteral(" LEFT JOIN \"tbl_master\" AS m ON m.\"id\" = c.\"id\"");
    }
    if (joins.third) {
        where.sql += QStringLiteral(" LEFT JOIN \"third\" AS t ON t.\"id\" = c.\"id\"");
    }
    if (!conditions.isEmpty()) {
        where.sql += QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND "));
    }
    return where;
}

// Reads a row selected with kRowColumns: its fields stand in the order of MarkColumn.
MarkRow rowFrom(const QSqlQuery& query) {
    MarkRow row;
    row.key = query.value(int(MarkColumn::Key)).toLongLong();
    for (int i = 0; i < kMarkColumnCount; ++i) {
        row.values[std::size_t(i)] = query.value(i);
    }
    return row;
}

}  // namespace

template <typename Result, typename Read>
Result MarkTable::read(Read&& run) {
    try {
        auto c = engine_.reader();
        if (!c) {
            return Result{};
        }
        return run(*c);
    } catch (const platform::DbError&) {
        if (engine_.readFailed) {
            engine_.readFailed();
        }
        throw;
    }
}

qint64 MarkTable::count(const MarkFilter& filter) {
    return read<qint64>([&](Connection& c) -> qint64 {
        const Where where = whereOf(engine_, c, filter, Joins{});
        QSqlQuery query =
            c.exec(QStringLiteral("SELECT count(*) ") + where.sql, where.values, kReading);
        return c.next(query, kReading) ? query.value(0).toLongLong() : 0;
    });
}

std::vector<MarkRow> MarkTable::rows(const MarkFilter& filter, const MarkOrder& order,
                                     qint64 offset, int limit) {
    if (limit <= 0 || offset < 0) {
        return {};
    }
    return page(filter, order, {}, offset, limit);
}

std::vector<MarkRow> MarkTable::rowsAfter(const MarkFilter& filter, const MarkOrder& order,
                                          const MarkRow& after, int limit) {
    if (limit <= 0) {
        return {};
    }
    return page(filter, order, afterRow(order, after), 0, limit);
}

std::vector<MarkRow> MarkTable::page(const MarkFilter& filter, const MarkOrder& order,
                                     const std::pair<QString, QVariantList>& after, qint64 offset,
                                     int limit) {
    return read<std::vector<MarkRow>>([&](Connection& c) {
        std::vector<MarkRow> rows;
        // The page's keys first, through as few tables as the order and filter need, so the
        // rows skipped to reach it cost only their index entries; then its rows whole.
        const Where keys = whereOf(engine_, c, filter, usedBy(order), after);
        QVariantList values = keys.values;
        values << limit << offset;
        QSqlQuery query =
            c.exec(QStringLiteral("SELECT %1 %2 WHERE c.\"id\" IN (SELECT c.\"id\" %3%4 LIMIT ? "
                                  "OFFSET ?)%4")
                       .arg(kRowColumns, kJoined, keys.sql, orderBy(order)),
                   values, kReading);
        while (c.next(query, kReading)) {
            rows.push_back(rowFrom(query));
        }
        return rows;
    });
}

std::vector<MapCount> MarkTable::maps() {
    return read<std::vector<MapCount>>([&](Connection& c) {
        std::vector<MapCount> maps;
        // Through the index on the map name, which holds every Cord row's name.
        QSqlQuery query =
            c.exec(QStringLiteral("SELECT c.\"Map Name\", count(*) FROM \"Cord\" AS c WHERE "
                                  "c.\"Map Name\" IS NOT NULL GROUP BY c.\"Map Name\" ORDER BY "
                                  "c.\"Map Name\""),
                   {}, kReading);
        while (c.next(query, kReading)) {
            maps.push_back({query.value(0).toString(), query.value(1).toLongLong()});
        }
        return maps;
    });
}

std::vector<ItemAreaCount> MarkTable::itemAreas(const MarkFilter& filter) {
    return read<std::vector<ItemAreaCount>>([&](Connection& c) {
        std::vector<ItemAreaCount> counts;
        const Where where = whereOf(engine_, c, filter, Joins{true, false});
        QSqlQuery query = c.exec(QStringLiteral("SELECT m.\"Item\", m.\"Quantity\", count(*) %1 "
                                                "GROUP BY m.\"Item\", m.\"Quantity\"")
                                     .arg(where.sql),
                                 where.values, kReading);
        while (c.next(query, kReading)) {
            counts.push_back({query.value(0), query.value(1), query.value(2).toLongLong()});
        }
        return counts;
    });
}

std::optional<MarkRow> MarkTable::row(qint64 key) {
    return read<std::optional<MarkRow>>([&](Connection& c) -> std::optional<MarkRow> {
        QSqlQuery query =
            c.exec(QStringLiteral("SELECT %1 %2 WHERE c.\"id\" = ?").arg(kRowColumns, kJoined),
                   {key}, kReading);
        if (!c.next(query, kReading)) {
            return std::nullopt;
        }
        return rowFrom(query);
    });
}

namespace {

// Keys are read and written this many at a time, each batch one statement per table.
constexpr std::size_t kBatch = 200;

QString placeholders(std::size_t count, const QString& one) {
    QStringList all;
    for (std::size_t i = 0; i < count; ++i) {
        all << one;
    }
    return all.join(QStringLiteral(", "));
}

}  // namespace

std::vector<KeyedMarkRows> MarkTable::remove(const std::vector<qint64>& keys) {
    std::vector<KeyedMarkRows> taken;
    if (keys.empty()) {
        return taken;
    }
    auto c = engine_.writer();
    platform::Transaction transaction(*c, engine_.beginWrite, kWriting);
    for (std::size_t from = 0; from < keys.size(); from += kBatch) {
        const std::size_t count = std::min(kBatch, keys.size() - from);
        QVariantList values;
        for (std::size_t i = from; i < from + count; ++i) {
            values << keys[i];
        }
        const QString in =
            QStringLiteral("\"id\" IN (%1)").arg(placeholders(count, QStringLiteral("?")));
        QHash<qint64, KeyedMarkRows> found;
        // Each table's rows are read back by field name, so the list of fields selected and the
        // reader cannot disagree on an order.
        const auto rowsOf = [&](const char* table, const char* fields, int which,
                                const std::function<void(MarkRows&, const QSqlQuery&)>& take) {
            QSqlQuery query = c->exec(QStringLiteral("SELECT \"id\", %1 FROM \"%2\" WHERE %3")
                                          .arg(QLatin1String(fields), QLatin1String(table), in),
                                      values, kWriting);
            while (c->next(query, kWriting)) {
                const qint64 key = query.value(QStringLiteral("id")).toLongLong();
                KeyedMarkRows& mark = found[key];
                mark.key = key;
                mark.present[std::size_t(which)] = true;
                take(mark.rows, query);
            }
        };
        rowsOf("tbl_master", "\"Quantity\", \"Item\", \"Map Name\", \"shape\"", 0,
               [](MarkRows& r, const QSqlQuery& q) {
                   r.quantity = q.value(QStringLiteral("Quantity"));
                   r.item = q.value(QStringLiteral("Item"));
                   r.masterMapName = q.value(QStringLiteral("Map Name"));
                   r.shape = q.value(QStringLiteral("shape"));
               });
        rowsOf("Cord", "\"X Coordinates\", \"Y Coordinates\", \"Map Name\"", 1,
               [](MarkRows& r, const QSqlQuery& q) {
                   r.x = q.value(QStringLiteral("X Coordinates"));
                   r.y = q.value(QStringLiteral("Y Coordinates"));
                   r.cordMapName = q.value(QStringLiteral("Map Name"));
               });
        rowsOf("third", "\"x2\", \"y2\", \"Map Name\"", 2, [](MarkRows& r, const QSqlQuery& q) {
            r.x2 = q.value(QStringLiteral("x2"));
            r.y2 = q.value(QStringLiteral("y2"));
            r.thirdMapName = q.value(QStringLiteral("Map Name"));
        });
        for (const char* table : {"tbl_master", "Cord", "third"}) {
            c->exec(QStringLiteral("DELETE FROM \"%1\" WHERE %2").arg(QLatin1String(table), in),
                    values, kWriting);
        }
        // In the order asked for; a key no longer stored (deleted meanwhile) is left out.
        std::vector<qint64> gone;
        for (std::size_t i = from; i < from + count; ++i) {
            if (auto mark = found.find(keys[i]); mark != found.end()) {
                gone.push_back(keys[i]);
                taken.push_back(std::move(mark.value()));
                found.erase(mark);
            }
        }
        engine_.logMany(*c, gone, ChangeKind::Delete);
    }
    transaction.commit();
    return taken;
}

void MarkTable::restore(const std::vector<KeyedMarkRows>& marks) {
    if (marks.empty()) {
        return;
    }
    auto c = engine_.writer();
    platform::Transaction transaction(*c, engine_.beginWrite, kWriting);
    struct Table {
        const char* insert;
        QString row;
        std::function<void(QVariantList&, const KeyedMarkRows&)> values;
    };
    const Table tables[] = {
        {"INSERT INTO \"tbl_master\" (\"id\", \"Quantity\", \"Item\", \"Map Name\", \"shape\") "
         "VALUES ",
         QStringLiteral("(?, ?, ?, ?, ?)"),
         [](QVariantList& v, const KeyedMarkRows& m) {
             v << m.key << m.rows.quantity << m.rows.item << m.rows.masterMapName << m.rows.shape;
         }},
        {"INSERT INTO \"Cord\" (\"id\", \"X Coordinates\", \"Y Coordinates\", \"Map Name\") "
         "VALUES ",
         QStringLiteral("(?, ?, ?, ?)"),
         [](QVariantList& v, const KeyedMarkRows& m) {
             v << m.key << m.rows.x << m.rows.y << m.rows.cordMapName;
         }},
        {"INSERT INTO \"third\" (\"id\", \"x2\", \"y2\", \"Map Name\") VALUES ",
         QStringLiteral("(?, ?, ?, ?)"),
         [](QVariantList& v, const KeyedMarkRows& m) {
             v << m.key << m.rows.x2 << m.rows.y2 << m.rows.thirdMapName;
         }},
    };
    for (std::size_t from = 0; from < marks.size(); from += kBatch) {
        const std::size_t count = std::min(kBatch, marks.size() - from);
        for (std::size_t t = 0; t < std::size(tables); ++t) {
            QVariantList values;
            std::size_t rows = 0;
            for (std::size_t i = from; i < from + count; ++i) {
                if (marks[i].present[t]) {
                    tables[t].values(values, marks[i]);
                    ++rows;
                }
            }
            if (rows > 0) {
                c->exec(QLatin1String(tables[t].insert) + placeholders(rows, tables[t].row), values,
                        kWriting);
            }
        }
        std::vector<qint64> back;
        for (std::size_t i = from; i < from + count; ++i) {
            back.push_back(marks[i].key);
        }
        engine_.logMany(*c, back, ChangeKind::Append);
    }
    transaction.commit();
}

bool MarkTable::setText(qint64 key, MarkColumn column, const QString& text) {
    if (column != MarkColumn::Item && column != MarkColumn::Area) {
        return false;  // only the item and the area are ever changed
    }
    auto c = engine_.writer();
    platform::Transaction transaction(*c, engine_.beginWrite, kWriting);
    const QSqlQuery query =
        c->exec(QStringLiteral("UPDATE \"tbl_master\" SET %1 = ? WHERE \"id\" = ?")
                    .arg(column == MarkColumn::Item ? QStringLiteral("\"Item\"")
                                                    : QStringLiteral("\"Quantity\"")),
                {text, key}, kWriting);
    const bool changed = query.numRowsAffected() > 0;
    if (changed) {
        engine_.log(*c, key, ChangeKind::Replace, QString());
    }
    transaction.commit();
    return changed;
}

std::optional<MarkStore::MarkOfMap> markOfRows(const KeyedMarkRows& mark) {
    if (!mark.present[1]) {
        return std::nullopt;
    }
    MarkStore::MarkOfMap found;
    found.mark.key = mark.key;
    found.mark.x = mark.rows.x;
    found.mark.y = mark.rows.y;
    found.mapName = mark.rows.cordMapName.toString();
    if (mark.present[0]) {
        found.mark.item = mark.rows.item;
        found.mark.quantity = mark.rows.quantity;
        found.mark.shape = mark.rows.shape;
    }
    if (mark.present[2]) {
        found.mark.x2 = mark.rows.x2;
        found.mark.y2 = mark.rows.y2;
    }
    return found;
}

QString containsPattern(QString text) {
    text.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    text.replace(QLatin1Char('%'), QStringLiteral("\\%"));
    text.replace(QLatin1Char('_'), QStringLiteral("\\_"));
    return QLatin1Char('%') + text + QLatin1Char('%');
}

std::optional<double> areaNumber(const QString& text) {
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && text[i].isSpace()) {
        ++i;
    }
    const auto digits = [&](qsizetype from) {
        qsizetype j = from;
        while (j < n && text[j] >= QLatin1Char('0') && text[j] <= QLatin1Char('9')) {
            ++j;
        }
        return j - from;
    };
    qsizetype run = digits(i);
    if (run == 0) {
        return std::nullopt;
    }
    QString number = text.mid(i, run);
    i += run;
    // Groups of three after a comma or a blank: "1,000", "1 000".
    while (i + 4 <= n && (text[i] == QLatin1Char(',') || text[i] == QLatin1Char(' ')) &&
           digits(i + 1) == 3) {
        number += text.mid(i + 1, 3);
        i += 4;
    }
    if (i + 1 < n && text[i] == QLatin1Char('.') && digits(i + 1) > 0) {
        number += QLatin1Char('.') + text.mid(i + 1, digits(i + 1));
    }
    bool ok = false;
    const double value = number.toDouble(&ok);
    return ok ? std::optional(value) : std::nullopt;
}

}  // namespace mapdb

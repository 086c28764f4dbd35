#include "mapdb/MarkTable.h"

#include "mapdb/Statements.h"

#include <algorithm>

namespace mapdb {

using platform::Connection;

namespace {

const QString kReading = QStringLiteral("cannot be read");
const QString kWriting = QStringLiteral("cannot be written");

// Every column of a mark, in the order of MarkColumn.
const QString kRowColumns = QStringLiteral(
    "m.\"id\", c.\"Map Name\", m.\"Item\", m.\"Quantity\", m.\"shape\", c.\"X Coordinates\", "
    "c.\"Y Coordinates\", t.\"x2\", t.\"y2\"");
const QString kJoined = QStringLiteral(
    "FROM \"tbl_master\" AS m LEFT JOIN \"Cord\" AS c ON c.\"id\" = m.\"id\" "
    "LEFT JOIN \"third\" AS t ON t.\"id\" = m.\"id\"");

// The expressions a column sorts by, before the key.
QStringList sortTerms(MarkColumn column) {
    switch (column) {
        case MarkColumn::Key:
            return {};
        case MarkColumn::MapName:
            return {QStringLiteral("c.\"Map Name\"")};
        case MarkColumn::Item:
            return {QStringLiteral("m.\"Item\""), QStringLiteral("m.\"Quantity\"")};
        case MarkColumn::Area:
            return {QStringLiteral("m.\"Quantity\""), QStringLiteral("m.\"Item\"")};
        case MarkColumn::Shape:
            return {QStringLiteral("m.\"shape\"")};
        case MarkColumn::X1:
            return {QStringLiteral("c.\"X Coordinates\"")};
        case MarkColumn::Y1:
            return {QStringLiteral("c.\"Y Coordinates\"")};
        case MarkColumn::X2:
            return {QStringLiteral("t.\"x2\"")};
        case MarkColumn::Y2:
            return {QStringLiteral("t.\"y2\"")};
    }
    return {};
}

QString orderBy(const MarkOrder& order) {
    // Missing values first going up, last going down: the same on every engine.
    const QString direction =
        order.descending ? QStringLiteral(" DESC NULLS LAST") : QStringLiteral(" ASC NULLS FIRST");
    QStringList terms;
    for (const QString& term : sortTerms(order.column)) {
        terms << term + direction;
    }
    terms << QStringLiteral("m.\"id\"") +
                 (order.descending ? QStringLiteral(" DESC") : QStringLiteral(" ASC"));
    return QStringLiteral(" ORDER BY ") + terms.join(QStringLiteral(", "));
}

// The FROM and WHERE of a filter, with its bound values. Cord is joined only when needed.
struct Where {
    QString sql;
    QVariantList values;
};

}  // namespace

namespace {

Where whereOf(const MarkTable::Engine& engine, Connection& c, const MarkFilter& filter,
              bool allJoins) {
    Where where;
    where.sql = allJoins || filter.mapName ? kJoined : QStringLiteral("FROM \"tbl_master\" AS m");
    QStringList conditions;
    if (filter.mapName) {
        conditions << QStringLiteral("c.\"Map Name\" = ?");
        where.values << *filter.mapName;
    }
    if (!filter.text.isEmpty()) {
        auto [condition, values] = engine.textCondition(c, filter.text);
        conditions << QStringLiteral("(%1)").arg(condition);
        where.values << values;
    }
    if (!conditions.isEmpty()) {
        where.sql += QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND "));
    }
    return where;
}

MarkRow rowFrom(const QSqlQuery& query) {
    MarkRow row;
    row.key = query.value(0).toLongLong();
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
        const Where where = whereOf(engine_, c, filter, false);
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
    return read<std::vector<MarkRow>>([&](Connection& c) {
        std::vector<MarkRow> rows;
        const Where where = whereOf(engine_, c, filter, true);
        QVariantList values = where.values;
        values << limit << offset;
        QSqlQuery query = c.exec(QStringLiteral("SELECT %1 %2%3 LIMIT ? OFFSET ?")
                                     .arg(kRowColumns, where.sql, orderBy(order)),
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
        QSqlQuery query = c.exec(
            QStringLiteral("SELECT c.\"Map Name\", count(*) FROM \"Cord\" AS c JOIN \"tbl_master\" "
                           "AS m ON m.\"id\" = c.\"id\" WHERE c.\"Map Name\" IS NOT NULL "
                           "GROUP BY c.\"Map Name\" ORDER BY c.\"Map Name\""),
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
        const Where where = whereOf(engine_, c, filter, false);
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
            c.exec(QStringLiteral("SELECT %1 %2 WHERE m.\"id\" = ?").arg(kRowColumns, kJoined),
                   {key}, kReading);
        if (!c.next(query, kReading)) {
            return std::nullopt;
        }
        return rowFrom(query);
    });
}

std::vector<KeyedMarkRows> MarkTable::remove(const std::vector<qint64>& keys) {
    std::vector<KeyedMarkRows> taken;
    if (keys.empty()) {
        return taken;
    }
    auto c = engine_.writer();
    platform::Transaction transaction(*c, engine_.beginWrite, kWriting);
    for (const qint64 key : keys) {
        KeyedMarkRows mark;
        mark.key = key;
        MarkRows& r = mark.rows;
        bool found = false;
        {
            QSqlQuery master = c->exec(
                QStringLiteral("SELECT \"Quantity\", \"Item\", \"Map Name\", \"shape\" FROM "
                               "\"tbl_master\" WHERE \"id\" = ?"),
                {key}, kWriting);
            if (c->next(master, kWriting)) {
                found = true;
                r.quantity = master.value(0);
                r.item = master.value(1);
                r.masterMapName = master.value(2);
                r.shape = master.value(3);
            }
        }
        if (!found) {
            continue;  // another program deleted it meanwhile
        }
        {
            QSqlQuery cord = c->exec(
                QStringLiteral("SELECT \"X Coordinates\", \"Y Coordinates\", \"Map Name\" FROM "
                               "\"Cord\" WHERE \"id\" = ?"),
                {key}, kWriting);
            if (c->next(cord, kWriting)) {
                r.x = cord.value(0);
                r.y = cord.value(1);
                r.cordMapName = cord.value(2);
            }
        }
        {
            QSqlQuery third =
                c->exec(QStringLiteral("SELECT \"x2\", \"y2\", \"Map Name\" FROM \"third\" WHERE "
                                       "\"id\" = ?"),
                        {key}, kWriting);
            if (c->next(third, kWriting)) {
                r.x2 = third.value(0);
                r.y2 = third.value(1);
                r.thirdMapName = third.value(2);
            }
        }
        for (const char* table : {"tbl_master", "Cord", "third"}) {
            c->exec(QStringLiteral("DELETE FROM %1 WHERE \"id\" = ?")
                        .arg(platform::quoteIdentifier(QLatin1String(table))),
                    {key}, kWriting);
        }
        engine_.log(*c, key, ChangeKind::Delete, QString());
        taken.push_back(std::move(mark));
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
    for (const KeyedMarkRows& mark : marks) {
        const MarkRows& r = mark.rows;
        c->exec(statements::kInsertMaster, {mark.key, r.quantity, r.item, r.masterMapName, r.shape},
                kWriting);
        c->exec(statements::kInsertCord, {mark.key, r.x, r.y, r.cordMapName}, kWriting);
        c->exec(statements::kInsertThird, {mark.key, r.x2, r.y2, r.thirdMapName}, kWriting);
        engine_.log(*c, mark.key, ChangeKind::Append, QString());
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

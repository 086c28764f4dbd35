#pragma once
// Marks for the benchmarks that reopen a big map: a local database filled with marks spread
// evenly over a picture, written in one transaction.

#include "BenchWindow.h"
#include "mapdb/SqliteMarkStore.h"
#include "platform/DataFolder.h"
#include "platform/Database.h"
#include "platform/MapUnits.h"

#include <QPointF>
#include <QString>

#include <cstdint>

namespace bench {

// Stores `count` marks of mapName spread evenly over a picture of side pixels: squares and
// circles 30 by 20 units, item "hotel" and area "300m2", keys 1 to count.
inline void storeScatteredMarks(const QString& dataPath, const QString& mapName, int count,
                                int side) {
    mapdb::SqliteMarkStore store(mapdb::databasePath(platform::DataFolder(dataPath)));
    auto connection = store.openForWriting();
    platform::Transaction transaction(*connection, QStringLiteral("BEGIN IMMEDIATE"),
                                      QStringLiteral("cannot be written"));
    const platform::UserScale scale;
    const QPointF far = scale.toUnits(QPointF(side - 60, side - 50));
    for (int i = 1; i <= count; ++i) {
        const std::uint32_t h = bench::detail::hash2(i, 7);
        const double x = scale.left + 5 + double(h % 65536) / 65536.0 * (far.x() - scale.left);
        const double y = scale.top + 5 + double(h >> 16) / 65536.0 * (far.y() - scale.top);
        const QString shape = i % 2 ? QStringLiteral("Square") : QStringLiteral("Circle");
        connection->exec(QStringLiteral("INSERT INTO tbl_master VALUES (?, ?, ?, ?, ?)"),
                         {i, QStringLiteral("hotel"), QStringLiteral("300m2"), mapName, shape});
        connection->exec(QStringLiteral("INSERT INTO Cord VALUES (?, ?, ?, ?)"),
                         {i, float(x), float(y), mapName});
        connection->exec(QStringLiteral("INSERT INTO third VALUES (?, ?, ?, ?)"),
                         {i, float(x + 30), float(y + 20), mapName});
    }
    transaction.commit();
}

}  // namespace bench

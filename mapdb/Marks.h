#pragma once

#include "platform/DataFolder.h"
#include "platform/Database.h"

#include <QString>
#include <QVariant>

#include <memory>
#include <vector>

namespace mapdb {

// What the press stores of a mark (tbl_master), read back as stored.
struct StoredWhat {
    QString item;
    QString quantity;
};

// A point as stored (Cord or third), read back as stored.
struct StoredPoint {
    float x = 0;
    float y = 0;
};

// Writes marks. A mark's three rows (tbl_master and Cord at the press, third at the release)
// share one key and are written in one transaction that the press begins and the release
// commits: a failure at any step, or the program ending in the middle, stores nothing of it.
// Every method throws platform::DbError with the database's own text on failure; the pending
// mark is then rolled back.
class MarkWriter {
public:
    explicit MarkWriter(platform::DataFolder folder);
    ~MarkWriter();  // rolls back a mark still pending

    bool pending() const { return connection_ != nullptr; }

    // Opens the database, begins a mark and appends its tbl_master row.
    StoredWhat storeWhat(const QString& quantity, const QString& item, const QString& mapName,
                         const QString& shape);
    // Appends the Cord row of the pending mark.
    StoredPoint storeStart(float x, float y, const QString& mapName);
    // Appends the third row of the pending mark and commits it whole.
    StoredPoint storeEnd(float x2, float y2, const QString& mapName);
    // Rolls back the pending mark, if any.
    void abandon();

private:
    platform::DataFolder folder_;
    std::unique_ptr<platform::Connection> connection_;
    qint64 key_ = 0;
};

// One stored mark of a map, with its values as the database holds them (any of them may be
// empty or not a number in a damaged file; readers check).
struct StoredMark {
    qint64 key = 0;
    QVariant x, y;                   // Cord "X Coordinates", "Y Coordinates"
    QVariant item, quantity, shape;  // tbl_master
    QVariant x2, y2;                 // third
};

// Every stored mark whose Cord "Map Name" equals mapName exactly (same characters, same
// case), in the order they were stored. Reads only that map's rows (an index on the map name).
std::vector<StoredMark> marksOfMap(platform::Connection& connection, const QString& mapName);

// The statement marksOfMap runs, with the map name as its one bound value (to check its plan).
QString marksOfMapStatement();

}  // namespace mapdb

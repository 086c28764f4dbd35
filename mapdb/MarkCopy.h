#pragma once

#include <QtGlobal>

#include <functional>

namespace mapdb {

class PostgresMarkStore;
class SqliteMarkStore;

// Copies every whole mark of a local database file to a PostgreSQL database, in stored order
// (so each map's marks keep their order), in one transaction: all of them or, when anything
// fails, none. Unless toExisting, a target that already holds marks is refused
// (TargetHoldsMarks) and left as it was. progress(done, total) follows every mark. Gives the
// number of marks copied; throws platform::DbError.
qint64 copyMarks(SqliteMarkStore& from, PostgresMarkStore& to, bool toExisting,
                 const std::function<void(qint64 done, qint64 total)>& progress);

}  // namespace mapdb

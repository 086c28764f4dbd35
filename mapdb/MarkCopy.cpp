/*
 * Streams every mark of the local file into the PostgreSQL store. The source is read row by row
 * through a callback that appendAll pulls from, so the marks are never all held in memory here.
 */
#include "mapdb/MarkCopy.h"

#include "mapdb/PostgresMarkStore.h"
#include "mapdb/SqliteMarkStore.h"
#include "mapdb/Statements.h"

namespace mapdb {

qint64 copyMarks(SqliteMarkStore& from, PostgresMarkStore& to, bool toExisting,
                 const std::function<void(qint64 done, qint64 total)>& progress) {
    const QString reading = QStringLiteral("cannot be read");
    auto source = from.openForReading();
    if (!source) {
        throw platform::DbError(
            QStringLiteral("The database %1").arg(from.label()),
            QStringLiteral("does not exist: there is nothing to copy"),
            QStringLiteral("Name the data folder that holds it with --data-dir."));
    }
    // The total serves only the progress reports; the copying itself ends when the rows run out.
    qint64 total = 0;
    {
        QSqlQuery count = source->exec(statements::kCountEveryMark, {}, reading);
        total = source->next(count, reading) ? count.value(0).toLongLong() : 0;
    }
    QSqlQuery marks = source->exec(statements::kEveryMark, {}, reading);
    const statements::EveryMarkFields fields(marks.record());
    // Fills the caller's rows and gives true, or gives false at the end of the marks.
    const auto next = [&](MarkRows& rows) {
        if (!source->next(marks, reading)) {
            return false;
        }
        fields.read(marks, rows);
        return true;
    };
    // The wrapper is needed because progress may be empty, and calling an empty std::function
    // throws.
    return to.appendAll(next, toExisting, [&](qint64 done) {
        if (progress) {
            progress(done, total);
        }
    });
}

}  // namespace mapdb

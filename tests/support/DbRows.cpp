/*
 * Helpers that let a test read an SQLite file through the program's own connection class. Rows are
 * copied into plain variant lists, and both row readers turn a DbError into a failure of the
 * running test instead of letting it escape.
 */
#include "DbRows.h"

#include "platform/Database.h"

#include <QSqlRecord>
#include <QTest>

std::unique_ptr<platform::Connection> openSqliteFile(const QString& path) {
    platform::Connection::Settings settings;
    settings.driver = QStringLiteral("QSQLITE");
    settings.databaseName = path;
    settings.label = path;
    return std::make_unique<platform::Connection>(std::move(settings));
}

QList<QVariantList> rowsOf(platform::Connection& connection, const QString& sql,
                           const QVariantList& values) {
    QList<QVariantList> rows;
    try {
        QSqlQuery query = connection.exec(sql, values);
        while (connection.next(query, QStringLiteral("cannot be read"))) {
            QVariantList row;
            for (int i = 0; i < query.record().count(); ++i) {
                row << query.value(i);
            }
            rows << row;
        }
    } catch (const platform::DbError& error) {
        QTest::qFail(qPrintable(error.text()), __FILE__, __LINE__);
    }
    // After an error this still returns the rows read before it, so a partial list can reach the
    // caller.
    return rows;
}

QList<QVariantList> dbRows(const QString& path, const QString& sql, const QVariantList& values) {
    try {
        // The temporary connection lives until rowsOf has returned.
        return rowsOf(*openSqliteFile(path), sql, values);
    } catch (const platform::DbError& error) {
        QTest::qFail(qPrintable(error.text()), __FILE__, __LINE__);
    }
    return {};
}

QList<int> tableLengths(const QString& path) {
    QList<int> lengths;
    for (const char* table : {"tbl_master", "Cord", "third"}) {
        const auto rows =
            dbRows(path, QStringLiteral("SELECT count(*) FROM \"%1\"").arg(QLatin1String(table)));
        // A table that cannot be read gives -1, which keeps it apart from an empty one, which
        // gives 0.
        lengths << (rows.isEmpty() ? -1 : rows.first().value(0).toInt());
    }
    return lengths;
}

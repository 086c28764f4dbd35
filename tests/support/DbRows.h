#pragma once

#include <QList>
#include <QString>
#include <QVariantList>

#include <memory>

namespace platform {
class Connection;
}

// A plain connection to an SQLite file, for a test to look at or change it behind the
// program's back.
std::unique_ptr<platform::Connection> openSqliteFile(const QString& path);

// Every row a query returns through a connection. Fails the running test on a database error.
QList<QVariantList> rowsOf(platform::Connection& connection, const QString& sql,
                           const QVariantList& values = {});

// Every row a query returns from the database file at path, read through a connection of its
// own (so only committed rows are seen). Fails the running test on a database error.
QList<QVariantList> dbRows(const QString& path, const QString& sql,
                           const QVariantList& values = {});

// The number of rows of each of the three tables, in the order tbl_master, Cord, third.
QList<int> tableLengths(const QString& path);

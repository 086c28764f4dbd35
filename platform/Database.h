#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <functional>
#include <stdexcept>

namespace platform {

// A database failure, carrying the database's own error text (and the file it concerns).
class DbError : public std::runtime_error {
public:
    explicit DbError(const QString& text) : std::runtime_error(text.toStdString()), text_(text) {}
    const QString& text() const { return text_; }

private:
    QString text_;
};

// The "Data Source" of an ADO-style connection string ("Provider=...;Data Source=..."), with
// the blanks after the equals sign left out. Empty when there is none.
QString dataSourceOf(const QString& connectionString);

// Maps the data-source text of a connection string to the database file it stands for; throws
// DbError for a data source it does not know.
using DataSourceResolver = std::function<QString(const QString& dataSource)>;

// One open SQLite connection (RAII: closed, and an open transaction rolled back, on
// destruction). Every statement is prepared and every value bound. Journal mode WAL and a busy
// timeout, so a second running copy of the program waits for a write instead of failing.
// A file that is not a database is reported, never written to.
class Connection {
public:
    Connection();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void open(const QString& connectionString, const DataSourceResolver& resolve);
    void openFile(const QString& path);
    bool isOpen() const { return db_.isOpen(); }
    const QString& filePath() const { return path_; }
    QSqlDatabase& database() { return db_; }

    // Runs one statement with its values bound in order; throws DbError with the database's
    // text on failure.
    QSqlQuery exec(const QString& sql, const QVariantList& values = {});

    // Throws DbError with the database's text when the file cannot be written (a read-only
    // file or folder), without changing it. Does not wait for another program's write.
    void requireWritable();

    // BEGIN IMMEDIATE: the write lock is taken at once, waiting up to the busy timeout.
    void beginTransaction();
    void commit();
    void rollback();
    bool inTransaction() const { return inTransaction_; }

    static constexpr int kBusyTimeoutMs = 10000;

private:
    [[noreturn]] void fail(const QString& what, const QString& dbText) const;

    QString name_;
    QString path_;
    QSqlDatabase db_;
    bool inTransaction_ = false;
};

// Quotes a table or field name for SQL ("Map Name" -> "\"Map Name\""). Only for names of
// our own schema, which are checked against the table's columns before use.
QString quoteIdentifier(const QString& name);

}  // namespace platform

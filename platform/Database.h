#pragma once

#include "platform/Failure.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <functional>
#include <list>

namespace platform {

// Why a statement failed, in plain words ("it is read-only (attempt to write a readonly
// database)"), with what the user can do about it.
struct Reason {
    Reason(QString said, Remedy remedy = Remedy::TryAgain)  // NOLINT: a text alone is a reason
        : words(std::move(said)), cause(remedy) {}
    QString words;
    Remedy cause;
};

// Turns a driver's error into the reason shown to the user. Each database engine has its own.
using ErrorReason = std::function<Reason(const QSqlError&)>;

// The database's own message for an error, else the driver's.
QString errorText(const QSqlError& error);

// One open connection through a Qt SQL driver (RAII: an open transaction is rolled back and
// the connection closed on destruction). A statement with values is prepared and every value
// bound; one without values runs as it is.
// Knows nothing of any engine: the caller names the driver, its options and how a
// transaction begins.
class Connection {
  public:
    struct Settings {
        QString driver;          // "QSQLITE", "QPSQL"
        QString databaseName;    // a file, a URI or a database name, as the driver takes it
        QString connectOptions;  // the driver's own options
        QString hostName;
        int port = -1;
        QString userName;
        QString label;       // how messages name the database: its file, or its server
        ErrorReason reason;  // engine-specific reasons; errorText() when empty
    };

    // A statement kept prepared on its connection, run with one set of values and in use until
    // this goes (then finished, and free to run again). Over a network, preparing a statement
    // and letting it go cost a round trip each, on top of running it.
    class KeptQuery {
      public:
        QSqlQuery& operator*() const { return *query_; }
        QSqlQuery* operator->() const { return query_; }
        ~KeptQuery();
        KeptQuery(const KeptQuery&) = delete;
        KeptQuery& operator=(const KeptQuery&) = delete;

      private:
        friend class Connection;
        KeptQuery(QSqlQuery* query, bool* inUse) : query_(query), inUse_(inUse) {}
        QSqlQuery* query_;
        bool* inUse_;
    };

    // Opens the connection; throws DbError "The database <label> cannot be opened: ..." with
    // what to do about it.
    explicit Connection(Settings settings);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    const QString& label() const { return settings_.label; }
    QSqlDatabase& database() { return db_; }

    // Runs one statement with its values bound in order. On failure throws DbError saying
    // "The database <label> <failing>: <reason>".
    QSqlQuery exec(const QString& sql, const QVariantList& values = {},
                   const QString& failing = QStringLiteral("cannot be used"));

    // The same through a statement prepared once for this connection and kept: the next run of
    // the same text runs it again, with no new prepare. A statement still in use when its text
    // is run again (a query inside the reading of another) gets a second prepared one.
    KeptQuery run(const QString& sql, const QVariantList& values,
                  const QString& failing = QStringLiteral("cannot be used"));

    // Steps a query of this connection to its next row. False past the last row; a step that
    // fails (a damaged page, a connection lost half way through the rows) throws DbError
    // "The database <label> <failing>: <reason>" rather than looking like the end of the rows.
    bool next(QSqlQuery& query, const QString& failing) const;

    // Begins a transaction with the engine's own statement ("BEGIN", "BEGIN IMMEDIATE").
    void begin(const QString& statement, const QString& failing);
    void commit(const QString& failing);
    void rollback();  // never throws

    // Whether the connection still reaches its database: a trivial statement runs. False once a
    // server has gone away, or restarted since the connection was made.
    bool alive();

    // The reason the engine gives for an error, for messages of the caller's own.
    Reason reasonFor(const QSqlError& error) const;
    // Throws the DbError "The database <label> <failing>: <reason>", with the reason's advice.
    [[noreturn]] void fail(const QString& failing, const Reason& reason) const;

  private:
    struct Kept {
        QString sql;
        QSqlQuery query;
        bool inUse = false;
    };

    Settings settings_;
    QString name_;
    QSqlDatabase db_;
    bool inTransaction_ = false;
    // The statements kept prepared, the one run most recently last.
    static constexpr std::size_t kKeptStatements = 32;
    std::list<Kept> kept_;
};

// An open transaction that rolls back unless committed (RAII).
class Transaction {
  public:
    Transaction(Connection& connection, const QString& beginStatement, const QString& failing);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit();

  private:
    Connection& connection_;
    QString failing_;
    bool done_ = false;
};

// Quotes a table or field name for SQL ("Map Name" -> "\"Map Name\""). Only for names of the
// program's own schema.
QString quoteIdentifier(const QString& name);

}  // namespace platform

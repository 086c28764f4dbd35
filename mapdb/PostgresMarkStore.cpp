#include "mapdb/PostgresMarkStore.h"

#include "mapdb/MarkTable.h"
#include "mapdb/Statements.h"
#include "mapdb/TableCheck.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QStringList>
#include <QThread>

#include <libpq-fe.h>
#include <poll.h>

#include <array>
#include <cstring>
#include <initializer_list>
#include <optional>

namespace mapdb {

using platform::Connection;
using platform::DbError;

namespace {

const QString kReading = QStringLiteral("cannot be read");
const QString kWriting = QStringLiteral("cannot be written");
const QString kBegin = QStringLiteral("BEGIN");

constexpr const char* kVersionTable = "tessmar_schema";
constexpr const char* kMapIndex = "Cord_MapName_id";
constexpr const char* kChangeOrderIndex = "mark_changes_xid_sequence";

// Held (for the rest of its transaction) by the program that creates the tables or brings them
// up to date, so that two programs starting at once on an empty database do not both do it.
constexpr qint64 kSchemaLock = 0x74657373'6d617000;  // "tessmap"
// A mark stored at most this often in a row finds a stray row under its new key (a hand-made
// or damaged table) before it gives up.
constexpr int kKeyAttempts = 3;

// The identity column's sequence; both names are the program's own.
const QString kKeySequence = QStringLiteral("pg_get_serial_sequence('\"tbl_master\"', 'id')");

// Of a statement that logs a change in its CTE "l", the CTE "p" pruning the old entries
// behind it: the kept number of entries bound first, then the oldest time an entry may have and
// stay.
const QString kPruneAfterLogged =
    QStringLiteral(
        "\"p\" AS (DELETE FROM \"mark_changes\" WHERE \"sequence\" <= (SELECT "
        "\"sequence\" FROM \"l\") - ?::bigint AND ") +
    statements::kOlderThanEveryYoungEntry + QStringLiteral(")");

// The highest key any of the three tables holds (NULL for none).
const QString kHighestKey = QStringLiteral(
    "greatest((SELECT max(\"id\") FROM \"tbl_master\"), (SELECT max(\"id\") FROM \"Cord\"), "
    "(SELECT max(\"id\") FROM \"third\"))");

// A whole mark in one statement, a transaction of its own: its tbl_master row under a new key
// from the identity column, its Cord and third rows under that key, its change log entry, old
// entries pruned, and the entry announced at the commit. Gives back the mark's values as stored,
// and no row (storing nothing) when a stray row already holds the new key or one above it: the
// subqueries see the tables as they were when the statement began, and every key taken after
// this one is not committed yet.
const QString kAppendMark =
    QStringLiteral("WITH \"new\" AS (SELECT nextval(") + kKeySequence +
    QStringLiteral(") AS \"id\", ") + kHighestKey +
    QStringLiteral(
        " AS \"highest\"), "
        "\"m\" AS (INSERT INTO \"tbl_master\" (\"id\", \"Quantity\", \"Item\", \"Map Name\", "
        "\"shape\") SELECT \"id\", ?::text, ?::text, ?::text, ?::text FROM \"new\" WHERE "
        "\"highest\" IS NULL OR \"highest\" < \"id\" RETURNING \"id\", \"Item\", \"Quantity\", "
        "\"shape\"), "
        "\"c\" AS (INSERT INTO \"Cord\" (\"id\", \"X Coordinates\", \"Y Coordinates\", "
        "\"Map Name\") SELECT \"id\", ?::double precision, ?::double precision, ?::text FROM "
        "\"m\" RETURNING \"X Coordinates\", \"Y Coordinates\"), "
        "\"t\" AS (INSERT INTO \"third\" (\"id\", \"x2\", \"y2\", \"Map Name\") SELECT \"id\", "
        "?::double precision, ?::double precision, ?::text FROM \"m\" RETURNING \"x2\", \"y2\"), "
        "\"l\" AS (INSERT INTO \"mark_changes\" (\"key\", \"kind\", \"token\", \"at\") SELECT "
        "\"id\", ?::text, ?::text, ?::bigint FROM \"m\" RETURNING \"sequence\"), ") +
    kPruneAfterLogged +
    QStringLiteral(
        " "
        "SELECT \"m\".\"id\", \"m\".\"Item\", \"m\".\"Quantity\", \"m\".\"shape\", "
        "\"c\".\"X Coordinates\", \"c\".\"Y Coordinates\", \"t\".\"x2\", \"t\".\"y2\", "
        "pg_notify(?::text, \"l\".\"sequence\"::text) IS NULL AS \"announced\" "
        "FROM \"m\", \"c\", \"t\", \"l\"");

// A change's log entry in the caller's transaction, old entries pruned and the entry announced
// at the commit, in one statement.
const QString kLogAndAnnounce =
    QStringLiteral(
        "WITH \"l\" AS (INSERT INTO \"mark_changes\" (\"key\", \"kind\", \"token\", \"at\") VALUES "
        "(?::bigint, ?::text, ?::text, ?::bigint) RETURNING \"sequence\"), ") +
    kPruneAfterLogged +
    QStringLiteral(
        " "
        "SELECT pg_notify(?::text, \"sequence\"::text) IS NULL AS \"announced\" FROM \"l\"");

// The cursor's changes, each one statement and so a transaction of its own, with its change
// log entry, old entries pruned and the entry announced at the commit: a change, and reading
// the row the window shows after it, cost one round trip together. Both always give the
// mark's row fields as the cursor reads them (kMarkRow's) beside "present", which is NULL when
// that mark is not stored whole, and "logged", the sequence number of the change's entry.
//
// A mark's three rows deleted (its key bound once for each), and the row of the mark after it
// (its key, or NULL for none) read as it is; "deleted" counts the rows that went, and nothing
// is logged when none did.
const QString kDeleteMark =
    QStringLiteral(
        "WITH \"m\" AS (DELETE FROM \"tbl_master\" WHERE \"id\" = ? RETURNING \"id\"), "
        "\"c\" AS (DELETE FROM \"Cord\" WHERE \"id\" = ? RETURNING \"id\"), "
        "\"t\" AS (DELETE FROM \"third\" WHERE \"id\" = ? RETURNING \"id\"), "
        "\"d\" AS (SELECT \"id\" FROM \"m\" UNION ALL SELECT \"id\" FROM \"c\" UNION ALL "
        "SELECT \"id\" FROM \"t\"), "
        "\"l\" AS (INSERT INTO \"mark_changes\" (\"key\", \"kind\", \"token\", \"at\") SELECT "
        "?::bigint, ?::text, ?::text, ?::bigint WHERE EXISTS (SELECT 1 FROM \"d\") "
        "RETURNING \"sequence\"), ") +
    kPruneAfterLogged +
    QStringLiteral(
        ", "
        "\"n\" AS (SELECT m.\"Item\", m.\"Quantity\", m.\"shape\", c.\"X Coordinates\", "
        "c.\"Y Coordinates\", t.\"x2\", t.\"y2\", c.\"Map Name\", true AS \"present\" "
        "FROM \"tbl_master\" AS m JOIN \"Cord\" AS c ON c.\"id\" = m.\"id\" "
        "JOIN \"third\" AS t ON t.\"id\" = m.\"id\" WHERE m.\"id\" = ?::bigint LIMIT 1) "
        "SELECT \"n\".*, (SELECT count(*) FROM \"d\") AS \"deleted\", (SELECT \"sequence\" FROM "
        "\"l\") AS \"logged\", (SELECT pg_notify(?::text, \"sequence\"::text) IS NULL FROM \"l\") "
        "AS \"announced\" "
        "FROM (SELECT 1) AS \"one\" LEFT JOIN \"n\" ON true");
// A field of a mark's tbl_master row set (the field's name quoted in; the value, then the key
// bound), giving the mark's row as now stored; no row when the mark's tbl_master row is gone.
const QString kSetMasterField =
    QStringLiteral(
        "WITH \"u\" AS (UPDATE \"tbl_master\" SET %1 = ? WHERE \"id\" = ? RETURNING \"id\", "
        "\"Item\", \"Quantity\", \"shape\"), "
        "\"m\" AS (SELECT * FROM \"u\" LIMIT 1), "
        "\"l\" AS (INSERT INTO \"mark_changes\" (\"key\", \"kind\", \"token\", \"at\") SELECT "
        "\"id\", ?::text, ?::text, ?::bigint FROM \"m\" RETURNING \"sequence\"), ") +
    kPruneAfterLogged +
    QStringLiteral(
        " "
        "SELECT \"m\".\"Item\", \"m\".\"Quantity\", \"m\".\"shape\", c.\"X Coordinates\", "
        "c.\"Y Coordinates\", t.\"x2\", t.\"y2\", c.\"Map Name\", "
        "CASE WHEN c.\"id\" IS NOT NULL AND t.\"id\" IS NOT NULL THEN true END AS \"present\", "
        "\"l\".\"sequence\" AS \"logged\", "
        "pg_notify(?::text, \"l\".\"sequence\"::text) IS NULL AS \"announced\" "
        "FROM \"m\" CROSS JOIN \"l\" "
        "LEFT JOIN LATERAL (SELECT * FROM \"Cord\" WHERE \"id\" = \"m\".\"id\" LIMIT 1) AS c ON "
        "true "
        "LEFT JOIN LATERAL (SELECT * FROM \"third\" WHERE \"id\" = \"m\".\"id\" LIMIT 1) AS t ON "
        "true");

// The oldest transaction still running, as a number; later transactions too may be running.
const QString kChangeHorizon =
    QStringLiteral("SELECT pg_snapshot_xmin(pg_current_snapshot())::text AS \"horizon\"");
// At most a number of change log entries past a place (transaction, sequence number), only of
// transactions older than every one running, in sequence order; always one row, whose
// "sequence" is NULL when there is no entry, and "held" says whether committed entries wait
// for an older transaction.
const QString kChangesAfter = QStringLiteral(
    "WITH \"h\" AS (SELECT pg_snapshot_xmin(pg_current_snapshot()) AS \"x\"), "
    "\"s\" AS (SELECT \"sequence\", \"key\", \"kind\", \"token\", \"xid\" FROM "
    "\"mark_changes\", \"h\" WHERE (\"xid\", \"sequence\") > (?::text::xid8, ?::bigint) AND "
    "\"xid\" < \"h\".\"x\" ORDER BY \"xid\", \"sequence\" LIMIT ?::bigint) "
    "SELECT \"s\".\"sequence\", \"s\".\"key\", \"s\".\"kind\", \"s\".\"token\", "
    "\"s\".\"xid\"::text AS \"xid\", EXISTS (SELECT 1 FROM \"mark_changes\", \"h\" WHERE "
    "\"xid\" >= \"h\".\"x\") AS \"held\" FROM (SELECT 1) AS \"one\" LEFT JOIN \"s\" ON true "
    "ORDER BY \"s\".\"sequence\"");

// Copying: a tbl_master row under a new key, and the other two rows under it.
const QString kCopyMaster = QStringLiteral(
    "INSERT INTO \"tbl_master\" (\"Quantity\", \"Item\", \"Map Name\", \"shape\") "
    "VALUES (?, ?, ?, ?) RETURNING \"id\"");
const QString kCopyCord = QStringLiteral(
    "INSERT INTO \"Cord\" (\"id\", \"X Coordinates\", \"Y Coordinates\", \"Map Name\") "
    "VALUES (?, ?, ?, ?)");
const QString kCopyThird = QStringLiteral(
    "INSERT INTO \"third\" (\"id\", \"x2\", \"y2\", \"Map Name\") VALUES (?, ?, ?, ?)");

// The server's text as one line: without Qt's "(SQLSTATE)" at its end, the ERROR: label and
// the lines that point into the statement.
QString tidy(const QString& text) {
    static const QRegularExpression code(QStringLiteral("\\([0-9A-Z]*\\)\\s*$"));
    QString rest = text;
    rest.remove(code);
    QStringList lines;
    for (const QString& part : rest.split(QLatin1Char('\n'))) {
        QString line = part.simplified();
        if (line.isEmpty() || line.startsWith(QLatin1String("LINE ")) ||
            line == QLatin1String("^")) {
            continue;
        }
        for (const char* label : {"ERROR:", "FATAL:"}) {
            if (line.startsWith(QLatin1String(label))) {
                line = line.mid(int(std::strlen(label))).trimmed();
            }
        }
        lines << line;
    }
    return lines.join(QLatin1Char(' '));
}

bool mentions(const QString& text, std::initializer_list<const char*> parts) {
    for (const char* part : parts) {
        if (text.contains(QLatin1String(part), Qt::CaseInsensitive)) {
            return true;
        }
    }
    return false;
}

// The server's error codes (SQLSTATE) and libpq's connection failures that the user is told
// about in words of their own. libpq's texts are matched in English; in another language the
// user reads libpq's own.
platform::ErrorReason reasonsFor(int connectTimeoutSeconds) {
    return [connectTimeoutSeconds](const QSqlError& error) {
        using platform::Reason;
        using platform::Remedy;
        const QString code = error.nativeErrorCode();
        const bool said = !error.databaseText().isEmpty() || !error.driverText().isEmpty();
        const QString text = tidy(platform::errorText(error));
        const auto with = [&](const QString& words, Remedy remedy) {
            return Reason(QStringLiteral("%1 (%2)").arg(words, text), remedy);
        };
        if (error.type() == QSqlError::ConnectionError) {
            if (mentions(text, {"timeout expired"})) {
                return with(QStringLiteral("the server did not answer within %1 s")
                                .arg(connectTimeoutSeconds),
                            Remedy::CheckServer);
            }
            if (mentions(text, {"password"})) {
                return with(QStringLiteral("the server asks for a password"), Remedy::GivePassword);
            }
            if (mentions(text, {"Connection refused", "No such file or directory",
                                "could not translate host name", "Name or service not known",
                                "Network is unreachable", "No route to host"})) {
                return with(QStringLiteral("the server is not reachable"), Remedy::CheckServer);
            }
            return Reason(text, Remedy::CheckServer);
        }
        if (!said) {
            // Qt's driver says nothing more once its connection has gone.
            return Reason(QStringLiteral("the connection to the server was lost"),
                          Remedy::WaitForServer);
        }
        if (code.startsWith(QLatin1String("08")) || code == QLatin1String("57P01") ||
            code == QLatin1String("57P02") || code == QLatin1String("57P03") ||
            mentions(text, {"server closed the connection", "terminating connection",
                            "no connection to the server", "could not receive data from server",
                            "could not send data to server"})) {
            return with(QStringLiteral("the connection to the server was lost"),
                        Remedy::WaitForServer);
        }
        if (code == QLatin1String("42501")) {
            return with(QStringLiteral("the user may not do this in it"), Remedy::AskForRights);
        }
        if (code == QLatin1String("25006")) {
            return with(QStringLiteral("it is read-only"), Remedy::AskForRights);
        }
        if (code == QLatin1String("53100")) {
            return with(QStringLiteral("the server's disk is full"), Remedy::AskForRights);
        }
        return Reason(text);
    };
}

// The fields of a table as the statements find it (by the search path); empty when there is
// no such table.
QStringList fieldsOf(Connection& c, const char* table, const QString& failing) {
    const auto query =
        c.run(QStringLiteral("SELECT a.attname FROM pg_catalog.pg_attribute AS a "
                             "WHERE a.attrelid = to_regclass(quote_ident(?)) AND a.attnum > 0 "
                             "AND NOT a.attisdropped"),
              {QLatin1String(table)}, failing);
    QStringList names;
    while (c.next(*query, failing)) {
        names << query->value(0).toString();
    }
    return names;
}

bool exists(Connection& c, const char* name, const QString& failing) {
    const auto query = c.run(QStringLiteral("SELECT to_regclass(quote_ident(?)) IS NOT NULL"),
                             {QLatin1String(name)}, failing);
    return c.next(*query, failing) && query->value(0).toBool();
}

// What a look at the database finds, everything checked that would make it refused.
struct Found {
    TablesFound tables;
    int version = 0;         // 0: no version table (an empty database, or tables made by hand)
    bool hasLog = false;     // the change log
    bool logHasXid = false;  // ... with each entry's transaction, and the index on it
    bool complete = false;   // the current schema, whole
};

Found inspect(Connection& c, const QString& failing) {
    Found found;
    if (!fieldsOf(c, kVersionTable, failing).isEmpty()) {
        QSqlQuery query = c.exec(
            QStringLiteral("SELECT max(\"version\") FROM \"%1\"").arg(QLatin1String(kVersionTable)),
            {}, failing);
        found.version = c.next(query, failing) ? query.value(0).toInt() : 0;
    }
    if (found.version > PostgresMarkStore::kSchemaVersion) {
        c.fail(failing, {QStringLiteral("it was written by a newer version of this program "
                                        "(schema version %1; this version knows up to %2) and "
                                        "is left as it is")
                             .arg(found.version)
                             .arg(PostgresMarkStore::kSchemaVersion),
                         platform::Remedy::UseNewerProgram});
    }
    // Quoted names keep their letter case in PostgreSQL: they compare exactly.
    found.tables = checkTables(
        c, failing, [&](const char* table) { return fieldsOf(c, table, failing); },
        Qt::CaseSensitive);
    found.hasLog = exists(c, statements::kChangeLog, failing);
    found.logHasXid = found.hasLog &&
                      fieldsOf(c, statements::kChangeLog, failing).contains(QLatin1String("xid")) &&
                      exists(c, kChangeOrderIndex, failing);
    if (found.version == PostgresMarkStore::kSchemaVersion && found.tables.all() &&
        exists(c, kMapIndex, failing) && found.logHasXid) {
        QSqlQuery identity =
            c.exec(QStringLiteral("SELECT %1 IS NOT NULL").arg(kKeySequence), {}, failing);
        found.complete = c.next(identity, failing) && identity.value(0).toBool();
    }
    return found;
}

// Moves the identity past every key the tables hold, inside the caller's transaction. Holds
// tbl_master against new rows for the rest of it, so no key is taken meanwhile; the identity
// never moves back. True when it moved.
bool advanceKeys(Connection& c) {
    c.exec(QStringLiteral("LOCK TABLE \"tbl_master\" IN SHARE ROW EXCLUSIVE MODE"), {}, kWriting);
    QSqlQuery highest =
        c.exec(QStringLiteral("SELECT coalesce(%1, 0)").arg(kHighestKey), {}, kWriting);
    if (!c.next(highest, kWriting) || highest.value(0).toLongLong() == 0) {
        return false;  // no key to get past
    }
    const qint64 key = highest.value(0).toLongLong();
    QSqlQuery next = c.exec(QStringLiteral("SELECT nextval(%1)").arg(kKeySequence), {}, kWriting);
    if (!c.next(next, kWriting)) {
        c.fail(kWriting, QStringLiteral("its key counter cannot be read"));
    }
    if (key < next.value(0).toLongLong()) {
        return false;
    }
    c.exec(QStringLiteral("SELECT setval(%1, ?)").arg(kKeySequence), {key}, kWriting);
    return true;
}

// The three tables, made where missing ("TABLE IF NOT EXISTS"), or as the connection's own
// that go with it ("TEMPORARY TABLE").
void createTables(Connection& c, const QString& kind, const QString& failing) {
    // The keys of Cord's index on the map name and of third carry the coordinates beside them,
    // so that reading a map's marks visits only tbl_master's rows in the tables themselves.
    // (Texts stay out of the indexes: an index entry holds at most about 2,700 bytes.)
    static const char* const definitions[] = {
        "\"tbl_master\" (\"id\" bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY, "
        "\"Item\" text, \"Quantity\" text, \"Map Name\" text, \"shape\" text)",
        "\"Cord\" (\"id\" bigint PRIMARY KEY, \"X Coordinates\" double precision, "
        "\"Y Coordinates\" double precision, \"Map Name\" text)",
        "\"third\" (\"id\" bigint, \"x2\" double precision, \"y2\" double precision, "
        "\"Map Name\" text, PRIMARY KEY (\"id\") INCLUDE (\"x2\", \"y2\"))",
    };
    for (const char* definition : definitions) {
        c.exec(QStringLiteral("CREATE %1 %2").arg(kind, QLatin1String(definition)), {}, failing);
    }
}

// The tables, the index and the version of the current schema, made where missing, inside the
// caller's transaction.
void createCurrentSchema(Connection& c) {
    createTables(c, QStringLiteral("TABLE IF NOT EXISTS"), kWriting);
    // Version 1 kept keys that the program gave; from version 2 on they come from tbl_master's
    // identity column, starting past every key the tables hold.
    QSqlQuery identity =
        c.exec(QStringLiteral("SELECT %1 IS NOT NULL").arg(kKeySequence), {}, kWriting);
    if (!c.next(identity, kWriting) || !identity.value(0).toBool()) {
        identity.finish();
        c.exec(QStringLiteral(
                   "ALTER TABLE \"tbl_master\" ALTER COLUMN \"id\" ADD GENERATED BY DEFAULT AS "
                   "IDENTITY"),
               {}, kWriting);
    }
    c.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS \"%1\" ON \"Cord\" (\"Map Name\", \"id\") "
                          "INCLUDE (\"X Coordinates\", \"Y Coordinates\")")
               .arg(QLatin1String(kMapIndex)),
           {}, kWriting);
    // Version 3 added the change log.
    c.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS \"%1\" (\"sequence\" bigint GENERATED "
                          "ALWAYS AS IDENTITY PRIMARY KEY, \"key\" bigint NOT NULL, \"kind\" "
                          "text NOT NULL, \"token\" text NOT NULL UNIQUE, \"at\" bigint NOT NULL)")
               .arg(QLatin1String(statements::kChangeLog)),
           {}, kWriting);
    // Each entry keeps the transaction that wrote it, so that a reader can tell the entries
    // whose transactions are all over from those that may still be followed by an entry with a
    // lower sequence number (one whose transaction commits later).
    c.exec(QStringLiteral("ALTER TABLE \"%1\" ADD COLUMN IF NOT EXISTS \"xid\" xid8 NOT NULL "
                          "DEFAULT pg_current_xact_id()")
               .arg(QLatin1String(statements::kChangeLog)),
           {}, kWriting);
    c.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS \"%1\" ON \"%2\" (\"xid\", \"sequence\")")
               .arg(QLatin1String(kChangeOrderIndex), QLatin1String(statements::kChangeLog)),
           {}, kWriting);
    c.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS \"%1\" (\"version\" integer NOT NULL)")
               .arg(QLatin1String(kVersionTable)),
           {}, kWriting);
    c.exec(QStringLiteral("DELETE FROM \"%1\"").arg(QLatin1String(kVersionTable)), {}, kWriting);
    c.exec(QStringLiteral("INSERT INTO \"%1\" (\"version\") VALUES (?)")
               .arg(QLatin1String(kVersionTable)),
           {PostgresMarkStore::kSchemaVersion}, kWriting);
    advanceKeys(c);
}

// One statement prepared once and run for many rows.
class Repeated {
  public:
    Repeated(Connection& c, const QString& sql) : c_(c), query_(c.database()) {
        query_.setForwardOnly(true);
        if (!query_.prepare(sql)) {
            c_.fail(kWriting, c_.reasonFor(query_.lastError()));
        }
    }
    QSqlQuery& run(const QVariantList& values, qint64 mark) {
        for (int i = 0; i < int(values.size()); ++i) {
            query_.bindValue(i, values.at(i));
        }
        if (!query_.exec()) {
            const platform::Reason reason = c_.reasonFor(query_.lastError());
            c_.fail(kWriting, {QStringLiteral("the mark %1 of the copy was refused: %2")
                                   .arg(mark)
                                   .arg(reason.words),
                               reason.cause});
        }
        return query_;
    }

  private:
    Connection& c_;
    QSqlQuery query_;
};

}  // namespace

PostgresMarkStore::PostgresMarkStore(PostgresAddress address) : address_(std::move(address)) {}

QString PostgresMarkStore::label() const {
    return address_.label();
}

std::shared_ptr<Connection> PostgresMarkStore::connect() const {
    Connection::Settings settings;
    settings.driver = QStringLiteral("QPSQL");
    settings.databaseName = address_.database;
    settings.hostName = address_.host;
    settings.port = address_.port;
    settings.userName = address_.user;
    settings.connectOptions = address_.connectOptions();
    settings.label = label();
    settings.reason = reasonsFor(address_.connectTimeoutSeconds());
    return std::make_shared<Connection>(std::move(settings));
}

std::unique_ptr<MarkStore> PostgresMarkStore::clone() const {
    return std::make_unique<PostgresMarkStore>(address_);
}

std::shared_ptr<Connection> PostgresMarkStore::connection() {
    if (cached_) {
        return cached_;
    }
    // Right after a connection failed the server is given a moment before the next attempt.
    if (lastFailure_.isValid() && lastFailure_.elapsed() < kBackOffMs) {
        QThread::msleep(static_cast<unsigned long>(kBackOffMs - lastFailure_.elapsed()));
    }
    listening_ = nullptr;  // a new connection listens to nothing yet
    try {
        cached_ = connect();
    } catch (const DbError&) {
        lastFailure_.start();
        throw;
    }
    lastFailure_.invalidate();
    return cached_;
}

bool PostgresMarkStore::dropIfLost() {
    if (!cached_) {
        return false;
    }
    try {
        cached_->exec(QStringLiteral("SELECT 1"), {}, kReading);
        return false;
    } catch (const DbError&) {
        cached_.reset();
        return true;
    }
}

bool PostgresMarkStore::quietAndOpen(Connection& c) {
    const QVariant handle = c.database().driver()->handle();
    if (!handle.isValid() || std::strcmp(handle.typeName(), "PGconn*") != 0) {
        return false;
    }
    PGconn* connection = *static_cast<PGconn* const*>(handle.constData());
    if (!connection || PQstatus(connection) != CONNECTION_OK) {
        return false;
    }
    // Between two statements the server says nothing, unless it closed the connection (or
    // announces a change): whatever waits to be read is looked into by a round trip.
    pollfd socket{PQsocket(connection), POLLIN, 0};
    return socket.fd >= 0 && poll(&socket, 1, 0) == 0;
}

template <typename Operation>
auto PostgresMarkStore::onLiveConnection(Operation operation, const bool* delivered) {
    const bool reused = cached_ != nullptr;
    try {
        return operation();
    } catch (const CommitUncertain&) {
        throw;
    } catch (const DbError&) {
        // A connection kept from before may have died meanwhile (the server restarted, the
        // network dropped): the operation is tried once more on a new one, unless it already
        // delivered part of its result. A failure on a connection that works is the
        // database's answer and stands.
        if (!dropIfLost() || !reused || (delivered && *delivered)) {
            throw;
        }
    }
    return operation();
}

std::shared_ptr<Connection> PostgresMarkStore::openForReading() {
    auto connection = this->connection();
    if (!checkedForReading_) {
        checkForReading(*connection);
    }
    return connection;
}

void PostgresMarkStore::checkForReading(Connection& connection) {
    const Found found = inspect(connection, kReading);
    hasTables_ = !found.tables.none();
    hasLog_ = found.hasLog;
    logHasXid_ = found.logHasXid;
    if (!hasTables_) {
        return;  // looked at again next time: another program may create them
    }
    refuseSomeTables(connection, kReading, found.tables);
    checkedForReading_ = true;
}

std::shared_ptr<Connection> PostgresMarkStore::openForWriting() {
    auto connection = this->connection();
    if (!readyForWriting_) {
        prepareForWriting(*connection);
    }
    return connection;
}

void PostgresMarkStore::prepareForWriting(Connection& connection) {
    // Everything is checked before anything is changed, so a database that is refused stays
    // as it was; the changes are one transaction, so a failure among them changes nothing
    // either.
    if (!inspect(connection, kWriting).complete) {
        platform::Transaction transaction(connection, kBegin, kWriting);
        // No notices about tables that already exist.
        connection.exec(QStringLiteral("SET LOCAL client_min_messages = warning"), {}, kWriting);
        connection.exec(QStringLiteral("SELECT pg_advisory_xact_lock(?)"), {kSchemaLock}, kWriting);
        // Another program may have done it meanwhile: look again under the lock.
        inspect(connection, kWriting);
        createCurrentSchema(connection);
        transaction.commit();
    }
    readyForWriting_ = true;
    checkedForReading_ = true;
    hasTables_ = true;
    hasLog_ = true;
    logHasXid_ = true;
}

std::optional<StoredMark> PostgresMarkStore::writeMark(Connection& c, const NewMark& mark) {
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    try {
        const auto row =
            c.run(kAppendMark,
                  {mark.quantity, mark.item, mark.mapName, mark.shape, mark.start.x, mark.start.y,
                   mark.mapName, mark.end.x, mark.end.y, mark.endMapName,
                   QLatin1String(changeKindText(ChangeKind::Append)), mark.token, now, kKeptChanges,
                   now - kKeptChangeSeconds, QLatin1String(kChangeChannel)},
                  kWriting);
        if (!c.next(*row, kWriting)) {
            return std::nullopt;
        }
        StoredMark stored;
        stored.key = row->value(QStringLiteral("id")).toLongLong();
        stored.item = row->value(QStringLiteral("Item"));
        stored.quantity = row->value(QStringLiteral("Quantity"));
        stored.shape = row->value(QStringLiteral("shape"));
        stored.x = row->value(QStringLiteral("X Coordinates"));
        stored.y = row->value(QStringLiteral("Y Coordinates"));
        stored.x2 = row->value(QStringLiteral("x2"));
        stored.y2 = row->value(QStringLiteral("y2"));
        // The row may come before the commit ends: the statement is over, and its
        // transaction committed, only at the end of its rows.
        if (c.next(*row, kWriting)) {
            c.fail(kWriting, QStringLiteral("a mark was stored twice"));
        }
        return stored;
    } catch (const DbError& error) {
        // A server that still answers refused the statement, which stored nothing. A connection
        // that went meanwhile may have gone after the commit: only the server can say.
        if (c.alive()) {
            throw;
        }
        throw CommitUncertain(error.where(), error.why(), error.todo());
    }
}

StoredMark PostgresMarkStore::append(const NewMark& given) {
    NewMark mark = given;
    if (mark.token.isEmpty()) {
        mark.token = newToken();
    }
    // Whether the mark is stored after its connection was lost; nothing when it is not.
    const auto ask = [&](const CommitUncertain& error) {
        cached_.reset();
        try {
            return storedWithToken(mark.token);
        } catch (const DbError& asking) {
            throw CommitUncertain(
                error.where(),
                QStringLiteral("%1; whether it was stored cannot be asked yet: %2")
                    .arg(error.why(), asking.why()),
                QStringLiteral("Once the server is back, Refresh Map shows whether it was."));
        }
    };
    const bool reused = cached_ != nullptr;
    try {
        return onLiveConnection([&] { return appendOnce(mark); });
    } catch (const CommitUncertain& error) {
        if (std::optional<StoredMark> stored = ask(error)) {
            return *stored;
        }
        if (!reused) {
            // The server rolled it back.
            throw DbError(error.where(), error.why(), error.todo());
        }
    }
    // The connection kept from before had gone (the server restarted, the network dropped) and
    // the mark is not stored: once more on a new one. Its token can be logged only once, so
    // the mark is never stored twice.
    try {
        return appendOnce(mark);
    } catch (const CommitUncertain& error) {
        if (std::optional<StoredMark> stored = ask(error)) {
            return *stored;
        }
        throw DbError(error.where(), error.why(), error.todo());
    }
}

StoredMark PostgresMarkStore::appendOnce(const NewMark& mark) {
    // The mark's statement is its commit too: one that fails on a connection the server had
    // closed before would look like one lost at its commit. Such a connection is let go first.
    if (cached_ && !quietAndOpen(*cached_)) {
        dropIfLost();
    }
    auto connection = openForWriting();
    for (int attempt = 1;; ++attempt) {
        if (std::optional<StoredMark> stored = writeMark(*connection, mark)) {
            return *stored;
        }
        if (attempt == kKeyAttempts) {
            connection->fail(kWriting, QStringLiteral("rows added beside the program keep "
                                                      "taking the keys of new marks"));
        }
        platform::Transaction transaction(*connection, kBegin, kWriting);
        advanceKeys(*connection);
        transaction.commit();
    }
}

void PostgresMarkStore::visitMarksOfMap(const QString& mapName,
                                        const std::function<bool(const StoredMark&)>& visit,
                                        const std::function<void(qint64)>& counted) {
    bool visited = false;
    onLiveConnection(
        [&] {
            auto connection = openForReading();
            if (!hasTables_) {
                if (counted) {
                    counted(0);
                }
                return;  // no tables yet: no marks
            }
            visitRows(
                *connection, mapName,
                [&](const StoredMark& mark) {
                    visited = true;
                    return visit(mark);
                },
                counted, Counting::InRows);
        },
        &visited);
}

namespace {

// A cursor whose changes are one statement each (kDeleteMark, kSetMasterField). Each change
// logged is told to `logged` with the connection it was made on and its entry's sequence
// number.
class PostgresMarkCursor final : public MarkCursor {
  public:
    using Logged = std::function<void(Connection&, qint64 sequence)>;
    PostgresMarkCursor(std::shared_ptr<Connection> connection, ChangeLogger logger, Logged logged)
        : MarkCursor(std::move(connection), kBegin, std::move(logger)),
          logged_(std::move(logged)) {}

  protected:
    Written deleteMark(Connection& c, qint64 key, std::optional<qint64> following,
                       const QString& token) override {
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        const QVariant next =
            following ? QVariant(*following) : QVariant(QMetaType::fromType<qint64>());
        const auto row =
            c.run(kDeleteMark,
                  {key, key, key, key, QLatin1String(changeKindText(ChangeKind::Delete)), token,
                   now, MarkStore::kKeptChanges, now - MarkStore::kKeptChangeSeconds, next,
                   QLatin1String(PostgresMarkStore::kChangeChannel)},
                  kWriting);
        if (!c.next(*row, kWriting)) {
            c.fail(kWriting, QStringLiteral("a mark just deleted cannot be read back"));
        }
        Written written;
        written.changed = row->value(QStringLiteral("deleted")).toLongLong() > 0;
        if (following) {
            written.next = shown(*following, *row);
        }
        const QVariant sequence = row->value(QStringLiteral("logged"));
        finish(c, *row);
        tellLogged(c, sequence);
        return written;
    }

    Written setMasterField(Connection& c, qint64 key, const QString& field, const QString& value,
                           const QString& token) override {
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        const auto row =
            c.run(kSetMasterField.arg(platform::quoteIdentifier(field)),
                  {value, key, QLatin1String(changeKindText(ChangeKind::Replace)), token, now,
                   MarkStore::kKeptChanges, now - MarkStore::kKeptChangeSeconds,
                   QLatin1String(PostgresMarkStore::kChangeChannel)},
                  kWriting);
        Written written;
        QVariant sequence;
        if (c.next(*row, kWriting)) {
            written.changed = true;
            written.next = shown(key, *row);
            sequence = row->value(QStringLiteral("logged"));
        }
        finish(c, *row);
        tellLogged(c, sequence);
        return written;
    }

  private:
    // The row of the mark under key as the statement read it, with the fields of the cursor's
    // own reads only.
    static platform::RecordSet::Row shown(qint64 key, const QSqlQuery& query) {
        platform::RecordSet::Row row;
        row.key = key;
        row.found = !query.value(QStringLiteral("present")).isNull();
        row.fields = query.record();
        for (const char* extra : {"present", "deleted", "logged", "announced"}) {
            const int index = row.fields.indexOf(QLatin1String(extra));
            if (index >= 0) {
                row.fields.remove(index);
            }
        }
        return row;
    }
    // The statement, and with it its transaction, has ended only past its last row.
    static void finish(Connection& c, QSqlQuery& query) {
        while (c.next(query, kWriting)) {
        }
    }
    void tellLogged(Connection& c, const QVariant& sequence) const {
        if (!sequence.isNull() && logged_) {
            logged_(c, sequence.toLongLong());
        }
    }

    Logged logged_;
};

}  // namespace

std::unique_ptr<MarkCursor> PostgresMarkStore::openCursor() {
    auto connection = onLiveConnection([&] { return openForReading(); });
    if (!hasTables_) {
        connection = connect();
        // No marks stored yet: a cursor over empty tables of the connection's own, which go
        // with it; nothing is made in the database.
        createTables(*connection, QStringLiteral("TEMPORARY TABLE"), kReading);
        return std::make_unique<PostgresMarkCursor>(std::move(connection), &logAndNotify,
                                                    PostgresMarkCursor::Logged());
    }
    // The window that steps through the cursor shows its changes as it makes them: their
    // announcements, coming back on the connection listened to, wake nobody here.
    auto cursor = std::make_unique<PostgresMarkCursor>(std::move(connection), &logAndNotify,
                                                       [this](Connection& c, qint64 sequence) {
                                                           if (&c == listening_) {
                                                               shownChanges_.insert(sequence);
                                                           }
                                                       });
    // The cursor lives as long as the window stepping through it: a server that restarted
    // meanwhile is reached again through a fresh connection, as every other action does.
    // The store's own connection is shared with the cursor: a dead one is let go of first.
    cursor->rows().setReconnect([this] {
        dropIfLost();
        return openForReading();
    });
    return cursor;
}

void PostgresMarkStore::logAndNotify(Connection& c, qint64 key, ChangeKind kind,
                                     const QString& token) {
    // The announcement is delivered at the commit, and only if it commits.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const auto logged =
        c.run(kLogAndAnnounce,
              {key, QLatin1String(changeKindText(kind)), token.isEmpty() ? newToken() : token, now,
               kKeptChanges, now - kKeptChangeSeconds, QLatin1String(kChangeChannel)},
              kWriting);
    if (!c.next(*logged, kWriting)) {
        c.fail(kWriting, QStringLiteral("a change just logged cannot be read back"));
    }
}

void PostgresMarkStore::logManyAndNotify(Connection& c, const std::vector<qint64>& keys,
                                         ChangeKind kind) {
    if (keys.empty()) {
        return;
    }
    // One wake-up for them all: a reader reads every entry after the last it saw.
    notifyAtCommit(c, logChanges(c, keys, kind, kWriting));
}

void PostgresMarkStore::notifyAtCommit(Connection& c, qint64 sequence) {
    // Delivered at the commit, and only if it commits.
    c.run(QStringLiteral("SELECT pg_notify(?, ?)"),
          {QLatin1String(kChangeChannel), QString::number(sequence)}, kWriting);
}

bool PostgresMarkStore::othersMayHaveChanged() {
    // Now and then the connection is tried: one that died says nothing, not even that it died.
    const bool check = ++quietLooks_ >= kLooksPerCheck;
    if (check) {
        quietLooks_ = 0;
        dropIfLost();
    }
    auto connection = onLiveConnection([&] { return openForReading(); });
    if (connection.get() != listening_) {
        // A new connection: it listens from now on, and what came meanwhile is read.
        QSqlDriver* driver = connection->database().driver();
        QObject::connect(
            driver, &QSqlDriver::notification, driver,
            [this](const QString&, QSqlDriver::NotificationSource source, const QVariant& payload) {
                // A change of the cursor's, made on this connection, was shown as it was
                // made: reading the log for it would only hold up the window's next step.
                // Its entry is read with the next change of another program.
                if (source == QSqlDriver::SelfSource &&
                    shownChanges_.erase(payload.toString().toLongLong()) > 0) {
                    return;
                }
                announced_ = true;
                if (woken_) {
                    woken_();
                }
            });
        if (!driver->subscribeToNotification(QLatin1String(kChangeChannel))) {
            connection->fail(kReading, connection->reasonFor(driver->lastError()));
        }
        listening_ = connection.get();
        shownChanges_.clear();  // announced on a connection no longer listened to
        return true;
    }
    if (announced_ || check || heldBack_) {
        announced_ = false;
        return true;
    }
    return false;
}

MarkStore::ChangePlace PostgresMarkStore::changePlaceNow() {
    auto connection = changeLogReader();
    if (!connection || !logHasXid_) {
        return MarkStore::changePlaceNow();
    }
    // Every transaction before the horizon is over; an entry of any later one is still to come.
    const auto query = connection->run(kChangeHorizon, {}, kReading);
    if (!connection->next(*query, kReading)) {
        connection->fail(kReading, QStringLiteral("its transactions cannot be told"));
    }
    return {query->value(0).toString().toLongLong(), 0};
}

std::vector<Change> PostgresMarkStore::changesAfter(ChangePlace& place, int limit) {
    auto connection = changeLogReader();
    if (!connection || !logHasXid_) {
        return MarkStore::changesAfter(place, limit);
    }
    const auto query = connection->run(
        kChangesAfter, {QString::number(place.horizon), place.sequence, limit}, kReading);
    std::vector<Change> changes;
    ChangePlace last = place;
    heldBack_ = false;
    while (connection->next(*query, kReading)) {
        heldBack_ = query->value(QStringLiteral("held")).toBool();
        if (query->value(QStringLiteral("sequence")).isNull()) {
            continue;  // no entry past the place
        }
        changes.push_back(readChange(*query));
        const ChangePlace entry{query->value(QStringLiteral("xid")).toString().toLongLong(),
                                changes.back().sequence};
        if (std::pair(entry.horizon, entry.sequence) > std::pair(last.horizon, last.sequence)) {
            last = entry;
        }
    }
    place = last;
    return changes;
}

std::shared_ptr<Connection> PostgresMarkStore::changeLogReader() {
    auto connection = onLiveConnection([&] { return openForReading(); });
    return hasLog_ ? connection : nullptr;
}

qint64 PostgresMarkStore::appendAll(const std::function<bool(MarkRows&)>& next, bool toExisting,
                                    const std::function<void(qint64)>& stored) {
    auto connection = onLiveConnection([&] { return openForWriting(); });
    Connection& c = *connection;
    platform::Transaction transaction(c, kBegin, kWriting);
    advanceKeys(c);  // and holds tbl_master against other programs' marks until the commit
    if (!toExisting) {
        QSqlQuery held = c.exec(QStringLiteral("SELECT greatest((SELECT count(*) FROM "
                                               "\"tbl_master\"), (SELECT count(*) FROM \"Cord\"), "
                                               "(SELECT count(*) FROM \"third\"))"),
                                {}, kWriting);
        const qint64 marks = c.next(held, kWriting) ? held.value(0).toLongLong() : 0;
        if (marks > 0) {
            throw TargetHoldsMarks(QStringLiteral("The database %1").arg(label()),
                                   QStringLiteral("already holds %1 marks").arg(marks),
                                   QStringLiteral("Copy into an empty database, or give --append "
                                                  "to add the marks after those there."));
        }
    }
    Repeated master(c, kCopyMaster);
    Repeated cord(c, kCopyCord);
    Repeated third(c, kCopyThird);
    MarkRows rows;
    qint64 count = 0;
    qint64 newest = 0;
    while (next(rows)) {
        const qint64 number = count + 1;
        QSqlQuery& written =
            master.run({rows.quantity, rows.item, rows.masterMapName, rows.shape}, number);
        if (!c.next(written, kWriting)) {
            c.fail(kWriting, QStringLiteral("a row just stored cannot be read back"));
        }
        const qint64 key = written.value(QStringLiteral("id")).toLongLong();
        written.finish();
        cord.run({key, rows.x, rows.y, rows.cordMapName}, number);
        third.run({key, rows.x2, rows.y2, rows.thirdMapName}, number);
        newest = logChange(c, key, ChangeKind::Append, QString(), kWriting, false);
        count = number;
        if (stored) {
            stored(count);
        }
    }
    if (newest > 0) {
        pruneChanges(c, newest, kWriting);
        c.exec(QStringLiteral("SELECT pg_notify(?, ?)"),
               {QLatin1String(kChangeChannel), QString::number(newest)}, kWriting);
    }
    transaction.commit();
    return count;
}

void PostgresMarkStore::prepareTableIndexes() {
    if (triedTableIndexes_) {
        return;
    }
    triedTableIndexes_ = true;
    // Indexes for sorting by item and by area, and trigram indexes for finding a text anywhere
    // in them (pg_trgm), made once where the database lets this user make them. Without them
    // the table still works, reading more rows.
    try {
        auto connection = openForWriting();
        platform::Transaction transaction(*connection, kBegin, kWriting);
        connection->exec(QStringLiteral("SET LOCAL client_min_messages = warning"), {}, kWriting);
        connection->exec(QStringLiteral("SELECT pg_advisory_xact_lock(?)"), {kSchemaLock},
                         kWriting);
        connection->exec(QStringLiteral("CREATE INDEX IF NOT EXISTS \"tbl_master_Item\" ON "
                                        "\"tbl_master\" (\"Item\" NULLS FIRST, \"Quantity\" "
                                        "NULLS FIRST, \"id\")"),
                         {}, kWriting);
        connection->exec(QStringLiteral("CREATE INDEX IF NOT EXISTS \"tbl_master_Quantity\" ON "
                                        "\"tbl_master\" (\"Quantity\" NULLS FIRST, \"Item\" "
                                        "NULLS FIRST, \"id\")"),
                         {}, kWriting);
        transaction.commit();
    } catch (const platform::DbError&) {
        return;  // a database this user cannot change
    }
    try {
        auto connection = openForWriting();
        platform::Transaction transaction(*connection, kBegin, kWriting);
        connection->exec(QStringLiteral("SET LOCAL client_min_messages = warning"), {}, kWriting);
        connection->exec(QStringLiteral("CREATE EXTENSION IF NOT EXISTS pg_trgm"), {}, kWriting);
        connection->exec(QStringLiteral("CREATE INDEX IF NOT EXISTS \"tbl_master_text\" ON "
                                        "\"tbl_master\" USING gin (\"Item\" gin_trgm_ops, "
                                        "\"Quantity\" gin_trgm_ops)"),
                         {}, kWriting);
        transaction.commit();
    } catch (const platform::DbError&) {
        // No trigram extension on this server: a text is looked for in every row.
    }
}

std::unique_ptr<MarkTable> PostgresMarkStore::openTable() {
    openForReading();
    if (hasTables_) {
        prepareTableIndexes();
    }
    MarkTable::Engine engine;
    // One connection for the table's pages, made again after a failure.
    auto kept = std::make_shared<std::shared_ptr<Connection>>();
    engine.reader = [this, kept]() -> std::shared_ptr<Connection> {
        if (!*kept) {
            auto connection = openForReading();
            if (!hasTables_) {
                return nullptr;
            }
            *kept = connection;
        }
        return *kept;
    };
    engine.readFailed = [kept] { kept->reset(); };
    engine.writer = [this] { return openForWriting(); };
    engine.beginWrite = kBegin;
    engine.log = &logAndNotify;
    engine.logMany = &logManyAndNotify;
    engine.textCondition = [](Connection&, const QString& text) {
        const QString pattern = containsPattern(text);
        return std::pair{QStringLiteral("m.\"Item\" ILIKE ? OR m.\"Quantity\" ILIKE ?"),
                         QVariantList{pattern, pattern}};
    };
    return std::make_unique<MarkTable>(std::move(engine));
}

std::vector<MapCount> PostgresMarkStore::mapCounts() {
    auto connection = openForReading();
    if (!hasTables_) {
        return {};
    }
    return countMarksOfMaps(*connection);
}

qint64 PostgresMarkStore::appendMarks(const std::function<bool(NewMark&)>& next,
                                      const std::function<void(qint64)>& stored) {
    // An empty text is stored as the empty text, never as NULL.
    const auto text = [](const QString& value) {
        return value.isNull() ? QVariant(QString::fromUtf8("", 0)) : QVariant(value);
    };
    NewMark mark;
    return appendAll(
        [&](MarkRows& rows) {
            if (!next(mark)) {
                return false;
            }
            rows = MarkRows{text(mark.quantity),  text(mark.item),      text(mark.mapName),
                            text(mark.shape),     double(mark.start.x), double(mark.start.y),
                            text(mark.mapName),   double(mark.end.x),   double(mark.end.y),
                            text(mark.endMapName)};
            return true;
        },
        true, stored);
}

}  // namespace mapdb

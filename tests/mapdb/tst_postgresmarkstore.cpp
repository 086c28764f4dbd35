// The team database on a PostgreSQL server: how its tables are created, read, migrated and
// refused, several writers at once, a server that goes away and comes back, and one that
// cannot be reached.

#include "mapdb/PostgresMarkStore.h"
#include "mapdb/Statements.h"

#include "support/PostgresServer.h"

#include "platform/Database.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <latch>
#include <mutex>
#include <thread>

using mapdb::NewMark;
using mapdb::PostgresAddress;
using mapdb::PostgresMarkStore;
using mapdb::StoredMark;
using platform::DbError;

namespace {

PostgresServer* server = nullptr;

PostgresMarkStore storeOn(const QString& database, const QString& more = {},
                          const QString& user = QLatin1String(PostgresServer::kUser)) {
    return PostgresMarkStore(PostgresAddress::parse(server->address(database, user) + more));
}

QList<QVariantList> rows(const QString& database, const QString& sql,
                         const QVariantList& values = {}) {
    return server->rows(database, sql, values);
}

QVariant one(const QString& database, const QString& sql, const QVariantList& values = {}) {
    return rows(database, sql, values).value(0).value(0);
}

QStringList column(const QString& database, const QString& sql, const QVariantList& values = {}) {
    QStringList texts;
    for (const QVariantList& row : rows(database, sql, values)) {
        texts << row.value(0).toString();
    }
    return texts;
}

// Waits until no other connection to the database is left on the server.
void waitForOthersToLeave(const QString& database) {
    for (int i = 0; i < 100; ++i) {
        if (one(database, QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE datname = "
                                         "current_database() AND pid <> pg_backend_pid()"))
                .toInt() == 0) {
            return;
        }
        QThread::msleep(50);
    }
}

NewMark mark(const QString& map, float x = 100, const QString& item = QStringLiteral("hotel")) {
    return {item,      QStringLiteral("300m2"), QStringLiteral("Square"), map, map, {x, 200},
            {160, 240}};
}

QList<int> lengths(const QString& database) {
    QList<int> counts;
    for (const char* table : {"tbl_master", "Cord", "third"}) {
        counts << one(database,
                      QStringLiteral("SELECT count(*) FROM \"%1\"").arg(QLatin1String(table)))
                      .toInt();
    }
    return counts;
}

// A table's fields with their types, and "identity" for an identity column.
QStringList columns(const QString& database, const QString& table) {
    return column(database,
                  QStringLiteral("SELECT a.attname || ' ' || format_type(a.atttypid, a.atttypmod) "
                                 "|| CASE WHEN a.attidentity <> '' THEN ' identity' ELSE '' END "
                                 "FROM pg_attribute AS a WHERE a.attrelid = "
                                 "to_regclass(quote_ident(?)) AND a.attnum > 0 AND NOT "
                                 "a.attisdropped ORDER BY a.attnum"),
                  {table});
}

// The fields of the indexes that meet a condition on pg_index AS i, in order: its keys, then
// the fields it carries beside them in parentheses.
QStringList indexKeys(const QString& database, const QString& condition,
                      const QVariantList& values) {
    return column(database,
                  QStringLiteral("SELECT CASE WHEN k.n <= i.indnkeyatts THEN a.attname ELSE '(' || "
                                 "a.attname || ')' END FROM pg_index AS i CROSS JOIN LATERAL "
                                 "unnest(i.indkey::int2[]) WITH ORDINALITY AS k(attnum, n) JOIN "
                                 "pg_attribute AS a ON a.attrelid = i.indrelid AND a.attnum = "
                                 "k.attnum WHERE ") +
                      condition + QStringLiteral(" ORDER BY k.n"),
                  values);
}

int schemaVersion(const QString& database) {
    return one(database, QStringLiteral("SELECT max(\"version\") FROM \"tessmar_schema\"")).toInt();
}

// Everything a change would show in: every relation with its fields, every index, and every
// row of the program's tables with the transaction that wrote it.
QStringList fingerprint(const QString& database) {
    QStringList lines = column(
        database,
        QStringLiteral("SELECT line FROM (SELECT concat_ws(' ', c.relname, c.relkind, a.attname, "
                       "format_type(a.atttypid, a.atttypmod), a.attidentity) AS line FROM "
                       "pg_class AS c JOIN pg_attribute AS a ON a.attrelid = c.oid AND "
                       "a.attnum > 0 AND NOT a.attisdropped WHERE c.relnamespace = "
                       "'public'::regnamespace UNION ALL SELECT indexdef FROM pg_indexes WHERE "
                       "schemaname = 'public') AS lines ORDER BY line"));
    for (const char* table : {"tbl_master", "Cord", "third", "tessmar_schema", "mark_changes"}) {
        if (one(database, QStringLiteral("SELECT to_regclass(quote_ident(?)) IS NOT NULL"),
                {QLatin1String(table)})
                .toBool()) {
            lines << column(database,
                            QStringLiteral("SELECT xmin::text || ' ' || row_to_json(t)::text "
                                           "FROM \"%1\" AS t ORDER BY 1")
                                .arg(QLatin1String(table)));
        }
    }
    return lines;
}

// A database as the first version of the tables left it: the three tables and the index,
// keys given by the program, schema version 1; with two marks and a stray Cord row of key 9.
void makeVersion1(const QString& database) {
    for (const char* sql :
         {"CREATE TABLE \"tbl_master\" (\"id\" bigint PRIMARY KEY, \"Item\" text, \"Quantity\" "
          "text, \"Map Name\" text, \"shape\" text)",
          "CREATE TABLE \"Cord\" (\"id\" bigint PRIMARY KEY, \"X Coordinates\" double precision, "
          "\"Y Coordinates\" double precision, \"Map Name\" text)",
          "CREATE TABLE \"third\" (\"id\" bigint PRIMARY KEY, \"x2\" double precision, \"y2\" "
          "double precision, \"Map Name\" text)",
          "CREATE INDEX \"Cord_MapName_id\" ON \"Cord\" (\"Map Name\", \"id\")",
          "CREATE TABLE \"tessmar_schema\" (\"version\" integer NOT NULL)",
          "INSERT INTO \"tessmar_schema\" VALUES (1)",
          "INSERT INTO \"tbl_master\" VALUES (1, 'hotel', '300m2', 'town.jpg', 'Square'), "
          "(2, 'bar', '200m2', 'town.jpg', 'Circle')",
          "INSERT INTO \"Cord\" VALUES (1, 10, 20, 'town.jpg'), (2, 20, 20, 'town.jpg'), "
          "(9, 1, 2, 'stray.jpg')",
          "INSERT INTO \"third\" VALUES (1, 50, 60, 'town.jpg'), (2, 50, 60, 'town.jpg')"}) {
        rows(database, QLatin1String(sql));
    }
}

// A socket in folder where a server would listen, which takes connections and never answers.
class SilentServer {
  public:
    explicit SilentServer(const QString& folder) : fd_(::socket(AF_UNIX, SOCK_STREAM, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray path = QFile::encodeName(folder + QStringLiteral("/.s.PGSQL.5432"));
        std::strncpy(address.sun_path, path.constData(), sizeof address.sun_path - 1);
        listening_ =
            fd_ >= 0 &&
            ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
            ::listen(fd_, 16) == 0;
    }
    ~SilentServer() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;
    bool listening() const { return listening_; }

  private:
    int fd_;
    bool listening_ = false;
};

}  // namespace

class TestPostgresMarkStore : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void initTestCase();
    void theFirstMarkCreatesTheTables();
    void readingNeedsOnlyTheRightToRead();
    void aUserWithTheRightsToWriteNeedsNoMore();
    void refusedDatabasesAreLeftAsTheyWere_data();
    void refusedDatabasesAreLeftAsTheyWere();
    void anOlderDatabaseIsBroughtUpToDate();
    void theSchemaIsCheckedOncePerRun();
    void writersAtTheSameMomentAllKeepTheirMarks();
    void theServerGoesAwayAndComesBack();
    void aCursorOutlivesARestartOfTheServer();
    void oneConnectionServesEveryOperation();
    void onlyAnotherProgramsChangesWakeTheStore();
    void aConnectionLostDuringTheCommitIsAskedAbout();
    void aChangeWhoseCommitWasNotAnsweredIsWrittenOnce_data();
    void aChangeWhoseCommitWasNotAnsweredIsWrittenOnce();
    void aReaderOfTheLogMissesNoEntryCommittedOutOfOrder_data();
    void aReaderOfTheLogMissesNoEntryCommittedOutOfOrder();
    void anAnnouncementReachesAReaderThatHasReadAMark();
    void anUnreachableServerIsToldWithinTheTimeout_data();
    void anUnreachableServerIsToldWithinTheTimeout();
    void theAddressReachesTheServer();
};

void TestPostgresMarkStore::initTestCase() {
    QVERIFY2(server->running(), qPrintable(server->problem()));
}

// Reading an empty database makes nothing in it; the first mark makes the three tables with
// their fields, the shared key from an identity column, the index on the map name that gives a
// map's marks in stored order without sorting, and the version table.
void TestPostgresMarkStore::theFirstMarkCreatesTheTables() {
    const QString db = server->createDatabase();
    PostgresMarkStore store = storeOn(db);
    QVERIFY(store.marksOfMap(QStringLiteral("town.jpg")).empty());
    QCOMPARE(store.openCursor()->count(), 0);
    QCOMPARE(fingerprint(db), QStringList());

    store.append(mark(QStringLiteral("town.jpg")));
    QCOMPARE(columns(db, QStringLiteral("tbl_master")),
             QStringList({"id bigint identity", "Item text", "Quantity text", "Map Name text",
                          "shape text"}));
    QCOMPARE(columns(db, QStringLiteral("Cord")),
             QStringList({"id bigint", "X Coordinates double precision",
                          "Y Coordinates double precision", "Map Name text"}));
    QCOMPARE(
        columns(db, QStringLiteral("third")),
        QStringList({"id bigint", "x2 double precision", "y2 double precision", "Map Name text"}));
    for (const char* table : {"tbl_master", "Cord", "third"}) {
        const QStringList keys = indexKeys(
            db, QStringLiteral("i.indrelid = to_regclass(quote_ident(?)) AND i.indisprimary"),
            {QLatin1String(table)});
        QCOMPARE(keys.filter(QRegularExpression(QStringLiteral("^[^(]"))), QStringList({"id"}));
    }
    QCOMPARE(indexKeys(db, QStringLiteral("i.indexrelid = to_regclass(quote_ident(?))"),
                       {QStringLiteral("Cord_MapName_id")}),
             QStringList({"Map Name", "id", "(X Coordinates)", "(Y Coordinates)"}));
    QCOMPARE(columns(db, QStringLiteral("tessmar_schema")), QStringList({"version integer"}));
    QCOMPARE(schemaVersion(db), PostgresMarkStore::kSchemaVersion);

    // However small the table, the map's marks come through the index, in key order.
    auto connection = server->connect(db);
    connection->exec(QStringLiteral("SET enable_seqscan = off"));
    connection->exec(QStringLiteral("SET enable_bitmapscan = off"));
    QString statement = mapdb::statements::kMarksOfMap;
    statement.replace(QLatin1Char('?'), QLatin1String("'town.jpg'"));
    QSqlQuery plan = connection->exec(QStringLiteral("EXPLAIN ") + statement);
    QStringList steps;
    while (plan.next()) {
        steps << plan.value(0).toString();
    }
    const QString all = steps.join(QLatin1String(" | "));
    QVERIFY2(all.contains(QLatin1String("Cord_MapName_id")), qPrintable(all));
    QVERIFY2(!all.contains(QLatin1String("Sort")), qPrintable(all));
}

// A user who may only read sees every mark and walks them; writing says why it cannot, names
// the database, and changes nothing.
void TestPostgresMarkStore::readingNeedsOnlyTheRightToRead() {
    const QString db = server->createDatabase();
    PostgresMarkStore writer = storeOn(db);
    writer.append(mark(QStringLiteral("town.jpg"), 1));
    writer.append(mark(QStringLiteral("town.jpg"), 2));
    const QString reader = QStringLiteral("reader_") + db;
    rows(db, QStringLiteral("CREATE ROLE %1 LOGIN").arg(platform::quoteIdentifier(reader)));
    rows(db, QStringLiteral("GRANT SELECT ON \"tbl_master\", \"Cord\", \"third\", "
                            "\"tessmar_schema\" TO %1")
                 .arg(platform::quoteIdentifier(reader)));
    const QStringList before = fingerprint(db);

    PostgresMarkStore store = storeOn(db, {}, reader);
    QCOMPARE(store.marksOfMap(QStringLiteral("town.jpg")).size(), std::size_t(2));
    auto cursor = store.openCursor();
    QCOMPARE(cursor->count(), 2);
    QCOMPARE(float(cursor->current()->x.toDouble()), 1.0f);
    try {
        store.append(mark(QStringLiteral("town.jpg"), 3));
        QFAIL("a mark was stored by a user who may only read");
    } catch (const DbError& error) {
        QVERIFY2(error.text().contains(store.label()), qPrintable(error.text()));
        QVERIFY2(error.text().contains(QLatin1String("may not")), qPrintable(error.text()));
    }
    QVERIFY_THROWS_EXCEPTION(DbError, cursor->replaceItem(QStringLiteral("Hotel")));
    QVERIFY_THROWS_EXCEPTION(DbError, cursor->removeCurrent());
    cursor.reset();
    QCOMPARE(fingerprint(db), before);
}

// Another user, once the owner has made the tables, needs only the rights on the tables and
// the key's sequence (as the README lists them) to store, change and delete marks.
void TestPostgresMarkStore::aUserWithTheRightsToWriteNeedsNoMore() {
    const QString db = server->createDatabase();
    storeOn(db).append(mark(QStringLiteral("town.jpg"), 1));
    const QString user = platform::quoteIdentifier(QStringLiteral("mapping_") + db);
    for (const QString& sql :
         {QStringLiteral("CREATE ROLE %1 LOGIN"),
          QStringLiteral("GRANT SELECT, INSERT, UPDATE, DELETE ON \"tbl_master\", \"Cord\", "
                         "\"third\" TO %1"),
          QStringLiteral("GRANT SELECT ON \"tessmar_schema\" TO %1"),
          QStringLiteral("GRANT SELECT, INSERT, DELETE ON \"mark_changes\" TO %1"),
          QStringLiteral("GRANT USAGE ON SEQUENCE \"tbl_master_id_seq\", "
                         "\"mark_changes_sequence_seq\" TO %1")}) {
        rows(db, sql.arg(user));
    }
    PostgresMarkStore store = storeOn(db, {}, QStringLiteral("mapping_") + db);
    store.append(mark(QStringLiteral("town.jpg"), 2));
    store.append(mark(QStringLiteral("town.jpg"), 3));
    auto cursor = store.openCursor();
    QVERIFY(cursor->replaceItem(QStringLiteral("Hotel")));
    cursor->moveNext();
    QVERIFY(cursor->removeCurrent());
    const auto marks = store.marksOfMap(QStringLiteral("town.jpg"));
    QCOMPARE(marks.size(), std::size_t(2));
    QCOMPARE(marks[0].item.toString(), QStringLiteral("Hotel"));
    QCOMPARE(float(marks[1].x.toDouble()), 3.0f);
}

void TestPostgresMarkStore::refusedDatabasesAreLeftAsTheyWere_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("reason");
    QTest::newRow("newer version") << "UPDATE \"tessmar_schema\" SET \"version\" = 4"
                                   << "newer version";
    QTest::newRow("tbl_master without shape") << "ALTER TABLE \"tbl_master\" DROP COLUMN \"shape\""
                                              << "tbl_master has no field \"shape\"";
    QTest::newRow("Cord without its map name") << "ALTER TABLE \"Cord\" DROP COLUMN \"Map Name\""
                                               << "Cord has no field \"Map Name\"";
}

// A database the program cannot use is refused for reading and for writing, with its name and
// the reason, and left exactly as it was.
void TestPostgresMarkStore::refusedDatabasesAreLeftAsTheyWere() {
    QFETCH(QString, change);
    QFETCH(QString, reason);
    const QString db = server->createDatabase();
    makeVersion1(db);
    rows(db, change);
    const QStringList before = fingerprint(db);

    PostgresMarkStore store = storeOn(db);
    const std::function<void()> uses[] = {
        [&] { store.marksOfMap(QStringLiteral("town.jpg")); },
        [&] { store.openCursor(); },
        [&] { store.append(mark(QStringLiteral("town.jpg"))); },
    };
    for (const auto& use : uses) {
        try {
            use();
            QFAIL("an unusable database was used");
        } catch (const DbError& error) {
            QVERIFY2(error.text().contains(store.label()), qPrintable(error.text()));
            QVERIFY2(error.text().contains(reason), qPrintable(error.text()));
        }
    }
    QCOMPARE(fingerprint(db), before);
}

// An older database gets the identity column when it is first written, starting past every
// key any of its tables holds; a table that went missing comes back; the rows stay. Reading
// does not change it.
void TestPostgresMarkStore::anOlderDatabaseIsBroughtUpToDate() {
    const QString db = server->createDatabase();
    makeVersion1(db);
    rows(db, QStringLiteral("DROP TABLE \"third\""));
    PostgresMarkStore store = storeOn(db);
    QVERIFY_THROWS_EXCEPTION(DbError, store.marksOfMap(QStringLiteral("town.jpg")));
    QCOMPARE(schemaVersion(db), 1);

    const StoredMark stored = store.append(mark(QStringLiteral("town.jpg"), 7));
    QCOMPARE(stored.key, qint64(10));
    QCOMPARE(schemaVersion(db), PostgresMarkStore::kSchemaVersion);
    QCOMPARE(columns(db, QStringLiteral("tbl_master")).value(0),
             QStringLiteral("id bigint identity"));
    QCOMPARE(lengths(db), (QList<int>{3, 4, 1}));
    QCOMPARE(columns(db, QStringLiteral("third")).size(), 4);
    QCOMPARE(storeOn(db).append(mark(QStringLiteral("town.jpg"), 8)).key, qint64(11));
    const auto marks = storeOn(db).marksOfMap(QStringLiteral("town.jpg"));
    QCOMPARE(marks.size(), std::size_t(4));
    QCOMPARE(marks[1].item.toString(), QStringLiteral("bar"));
    // The change log starts with the first mark written after the migration.
    const auto changes = storeOn(db).changesSince(0, 10);
    QCOMPARE(changes.size(), std::size_t(2));
    QCOMPARE(changes[0].key, qint64(10));
}

// The database is checked and brought up to date once per run: later marks go straight to
// their rows. (A version changed behind the program's back is found by the next run.)
void TestPostgresMarkStore::theSchemaIsCheckedOncePerRun() {
    const QString db = server->createDatabase();
    PostgresMarkStore store = storeOn(db);
    store.append(mark(QStringLiteral("town.jpg"), 1));
    rows(db, QStringLiteral("UPDATE \"tessmar_schema\" SET \"version\" = 4"));
    store.append(mark(QStringLiteral("town.jpg"), 2));
    QCOMPARE(store.marksOfMap(QStringLiteral("town.jpg")).size(), std::size_t(2));
    QVERIFY_THROWS_EXCEPTION(DbError, storeOn(db).marksOfMap(QStringLiteral("town.jpg")));
}

// Writers that store marks at the same moment, each through its own connections, all keep
// them: every mark whole under a key of its own, each writer's marks in the order it stored
// them.
void TestPostgresMarkStore::writersAtTheSameMomentAllKeepTheirMarks() {
    constexpr int kWriters = 4;
    constexpr int kMarks = 100;
    const QString db = server->createDatabase();
    storeOn(db).append(mark(QStringLiteral("town.jpg"), -1));  // the tables exist
    std::latch ready(kWriters);
    QStringList failures;
    std::mutex failed;
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([&, w] {
            try {
                PostgresMarkStore store = storeOn(db);
                ready.arrive_and_wait();
                for (int i = 0; i < kMarks; ++i) {
                    store.append(mark(QStringLiteral("town.jpg"), float(i),
                                      QStringLiteral("writer %1").arg(w)));
                }
            } catch (const DbError& error) {
                const std::lock_guard<std::mutex> lock(failed);
                failures << error.text();
            }
        });
    }
    for (std::thread& writer : writers) {
        writer.join();
    }
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QLatin1Char('\n'))));

    QCOMPARE(lengths(db),
             (QList<int>{1 + kWriters * kMarks, 1 + kWriters * kMarks, 1 + kWriters * kMarks}));
    const auto marks = storeOn(db).marksOfMap(QStringLiteral("town.jpg"));
    QCOMPARE(int(marks.size()), 1 + kWriters * kMarks);
    QMap<QString, float> last;
    for (const StoredMark& m : marks) {
        QVERIFY(!m.item.isNull() && !m.x2.isNull());
        const QString writer = m.item.toString();
        const float x = float(m.x.toDouble());
        QVERIFY2(
            !last.contains(writer) || last.value(writer) == x - 1,
            qPrintable(QStringLiteral("%1: %2 after %3").arg(writer).arg(x).arg(last[writer])));
        last[writer] = x;
    }
}

// The server stops: the next mark, reading and the editor's change say so, naming the server,
// and store nothing. Once it is back the same store goes on.
void TestPostgresMarkStore::theServerGoesAwayAndComesBack() {
    const QString db = server->createDatabase();
    PostgresMarkStore store = storeOn(db);
    store.append(mark(QStringLiteral("town.jpg"), 1));
    auto cursor = store.openCursor();
    QVERIFY(server->stop());

    const QString where = server->socketFolder();
    const std::pair<const char*, std::function<void()>> uses[] = {
        {"not reachable", [&] { store.append(mark(QStringLiteral("town.jpg"), 2)); }},
        {"not reachable", [&] { store.marksOfMap(QStringLiteral("town.jpg")); }},
        {"not reachable", [&] { cursor->replaceItem(QStringLiteral("Hotel")); }},
    };
    for (const auto& [reason, use] : uses) {
        try {
            use();
            QFAIL("the database was used with its server stopped");
        } catch (const DbError& error) {
            QVERIFY2(error.text().contains(where), qPrintable(error.text()));
            QVERIFY2(error.text().contains(QLatin1String("\"") + db + QLatin1String("\"")),
                     qPrintable(error.text()));
            QVERIFY2(error.text().contains(QLatin1String(reason)), qPrintable(error.text()));
        }
    }

    QVERIFY2(server->start(), qPrintable(server->problem()));
    store.append(mark(QStringLiteral("town.jpg"), 3));
    const auto marks = store.marksOfMap(QStringLiteral("town.jpg"));
    QCOMPARE(marks.size(), std::size_t(2));
    QCOMPARE(float(marks[1].x.toDouble()), 3.0f);
    QCOMPARE(marks[0].item.toString(), QStringLiteral("hotel"));
    QCOMPARE(lengths(db), (QList<int>{2, 2, 2}));
}

// The editor's cursor, opened before the server restarted: a move that failed meanwhile leaves
// it on its mark, and once the server is back it takes a fresh connection and goes on.
void TestPostgresMarkStore::aCursorOutlivesARestartOfTheServer() {
    const QString db = server->createDatabase();
    PostgresMarkStore store = storeOn(db);
    const qint64 first = store.append(mark(QStringLiteral("town.jpg"), 1)).key;
    store.append(mark(QStringLiteral("town.jpg"), 2, QStringLiteral("bar")));
    auto cursor = store.openCursor();
    QCOMPARE(cursor->currentKey(), std::optional<qint64>(first));

    QVERIFY(server->stop());
    try {
        cursor->moveNext();
        QFAIL("a move with the server stopped");
    } catch (const DbError& error) {
        QVERIFY2(error.text().contains(server->socketFolder()), qPrintable(error.text()));
    }
    // Still on its mark, which is still stored: nothing says otherwise.
    QCOMPARE(cursor->currentKey(), std::optional<qint64>(first));
    QVERIFY(cursor->current().has_value());

    QVERIFY2(server->start(), qPrintable(server->problem()));
    QVERIFY(cursor->replaceItem(QStringLiteral("Hotel")));
    QCOMPARE(cursor->current()->item.toString(), QStringLiteral("Hotel"));
    QCOMPARE(server->rows(db, QStringLiteral("SELECT \"Item\" FROM \"tbl_master\" ORDER BY "
                                             "\"id\"")),
             (QList<QVariantList>{{QStringLiteral("Hotel")}, {QStringLiteral("bar")}}));
    // A restart between two commands, each on a connection that has gone.
    QVERIFY(server->stop());
    QVERIFY2(server->start(), qPrintable(server->problem()));
    cursor->moveNext();
    QCOMPARE(cursor->current()->item.toString(), QStringLiteral("bar"));
    QVERIFY(server->stop());
    QVERIFY2(server->start(), qPrintable(server->problem()));
    QVERIFY(cursor->removeCurrent());
    QCOMPARE(lengths(db), (QList<int>{1, 1, 1}));
}

// Storing, reading, the change log and a cursor all go through the one connection the store
// keeps, however many operations there are.
void TestPostgresMarkStore::oneConnectionServesEveryOperation() {
    const QString db = server->createDatabase();
    PostgresMarkStore store = storeOn(db);
    for (int i = 0; i < 5; ++i) {
        store.append(mark(QStringLiteral("town.jpg"), float(i)));
        store.marksOfMap(QStringLiteral("town.jpg"));
        store.changesSince(0, 10);
    }
    auto cursor = store.openCursor();
    QVERIFY(cursor->replaceItem(QStringLiteral("Hotel")));
    const auto connections = one(db, QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE "
                                                    "datname = current_database() AND pid <> "
                                                    "pg_backend_pid()"));
    QCOMPARE(connections.toInt(), 1);
}

// The changes of the store's cursor (the Modify Data window's), announced on the connection the
// store listens on, do not wake it to read the log: the window showed them as it made them.
// A mark the store appends wakes it as another program's change does.
void TestPostgresMarkStore::onlyAnotherProgramsChangesWakeTheStore() {
    const QString db = server->createDatabase();
    PostgresMarkStore store = storeOn(db);
    store.append(mark(QStringLiteral("town.jpg"), 1));
    store.append(mark(QStringLiteral("town.jpg"), 2));
    int woken = 0;
    store.setWoken([&] { ++woken; });
    QVERIFY(store.othersMayHaveChanged());  // listening from here on
    auto cursor = store.openCursor();
    QVERIFY(cursor->replaceItem(QStringLiteral("Hotel")));
    QVERIFY(cursor->removeCurrent());
    cursor->moveNext();
    QVERIFY(cursor->replaceQuantity(QStringLiteral("20 m2")));
    QTest::qWait(500);
    QCOMPARE(woken, 0);
    QVERIFY(!store.othersMayHaveChanged());

    storeOn(db).append(mark(QStringLiteral("town.jpg"), 3));
    QTRY_COMPARE(woken, 1);
    QVERIFY(store.othersMayHaveChanged());
    QVERIFY(!store.othersMayHaveChanged());
    store.append(mark(QStringLiteral("town.jpg"), 4));
    QTRY_COMPARE(woken, 2);
}

// The connection dies while the server commits a mark (a trigger run at the commit ends it):
// the store asks the server through a new connection whether the mark's token is stored, and
// says that the mark was not stored, as it was not; the next mark is stored on the new
// connection.
void TestPostgresMarkStore::aConnectionLostDuringTheCommitIsAskedAbout() {
    const QString db = server->createDatabase();
    PostgresMarkStore store = storeOn(db);
    store.append(mark(QStringLiteral("town.jpg"), 1));
    rows(db, QStringLiteral("CREATE FUNCTION \"end connection\"() RETURNS trigger LANGUAGE plpgsql "
                            "AS $$BEGIN IF NEW.\"Item\" = 'doomed' THEN PERFORM "
                            "pg_terminate_backend(pg_backend_pid()); PERFORM pg_sleep(5); END IF; "
                            "RETURN NULL; END$$"));
    rows(db, QStringLiteral("CREATE CONSTRAINT TRIGGER \"at commit\" AFTER INSERT ON "
                            "\"tbl_master\" DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE "
                            "FUNCTION \"end connection\"()"));
    NewMark doomed = mark(QStringLiteral("town.jpg"), 2, QStringLiteral("doomed"));
    doomed.token = QStringLiteral("doomed token");
    try {
        store.append(doomed);
        QFAIL("a mark whose commit failed counted as stored");
    } catch (const mapdb::CommitUncertain& error) {
        QFAIL(qPrintable(QStringLiteral("the server could have been asked: ") + error.text()));
    } catch (const DbError& error) {
        QVERIFY2(error.text().contains(QLatin1String("lost")), qPrintable(error.text()));
    }
    QCOMPARE(lengths(db), (QList<int>{1, 1, 1}));
    QVERIFY(!store.changeWithToken(QStringLiteral("doomed token")));
    store.append(mark(QStringLiteral("town.jpg"), 3));
    QCOMPARE(lengths(db), (QList<int>{2, 2, 2}));
}

void TestPostgresMarkStore::aChangeWhoseCommitWasNotAnsweredIsWrittenOnce_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("replace") << QStringLiteral("replace");
    QTest::newRow("delete") << QStringLiteral("delete");
}

// The server commits an editor's change, but its answer never comes: the connection is cut
// right after the change's statement went, which is its commit too (a proxy between the
// program and the server cuts the first connection that sends the change's token). The cursor goes
// on through a new connection, finds the change's token in the log, and takes the change as made:
// it is logged once, and the mark changed as asked.
void TestPostgresMarkStore::aChangeWhoseCommitWasNotAnsweredIsWrittenOnce() {
    QFETCH(QString, kind);
    const QString db = server->createDatabase();
    storeOn(db).append(mark(QStringLiteral("town.jpg"), 1));
    QProcess proxy;
    proxy.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    proxy.start(QStringLiteral("python3"),
                {QStringLiteral(DELAY_PROXY), QStringLiteral("--socket"),
                 server->socketFolder() + QStringLiteral("/.s.PGSQL.5432"),
                 QStringLiteral("--delay-ms"), QStringLiteral("0"), QStringLiteral("--lifetime"),
                 QStringLiteral("120"), QStringLiteral("--cut-after"), QStringLiteral("cut here")});
    QVERIFY(proxy.waitForReadyRead(10000));
    const int port = proxy.readLine().trimmed().toInt();
    QVERIFY(port > 0);
    PostgresMarkStore store(
        PostgresAddress::parse(QStringLiteral("postgresql://127.0.0.1:%1/%2?user=%3")
                                   .arg(port)
                                   .arg(db, QLatin1String(PostgresServer::kUser))));
    auto cursor = store.openCursor();
    const bool done =
        kind == QLatin1String("replace")
            ? cursor->replaceItem(QStringLiteral("Museum"), QStringLiteral("cut here"))
            : cursor->removeCurrent(QStringLiteral("cut here"));
    QVERIFY(done);
    QByteArray said = proxy.readAll();
    while (!said.contains("\ncut") && proxy.waitForReadyRead(2000)) {
        said += proxy.readAll();
    }
    QVERIFY2(said.contains("\ncut"), "the connection was not cut at the commit");
    QCOMPARE(
        one(db, QStringLiteral("SELECT count(*) FROM \"mark_changes\" WHERE \"kind\" = ?"), {kind})
            .toInt(),
        1);
    if (kind == QLatin1String("replace")) {
        QCOMPARE(column(db, QStringLiteral("SELECT \"Item\" FROM \"tbl_master\"")),
                 QStringList{QStringLiteral("Museum")});
    } else {
        QCOMPARE(lengths(db), (QList<int>{0, 0, 0}));
    }
    proxy.closeWriteChannel();
    proxy.waitForFinished(5000);
}

void TestPostgresMarkStore::aReaderOfTheLogMissesNoEntryCommittedOutOfOrder_data() {
    QTest::addColumn<bool>("laterTransactionLogsFirst");
    // The lower entry's transaction began first, or began after the other's.
    QTest::newRow("the lower entry's transaction is the older") << false;
    QTest::newRow("the lower entry's transaction is the newer") << true;
}

// Two writers each log an entry; the one with the higher sequence number commits first, and a
// reader looks in between. However the writers' transactions began, the reader meets both
// entries in the end, each once: the one committed first is never taken as the newest seen
// while the other may still come below it.
void TestPostgresMarkStore::aReaderOfTheLogMissesNoEntryCommittedOutOfOrder() {
    QFETCH(bool, laterTransactionLogsFirst);
    const QString db = server->createDatabase();
    storeOn(db).append(mark(QStringLiteral("town.jpg"), 1));
    PostgresMarkStore reader = storeOn(db);
    mapdb::MarkStore::ChangePlace place = reader.changePlaceNow();
    QVERIFY(reader.changesAfter(place, 10).empty());

    auto lower = server->connect(db);
    auto higher = server->connect(db);
    const QString log = QStringLiteral(
        "INSERT INTO \"mark_changes\" (\"key\", \"kind\", \"token\", \"at\") VALUES (1, "
        "'replace', ?, 0)");
    lower->begin(QStringLiteral("BEGIN"), QStringLiteral("cannot be written"));
    higher->begin(QStringLiteral("BEGIN"), QStringLiteral("cannot be written"));
    // A transaction gets its number with its first write.
    if (laterTransactionLogsFirst) {
        higher->exec(QStringLiteral("SELECT pg_current_xact_id()"));
        lower->exec(log, {QStringLiteral("lower")});
    } else {
        lower->exec(log, {QStringLiteral("lower")});
        higher->exec(QStringLiteral("SELECT pg_current_xact_id()"));
    }
    higher->exec(log, {QStringLiteral("higher")});
    higher->commit(QStringLiteral("cannot be written"));

    QStringList met;
    for (const mapdb::Change& change : reader.changesAfter(place, 10)) {
        met << change.token;
    }
    lower->commit(QStringLiteral("cannot be written"));
    for (const mapdb::Change& change : reader.changesAfter(place, 10)) {
        met << change.token;
    }
    met.sort();
    QCOMPARE(met, (QStringList{QStringLiteral("higher"), QStringLiteral("lower")}));
    QVERIFY(reader.changesAfter(place, 10).empty());
    // A reader that starts now meets neither.
    mapdb::MarkStore::ChangePlace now = storeOn(db).changePlaceNow();
    QVERIFY(reader.changesAfter(now, 10).empty());
}

// A copy that reads the log is woken by another's change announced at its commit, also right
// after it read a mark (whose statement stays prepared on its connection), with no statement
// of its own in between to carry the announcement.
void TestPostgresMarkStore::anAnnouncementReachesAReaderThatHasReadAMark() {
    const QString db = server->createDatabase();
    PostgresMarkStore writer = storeOn(db);
    const qint64 key = writer.append(mark(QStringLiteral("town.jpg"), 1)).key;
    PostgresMarkStore reader = storeOn(db);
    int woken = 0;
    reader.setWoken([&] { ++woken; });
    QVERIFY(reader.othersMayHaveChanged());  // listens from now on
    QVERIFY(reader.markWithKey(key));
    writer.append(mark(QStringLiteral("town.jpg"), 2));
    QTRY_VERIFY_WITH_TIMEOUT(woken > 0, 10000);
}

void TestPostgresMarkStore::anUnreachableServerIsToldWithinTheTimeout_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("no server in the socket folder") << "none"
                                                    << "the server is not reachable";
    QTest::newRow("a server that never answers")
        << "silent"
        << QStringLiteral("the server did not answer within %1 s")
               .arg(PostgresAddress::kDefaultConnectTimeoutSeconds);
    QTest::newRow("no such database") << "no database"
                                      << "\"nowhere\" does not exist";
}

// A server that is not there, or does not answer, is reported within the connect timeout with
// its name, not waited on.
void TestPostgresMarkStore::anUnreachableServerIsToldWithinTheTimeout() {
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    QTemporaryDir elsewhere;
    std::optional<SilentServer> silent;
    QString address;
    if (kind == QLatin1String("no database")) {
        address = server->address(QStringLiteral("nowhere"));
    } else {
        address = QStringLiteral("postgresql:///townplan?host=") + elsewhere.path();
        if (kind == QLatin1String("silent")) {
            silent.emplace(elsewhere.path());
            QVERIFY(silent->listening());
        }
    }
    PostgresMarkStore store(PostgresAddress::parse(address));
    QElapsedTimer waited;
    waited.start();
    try {
        store.marksOfMap(QStringLiteral("town.jpg"));
        QFAIL("an unreachable database was read");
    } catch (const DbError& error) {
        QVERIFY2(error.text().contains(store.label()), qPrintable(error.text()));
        QVERIFY2(error.text().contains(reason), qPrintable(error.text()));
    }
    // Far less than a frozen window: the default timeout and some.
    QVERIFY2(waited.elapsed() < (PostgresAddress::kDefaultConnectTimeoutSeconds + 10) * 1000,
             qPrintable(QString::number(waited.elapsed())));
}

// The address's parameters reach libpq as they are: the server sees the application's name,
// and a peer check that cannot hold is refused before anything is read.
void TestPostgresMarkStore::theAddressReachesTheServer() {
    const QString db = server->createDatabase();
    const QString others = QStringLiteral(
        "SELECT application_name FROM pg_stat_activity WHERE datname = current_database() AND "
        "pid <> pg_backend_pid()");
    {
        auto cursor = storeOn(db).openCursor();
        QCOMPARE(column(db, others), QStringList({"tessmar-map"}));
    }
    waitForOthersToLeave(db);
    {
        auto cursor = storeOn(db, QStringLiteral("&application_name=office%20map")).openCursor();
        QCOMPARE(column(db, others), QStringList({"office map"}));
    }
    PostgresMarkStore checked = storeOn(db, QStringLiteral("&requirepeer=somebody-else"));
    try {
        checked.marksOfMap(QStringLiteral("town.jpg"));
        QFAIL("the peer check was not passed on");
    } catch (const DbError& error) {
        QVERIFY2(error.text().contains(QLatin1String("somebody-else")), qPrintable(error.text()));
    }
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    PostgresServer postgres;
    server = &postgres;
    TestPostgresMarkStore test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_postgresmarkstore.moc"

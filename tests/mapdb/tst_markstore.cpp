// What the mark store does on every database engine: one table of cases, run once per engine.

#include "mapdb/MarkStore.h"
#include "mapdb/PostgresMarkStore.h"
#include "mapdb/SqliteMarkStore.h"

#include "support/DbRows.h"
#include "support/PostgresServer.h"
#include "support/TempDataFolder.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QProcess>
#include <QRandomGenerator>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iostream>
#include <limits>
#include <stdexcept>

using mapdb::MarkStore;
using mapdb::NewMark;
using mapdb::StoredMark;
using platform::DbError;

namespace {

constexpr const char* kAppendingChild = "--appending-child";

// One database engine under the store, and a way to look at and change its tables behind the
// store's back.
class Engine {
  public:
    virtual ~Engine() = default;
    // A store on the engine's database (the same database every time; empty at first).
    virtual std::unique_ptr<MarkStore> store() = 0;
    virtual QList<QVariantList> rows(const QString& sql, const QVariantList& values = {}) = 0;
    // Makes the engine refuse new rows of a table, with the text "row refused by the test".
    virtual void refuseRowsOf(const QString& table) = 0;
    virtual void acceptRowsOf(const QString& table) = 0;
    // For a child process: the engine's database by its name.
    virtual QString name() const = 0;
    virtual QString location() const = 0;
    // Waits until every other program's connection to the database has ended, so that what a
    // killed program left is settled.
    virtual void waitForOthersToLeave() {}
    // Makes the change log's next sequence number `next`.
    virtual void restartChangesAt(qint64 next) = 0;
};

class SqliteEngine final : public Engine {
  public:
    std::unique_ptr<MarkStore> store() override {
        return std::make_unique<mapdb::SqliteMarkStore>(path());
    }
    QList<QVariantList> rows(const QString& sql, const QVariantList& values = {}) override {
        return dbRows(path(), sql, values);
    }
    void refuseRowsOf(const QString& table) override {
        rows(QStringLiteral("CREATE TRIGGER \"refuse %1\" BEFORE INSERT ON \"%1\" BEGIN "
                            "SELECT RAISE(ABORT, 'row refused by the test'); END")
                 .arg(table));
    }
    void acceptRowsOf(const QString& table) override {
        rows(QStringLiteral("DROP TRIGGER \"refuse %1\"").arg(table));
    }
    void restartChangesAt(qint64 next) override {
        rows(QStringLiteral("UPDATE sqlite_sequence SET seq = ? WHERE name = 'mark_changes'"),
             {next - 1});
    }
    QString name() const override { return QStringLiteral("sqlite"); }
    QString location() const override { return path(); }

  private:
    QString path() const { return temp_.filePath(QStringLiteral("DB1.sqlite")); }
    TempDataFolder temp_;
};

// The test program's own PostgreSQL server, started once for all cases; each case has a new
// database on it.
PostgresServer* postgres = nullptr;

std::unique_ptr<MarkStore> postgresStore(const QString& address) {
    return std::make_unique<mapdb::PostgresMarkStore>(mapdb::PostgresAddress::parse(address));
}

class PostgresEngine final : public Engine {
  public:
    PostgresEngine() : database_(postgres->createDatabase()) {}
    std::unique_ptr<MarkStore> store() override { return postgresStore(location()); }
    QList<QVariantList> rows(const QString& sql, const QVariantList& values = {}) override {
        return postgres->rows(database_, sql, values);
    }
    void refuseRowsOf(const QString& table) override {
        rows(
            QStringLiteral("CREATE OR REPLACE FUNCTION \"refuse row\"() RETURNS trigger "
                           "LANGUAGE plpgsql AS $$BEGIN RAISE EXCEPTION 'row refused by the "
                           "test'; END$$"));
        rows(QStringLiteral("CREATE TRIGGER \"refuse %1\" BEFORE INSERT ON \"%1\" FOR EACH ROW "
                            "EXECUTE FUNCTION \"refuse row\"()")
                 .arg(table));
    }
    void acceptRowsOf(const QString& table) override {
        rows(QStringLiteral("DROP TRIGGER \"refuse %1\" ON \"%1\"").arg(table));
    }
    void restartChangesAt(qint64 next) override {
        rows(
            QStringLiteral("ALTER TABLE \"mark_changes\" ALTER COLUMN \"sequence\" RESTART WITH %1")
                .arg(next));
    }
    QString name() const override { return QStringLiteral("postgresql"); }
    QString location() const override { return postgres->address(database_); }
    void waitForOthersToLeave() override {
        for (int i = 0; i < 100; ++i) {
            const auto others = rows(QStringLiteral(
                "SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() "
                "AND pid <> pg_backend_pid()"));
            if (others.value(0).value(0).toInt() == 0) {
                return;
            }
            QThread::msleep(50);
        }
    }

  private:
    QString database_;
};

const QStringList kEngines = {QStringLiteral("sqlite"), QStringLiteral("postgresql")};

std::unique_ptr<Engine> engineNamed(const QString& name) {
    if (name == QLatin1String("sqlite")) {
        return std::make_unique<SqliteEngine>();
    }
    if (name == QLatin1String("postgresql") && postgres && postgres->running()) {
        return std::make_unique<PostgresEngine>();
    }
    return nullptr;
}

QString whyNoEngine(const QString& name) {
    return name == QLatin1String("postgresql") && postgres
               ? QStringLiteral("no PostgreSQL server: ") + postgres->problem()
               : QStringLiteral("no engine ") + name;
}

// Every engine the cases run on, as rows of a data table (more columns may follow).
void addEngines() {
    QTest::addColumn<QString>("engine");
    for (const QString& engine : kEngines) {
        QTest::newRow(qPrintable(engine)) << engine;
    }
}

#define ENGINE()                                      \
    QFETCH(QString, engine);                          \
    std::unique_ptr<Engine> db = engineNamed(engine); \
    QVERIFY2(db, qPrintable(whyNoEngine(engine)))

NewMark mark(const QString& map, float x = 100, const QString& item = QStringLiteral("hotel")) {
    return {item,      QStringLiteral("300m2"), QStringLiteral("Square"), map, map, {x, 200},
            {160, 240}};
}

QList<int> lengths(Engine& db) {
    QList<int> counts;
    for (const char* table : {"tbl_master", "Cord", "third"}) {
        counts << db.rows(QStringLiteral("SELECT count(*) FROM \"%1\"").arg(QLatin1String(table)))
                      .value(0)
                      .value(0)
                      .toInt();
    }
    return counts;
}

bool sameBits(float a, float b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

float number(const QVariant& value) {
    return float(value.toDouble());
}

// The child's side of the kill test: appends marks one after another until it is killed.
int runAppendingChild(const QString& engine, const QString& location) {
    try {
        std::unique_ptr<MarkStore> store;
        if (engine == QLatin1String("sqlite")) {
            store = std::make_unique<mapdb::SqliteMarkStore>(location);
        } else {
            store = postgresStore(location);
        }
        for (int i = 0;; ++i) {
            store->append(mark(QStringLiteral("town.jpg"), float(i)));
            if (i == 0) {
                std::cout << "appending" << std::endl;
            }
        }
    } catch (const DbError& error) {
        std::cout << "error " << error.what() << std::endl;
    }
    return 1;
}

}  // namespace

class TestMarkStore : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void appendStoresTheWholeMark_data() { addEngines(); }
    void appendStoresTheWholeMark();
    void textsRoundTripExactly_data();
    void textsRoundTripExactly();
    void coordinatesRoundTrip_data();
    void coordinatesRoundTrip();
    void marksOfMapMatchExactlyInStoredOrder_data() { addEngines(); }
    void marksOfMapMatchExactlyInStoredOrder();
    void appendMarksStoresThemAllInOrderOrNone_data() { addEngines(); }
    void appendMarksStoresThemAllInOrderOrNone();
    void aRefusedRowStoresNothingOfTheMark_data();
    void aRefusedRowStoresNothingOfTheMark();
    void handMadeTablesAreCheckedByTheEnginesRuleForNames_data();
    void handMadeTablesAreCheckedByTheEnginesRuleForNames();
    void tablesOfUnequalLengthStillTakeMarks_data() { addEngines(); }
    void tablesOfUnequalLengthStillTakeMarks();
    void cursorWalksEveryWholeMark_data() { addEngines(); }
    void cursorWalksEveryWholeMark();
    void cursorDeletesAndReplaces_data() { addEngines(); }
    void cursorDeletesAndReplaces();
    void cursorMeetsAnotherProgramsChanges_data() { addEngines(); }
    void cursorMeetsAnotherProgramsChanges();
    void cursorShowsMarksAsStoredAtItsChanges_data() { addEngines(); }
    void cursorShowsMarksAsStoredAtItsChanges();
    void everyChangeIsLoggedWithItsToken_data() { addEngines(); }
    void everyChangeIsLoggedWithItsToken();
    void oldChangesArePruned_data() { addEngines(); }
    void oldChangesArePruned();
    void keysAreNeverGivenTwice_data() { addEngines(); }
    void keysAreNeverGivenTwice();
    void killedWriterLeavesEveryMarkWhole_data() { addEngines(); }
    void killedWriterLeavesEveryMarkWhole();
};

void TestMarkStore::appendStoresTheWholeMark() {
    ENGINE();
    auto store = db->store();
    QVERIFY(store->marksOfMap(QStringLiteral("town.jpg")).empty());

    NewMark first = mark(QStringLiteral("town.jpg"));
    first.start = {100, 200.5f};
    first.endMapName = QStringLiteral("typed meanwhile");
    const StoredMark stored = store->append(first);
    QCOMPARE(stored.item.toString(), QStringLiteral("hotel"));
    QCOMPARE(stored.quantity.toString(), QStringLiteral("300m2"));
    QCOMPARE(stored.shape.toString(), QStringLiteral("Square"));
    QCOMPARE(number(stored.x), 100.0f);
    QCOMPARE(number(stored.y), 200.5f);
    QCOMPARE(number(stored.x2), 160.0f);
    QCOMPARE(number(stored.y2), 240.0f);
    QCOMPARE(lengths(*db), QList<int>({1, 1, 1}));

    const StoredMark second = store->append(mark(QStringLiteral("harbour.jpg"), 7));
    QVERIFY(second.key > stored.key);
    // The three rows of a mark share its key, and carry the map name at the press (the first
    // two) and at the release (the third).
    const auto rows = db->rows(QStringLiteral(
        "SELECT m.\"id\", m.\"Quantity\", m.\"Item\", m.\"Map Name\", m.\"shape\", "
        "c.\"X Coordinates\", c.\"Y Coordinates\", c.\"Map Name\", t.\"x2\", t.\"y2\", "
        "t.\"Map Name\" FROM \"tbl_master\" m JOIN \"Cord\" c ON c.\"id\" = m.\"id\" "
        "JOIN \"third\" t ON t.\"id\" = m.\"id\" ORDER BY m.\"id\""));
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows.at(0).value(0).toLongLong(), stored.key);
    QCOMPARE(rows.at(0).mid(1, 4), (QVariantList{"300m2", "hotel", "town.jpg", "Square"}));
    QCOMPARE(rows.at(0).value(7).toString(), QStringLiteral("town.jpg"));
    QCOMPARE(rows.at(0).value(10).toString(), QStringLiteral("typed meanwhile"));
    QCOMPARE(rows.at(1).value(3).toString(), QStringLiteral("harbour.jpg"));

    // A new store on the same database (the next run of the program) finds both.
    const auto again = db->store()->marksOfMap(QStringLiteral("harbour.jpg"));
    QCOMPARE(again.size(), std::size_t(1));
    QCOMPARE(again[0].key, second.key);
    QCOMPARE(number(again[0].x), 7.0f);
}

void TestMarkStore::textsRoundTripExactly_data() {
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("text");
    const std::pair<const char*, QString> texts[] = {
        {"quotes", QStringLiteral("O'Brien's \"Inn\"")},
        {"SQL", QStringLiteral("'); DROP TABLE \"Cord\"; --")},
        {"Greek", QStringLiteral("Ξενοδοχείο Αθήνα")},
        {"CJK", QStringLiteral("東京ホテル地図.png")},
        {"emoji", QStringLiteral("🏨 hotel 🍺")},
        {"blanks and line breaks", QStringLiteral("  a\r\nb\t ")},
        {"empty", QString()},
        {"10,000 characters", QString(10000, QLatin1Char('x')) + QStringLiteral("é")},
    };
    for (const QString& engine : kEngines) {
        for (const auto& [name, text] : texts) {
            QTest::newRow(qPrintable(engine + QStringLiteral(", ") + QLatin1String(name)))
                << engine << text;
        }
    }
}

// Item kinds, areas, shapes and map names are stored exactly as they come, an empty text as
// an empty text, and found again by the map name only when it is exactly the same.
void TestMarkStore::textsRoundTripExactly() {
    ENGINE();
    QFETCH(QString, text);
    auto store = db->store();
    store->append(mark(QStringLiteral("other.jpg")));
    const NewMark awkward{text, text, text, text, text, {1, 2}, {3, 4}};
    const StoredMark stored = store->append(awkward);
    QCOMPARE(stored.item.toString(), text);

    const auto marks = store->marksOfMap(text);
    QCOMPARE(marks.size(), std::size_t(1));
    for (const QVariant& value : {marks[0].item, marks[0].quantity, marks[0].shape}) {
        QVERIFY(!value.isNull());
        QCOMPARE(value.toString(), text);
    }
    QCOMPARE(
        db->rows(QStringLiteral("SELECT count(*) FROM \"third\" WHERE \"Map Name\" = ?"), {text})
            .value(0)
            .value(0)
            .toInt(),
        1);
    QVERIFY(store->marksOfMap(text + QLatin1Char(' ')).empty());
    if (text.toUpper() != text) {
        QVERIFY(store->marksOfMap(text.toUpper()).empty());
    }
}

void TestMarkStore::coordinatesRoundTrip_data() {
    QTest::addColumn<QString>("engine");
    QTest::addColumn<float>("value");
    const std::pair<const char*, float> values[] = {
        {"117.13567", 117.13567f},
        {"0.1", 0.1f},
        {"smallest subnormal", std::numeric_limits<float>::denorm_min()},
        {"largest", std::numeric_limits<float>::max()},
        {"-12345.678", -12345.678f},
        {"whole number", 120.0f},
    };
    for (const QString& engine : kEngines) {
        for (const auto& [name, value] : values) {
            QTest::newRow(qPrintable(engine + QStringLiteral(", ") + QLatin1String(name)))
                << engine << value;
        }
    }
}

// A coordinate gives back, bit for bit, the float it was stored from: from the write and
// from the map's marks.
void TestMarkStore::coordinatesRoundTrip() {
    ENGINE();
    QFETCH(float, value);
    auto store = db->store();
    NewMark m = mark(QStringLiteral("m"));
    m.start = {value, -value};
    m.end = {-value, value};
    const StoredMark stored = store->append(m);
    const auto marks = store->marksOfMap(QStringLiteral("m"));
    QCOMPARE(marks.size(), std::size_t(1));
    const float expected[] = {value, -value, -value, value};
    for (const StoredMark& read : {stored, marks[0]}) {
        const float got[] = {number(read.x), number(read.y), number(read.x2), number(read.y2)};
        for (std::size_t i = 0; i < std::size(got); ++i) {
            QVERIFY2(sameBits(got[i], expected[i]),
                     qPrintable(QStringLiteral("%1: %2").arg(i).arg(double(got[i]))));
        }
    }
}

void TestMarkStore::marksOfMapMatchExactlyInStoredOrder() {
    ENGINE();
    auto store = db->store();
    QVERIFY(store->mapCounts().empty());
    const QStringList maps = {"town.jpg",  "Town.jpg",    "town.jpg", "town",
                              "town.jpg ", "harbour.jpg", "town.jpg", "TOWN.JPG"};
    QList<qint64> keys;
    for (qsizetype i = 0; i < maps.size(); ++i) {
        keys << store->append(mark(maps.at(i), float(i))).key;
    }
    const auto marks = store->marksOfMap(QStringLiteral("town.jpg"));
    QCOMPARE(marks.size(), std::size_t(3));
    const int expected[] = {0, 2, 6};
    for (std::size_t i = 0; i < marks.size(); ++i) {
        QCOMPARE(number(marks[i].x), float(expected[i]));
        QCOMPARE(marks[i].key, keys.at(expected[i]));
        QCOMPARE(marks[i].item.toString(), QStringLiteral("hotel"));
        QCOMPARE(number(marks[i].y2), 240.0f);
    }
    // A visit can stop early.
    int visited = 0;
    store->visitMarksOfMap(QStringLiteral("town.jpg"), [&](const StoredMark&) {
        ++visited;
        return false;
    });
    QCOMPARE(visited, 1);
    QVERIFY(store->marksOfMap(QStringLiteral("nowhere.jpg")).empty());
    // Every map once with its count, sorted character by character on every engine.
    const std::vector<mapdb::MapCount> counts{{"TOWN.JPG", 1}, {"Town.jpg", 1}, {"harbour.jpg", 1},
                                              {"town", 1},     {"town.jpg", 3}, {"town.jpg ", 1}};
    QVERIFY(store->mapCounts() == counts);
}

// Many marks in one transaction, in batches: each whole, in the order given, under keys above
// every other; a failure on the way (a row the database refuses, or the source giving up)
// stores none of them.
void TestMarkStore::appendMarksStoresThemAllInOrderOrNone() {
    ENGINE();
    auto store = db->store();
    const StoredMark before = store->append(mark(QStringLiteral("town.jpg")));
    const qint64 logged = store->lastChange();
    constexpr int kCount = 700;  // more than one batch, and a partial one
    const auto source = [](int count, int failAt) {
        return [count, failAt, i = 0](NewMark& next) mutable {
            if (i == failAt) {
                throw std::runtime_error("the source gave up");
            }
            if (i == count) {
                return false;
            }
            next = mark(QStringLiteral("plan.png"), float(i) + 0.5f,
                        i % 2 ? QString() : QStringLiteral("item %1").arg(i));
            next.shape = i % 3 ? QStringLiteral("Square") : QStringLiteral("Circle");
            next.end = {float(-i), 1e-7f * float(i)};
            next.endMapName = QStringLiteral("typed %1").arg(i % 3);
            ++i;
            return true;
        };
    };
    QList<qint64> told;
    QCOMPARE(store->appendMarks(source(kCount, -1), [&](qint64 n) { told << n; }), qint64(kCount));
    QVERIFY(!told.isEmpty() && told.last() == kCount);
    QVERIFY(std::is_sorted(told.begin(), told.end()));
    const auto marks = store->marksOfMap(QStringLiteral("plan.png"));
    QCOMPARE(marks.size(), std::size_t(kCount));
    for (int i = 0; i < kCount; ++i) {
        const StoredMark& m = marks[std::size_t(i)];
        QVERIFY(m.key > (i == 0 ? before.key : marks[std::size_t(i) - 1].key));
        QCOMPARE(number(m.x), float(i) + 0.5f);
        QCOMPARE(number(m.x2), float(-i));
        QCOMPARE(number(m.y2), 1e-7f * float(i));
        QCOMPARE(m.item.toString(), i % 2 ? QString() : QStringLiteral("item %1").arg(i));
        QVERIFY(!m.item.isNull());  // an empty text stays a text
        QCOMPARE(m.shape.toString(), i % 3 ? QStringLiteral("Square") : QStringLiteral("Circle"));
    }
    QCOMPARE(lengths(*db), QList<int>({kCount + 1, kCount + 1, kCount + 1}));
    const auto ends = db->rows(QStringLiteral("SELECT \"Map Name\" FROM \"third\" WHERE \"id\" > ? "
                                              "ORDER BY \"id\""),
                               {before.key});
    QCOMPARE(ends.size(), kCount);
    for (int i = 0; i < kCount; ++i) {
        QCOMPARE(ends[i].value(0).toString(), QStringLiteral("typed %1").arg(i % 3));
    }
    // Each mark has its entry in the change log, in stored order.
    const std::vector<mapdb::Change> changes = store->changesSince(logged, 2 * kCount);
    QCOMPARE(changes.size(), std::size_t(kCount));
    for (int i = 0; i < kCount; ++i) {
        QCOMPARE(changes[std::size_t(i)].key, marks[std::size_t(i)].key);
        QVERIFY(changes[std::size_t(i)].kind == mapdb::ChangeKind::Append);
    }

    QVERIFY_THROWS_EXCEPTION(std::runtime_error, store->appendMarks(source(kCount, 600), {}));
    QCOMPARE(lengths(*db), QList<int>({kCount + 1, kCount + 1, kCount + 1}));
    db->refuseRowsOf(QStringLiteral("third"));
    QVERIFY_THROWS_EXCEPTION(DbError, store->appendMarks(source(3, -1), {}));
    db->acceptRowsOf(QStringLiteral("third"));
    QCOMPARE(lengths(*db), QList<int>({kCount + 1, kCount + 1, kCount + 1}));
    QVERIFY(store->append(mark(QStringLiteral("town.jpg"))).key > marks.back().key);
    QCOMPARE(store->changesSince(logged, 2 * kCount).size(), std::size_t(kCount + 1));
    if (engine == QLatin1String("sqlite")) {
        // The text index finds every text the table holds: those appended in one go, and (its
        // trigger back after the appends, the failed ones too) the mark appended after them.
        const auto count = [&](const QString& query, const QVariantList& values) {
            return db->rows(query, values).value(0).value(0).toInt();
        };
        for (const QString& text : {QStringLiteral("item 6"), QStringLiteral("item 698"),
                                    QStringLiteral("hotel"), QStringLiteral("300m2")}) {
            const int inTable =
                count(QStringLiteral("SELECT count(*) FROM \"tbl_master\" WHERE "
                                     "instr(\"Item\", ?) OR instr(\"Quantity\", ?)"),
                      {text, text});
            QVERIFY(inTable > 0);
            QCOMPARE(count(QStringLiteral("SELECT count(*) FROM \"mark_text\" WHERE "
                                          "\"mark_text\" MATCH '\"' || ? || '\"'"),
                           {text}),
                     inTable);
        }
    }
}

void TestMarkStore::aRefusedRowStoresNothingOfTheMark_data() {
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("table");
    for (const QString& engine : kEngines) {
        for (const char* table : {"tbl_master", "Cord", "third"}) {
            QTest::newRow(qPrintable(engine + QStringLiteral(", ") + QLatin1String(table)))
                << engine << QString::fromLatin1(table);
        }
    }
}

// When the database refuses one of a mark's rows, none of them stays, the database's own text
// reaches the caller with the database's name, and the next mark is stored normally.
void TestMarkStore::aRefusedRowStoresNothingOfTheMark() {
    ENGINE();
    QFETCH(QString, table);
    auto store = db->store();
    store->append(mark(QStringLiteral("town.jpg")));
    db->refuseRowsOf(table);
    try {
        store->append(mark(QStringLiteral("town.jpg"), 5));
        QFAIL("the refused mark was stored");
    } catch (const DbError& error) {
        QVERIFY2(error.text().contains(QStringLiteral("row refused by the test")),
                 qPrintable(error.text()));
        QVERIFY2(error.text().contains(store->label()), qPrintable(error.text()));
    }
    QCOMPARE(lengths(*db), QList<int>({1, 1, 1}));
    QCOMPARE(store->changesSince(0, 10).size(), std::size_t(1));  // nor its log entry
    db->acceptRowsOf(table);
    store->append(mark(QStringLiteral("town.jpg"), 9));
    const auto marks = store->marksOfMap(QStringLiteral("town.jpg"));
    QCOMPARE(marks.size(), std::size_t(2));
    QCOMPARE(number(marks[1].x), 9.0f);
}

void TestMarkStore::handMadeTablesAreCheckedByTheEnginesRuleForNames_data() {
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QStringList>("tables");
    QTest::addColumn<QString>("refusal");  // empty: the tables are taken
    const QStringList lowerCaseMapName = {
        QStringLiteral("\"tbl_master\" (\"id\" bigint, \"Item\" text, \"Quantity\" text, "
                       "\"Map Name\" text, \"shape\" text)"),
        QStringLiteral("\"Cord\" (\"id\" bigint, \"X Coordinates\" double precision, "
                       "\"Y Coordinates\" double precision, \"map name\" text)"),
        QStringLiteral("\"third\" (\"id\" bigint, \"x2\" double precision, "
                       "\"y2\" double precision, \"Map Name\" text)")};
    // SQLite compares the names of fields ignoring letter case; PostgreSQL's quoted names do not.
    QTest::newRow("sqlite, map name in lower case")
        << QStringLiteral("sqlite") << lowerCaseMapName << QString();
    QTest::newRow("postgresql, map name in lower case")
        << QStringLiteral("postgresql") << lowerCaseMapName
        << QStringLiteral("its table Cord has no field \"Map Name\"");
    for (const QString& engine : kEngines) {
        QTest::newRow(qPrintable(engine + QStringLiteral(", one table of three")))
            << engine << lowerCaseMapName.mid(0, 1)
            << QStringLiteral("it has no table Cord (its marks are stored in three tables)");
    }
}

void TestMarkStore::handMadeTablesAreCheckedByTheEnginesRuleForNames() {
    ENGINE();
    QFETCH(QStringList, tables);
    QFETCH(QString, refusal);
    for (const QString& table : tables) {
        db->rows(QStringLiteral("CREATE TABLE ") + table);
    }
    QString refused;
    try {
        db->store()->marksOfMap(QStringLiteral("town.jpg"));
        db->store()->append(mark(QStringLiteral("town.jpg")));
    } catch (const DbError& error) {
        refused = error.text();
    }
    if (refusal.isEmpty()) {
        QCOMPARE(refused, QString());
        QCOMPARE(db->store()->marksOfMap(QStringLiteral("town.jpg")).size(), std::size_t(1));
    } else {
        QVERIFY2(refused.contains(refusal), qPrintable(refused));
        // Nothing was stored.
        QCOMPARE(db->rows(QStringLiteral("SELECT count(*) FROM \"tbl_master\"")).value(0).value(0),
                 QVariant(0));
    }
}

// A hand-made or damaged database whose tables differ in length (a stray row in any of them,
// with a key above the others) still takes new marks, each whole under a key of its own.
void TestMarkStore::tablesOfUnequalLengthStillTakeMarks() {
    ENGINE();
    auto store = db->store();
    store->append(mark(QStringLiteral("town.jpg")));
    db->rows(QStringLiteral("INSERT INTO \"Cord\" (\"id\", \"X Coordinates\", \"Y Coordinates\", "
                            "\"Map Name\") VALUES (?, ?, ?, ?)"),
             {qint64(50), 1.0, 2.0, QStringLiteral("stray.jpg")});
    db->rows(QStringLiteral("INSERT INTO \"third\" (\"id\", \"x2\", \"y2\", \"Map Name\") "
                            "VALUES (?, ?, ?, ?)"),
             {qint64(70), 1.0, 2.0, QStringLiteral("stray.jpg")});
    db->rows(QStringLiteral("INSERT INTO \"tbl_master\" (\"id\", \"Item\", \"Quantity\", "
                            "\"Map Name\", \"shape\") VALUES (?, ?, ?, ?, ?)"),
             {qint64(60), QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("stray.jpg"),
              QStringLiteral("Square")});
    QCOMPARE(lengths(*db), QList<int>({2, 2, 2}));

    for (int i = 0; i < 3; ++i) {
        const StoredMark stored = db->store()->append(mark(QStringLiteral("town.jpg"), float(i)));
        QVERIFY2(stored.key > 70, qPrintable(QString::number(stored.key)));
    }
    QCOMPARE(lengths(*db), QList<int>({5, 5, 5}));
    const auto marks = store->marksOfMap(QStringLiteral("town.jpg"));
    QCOMPARE(marks.size(), std::size_t(4));
    for (const StoredMark& m : marks) {
        QVERIFY(!m.item.isNull() && !m.x2.isNull());  // every new mark has all three rows
    }
    // The stray rows come back as a mark with missing parts, for the reader to report.
    const auto stray = store->marksOfMap(QStringLiteral("stray.jpg"));
    QCOMPARE(stray.size(), std::size_t(1));
    QVERIFY(stray[0].item.isNull());
    QVERIFY(stray[0].x2.isNull());
}

void TestMarkStore::cursorWalksEveryWholeMark() {
    ENGINE();
    auto store = db->store();
    auto empty = store->openCursor();
    QVERIFY(empty->atEnd() && empty->atStart());
    QVERIFY(!empty->current());
    QVERIFY(!empty->removeCurrent());
    QVERIFY(!empty->replaceItem(QStringLiteral("x")));
    QVERIFY_THROWS_EXCEPTION(DbError, empty->moveFirst());

    for (int i = 1; i <= 3; ++i) {
        store->append(mark(i == 2 ? QStringLiteral("other.jpg") : QStringLiteral("town.jpg"),
                           float(i), QStringLiteral("item %1").arg(i)));
    }
    auto cursor = store->openCursor();
    QCOMPARE(cursor->count(), 3);
    QCOMPARE(cursor->current()->item.toString(), QStringLiteral("item 1"));
    QVERIFY(!cursor->atStart());
    cursor->moveNext();
    cursor->moveNext();
    QCOMPARE(number(cursor->current()->x), 3.0f);
    QCOMPARE(number(cursor->current()->x2), 160.0f);
    QCOMPARE(cursor->current()->quantity.toString(), QStringLiteral("300m2"));
    cursor->moveNext();
    QVERIFY(cursor->atEnd());
    QVERIFY(!cursor->current());
    QVERIFY_THROWS_EXCEPTION(DbError, cursor->moveNext());
    QVERIFY(cursor->atEnd());
    cursor->movePrevious();
    QCOMPARE(cursor->current()->item.toString(), QStringLiteral("item 3"));
    cursor->moveFirst();
    cursor->movePrevious();
    QVERIFY(cursor->atStart());
    QVERIFY_THROWS_EXCEPTION(DbError, cursor->movePrevious());

    // Marks stored after the cursor was opened are not in it; a mark missing a row is not
    // either.
    store->append(mark(QStringLiteral("town.jpg"), 4));
    QCOMPARE(cursor->count(), 3);
    db->rows(QStringLiteral("INSERT INTO \"Cord\" (\"id\", \"X Coordinates\", \"Y Coordinates\", "
                            "\"Map Name\") VALUES (?, ?, ?, ?)"),
             {qint64(1000), 1.0, 2.0, QStringLiteral("stray.jpg")});
    QCOMPARE(store->openCursor()->count(), 4);
}

void TestMarkStore::cursorDeletesAndReplaces() {
    ENGINE();
    auto store = db->store();
    for (int i = 1; i <= 3; ++i) {
        store->append(mark(QStringLiteral("town.jpg"), float(i), QStringLiteral("item %1").arg(i)));
    }
    auto cursor = store->openCursor();
    cursor->moveNext();
    QVERIFY(cursor->replaceItem(QStringLiteral("Hotel")));
    QVERIFY(cursor->replaceQuantity(QStringLiteral("300 m2")));
    QCOMPARE(cursor->current()->item.toString(), QStringLiteral("Hotel"));
    QCOMPARE(cursor->current()->quantity.toString(), QStringLiteral("300 m2"));
    // Only tbl_master changed.
    const auto marks = store->marksOfMap(QStringLiteral("town.jpg"));
    QCOMPARE(marks[1].item.toString(), QStringLiteral("Hotel"));
    QCOMPARE(number(marks[1].x), 2.0f);
    QCOMPARE(number(marks[1].x2), 160.0f);

    // Deleting the middle mark removes its three rows; the next move shows the one after it.
    QVERIFY(cursor->removeCurrent());
    QVERIFY(!cursor->current());
    QCOMPARE(lengths(*db), QList<int>({2, 2, 2}));
    cursor->moveNext();
    QCOMPARE(cursor->current()->item.toString(), QStringLiteral("item 3"));
    QVERIFY(cursor->removeCurrent());
    cursor->moveNext();
    QVERIFY(cursor->atEnd());
    cursor->movePrevious();
    QCOMPARE(cursor->current()->item.toString(), QStringLiteral("item 1"));
    QCOMPARE(lengths(*db), QList<int>({1, 1, 1}));
    QCOMPARE(cursor->count(), 1);
}

// Appending, replacing and deleting each write one entry in the change log, in order, with the
// mark's key and the writer's token; a change that changes nothing writes none. A token finds
// its entry, and one never written finds nothing.
void TestMarkStore::everyChangeIsLoggedWithItsToken() {
    ENGINE();
    auto store = db->store();
    QCOMPARE(store->lastChange(), qint64(0));
    NewMark first = mark(QStringLiteral("town.jpg"), 1);
    first.token = QStringLiteral("token of the first");
    const qint64 key = store->append(first).key;
    const qint64 other = store->append(mark(QStringLiteral("other.png"), 2)).key;
    auto cursor = store->openCursor();
    QVERIFY(cursor->replaceItem(QStringLiteral("Hotel"), QStringLiteral("token of the item")));
    QVERIFY(cursor->removeCurrent(QStringLiteral("token of the delete")));
    QVERIFY(!cursor->removeCurrent(QStringLiteral("token of nothing")));

    const std::vector<mapdb::Change> changes = store->changesSince(0, 10);
    QCOMPARE(changes.size(), std::size_t(4));
    const std::pair<qint64, mapdb::ChangeKind> expected[] = {{key, mapdb::ChangeKind::Append},
                                                             {other, mapdb::ChangeKind::Append},
                                                             {key, mapdb::ChangeKind::Replace},
                                                             {key, mapdb::ChangeKind::Delete}};
    for (std::size_t i = 0; i < changes.size(); ++i) {
        QCOMPARE(changes[i].key, expected[i].first);
        QCOMPARE(int(changes[i].kind), int(expected[i].second));
        if (i > 0) {
            QVERIFY(changes[i].sequence > changes[i - 1].sequence);
        }
    }
    QCOMPARE(changes[0].token, QStringLiteral("token of the first"));
    QVERIFY(!changes[1].token.isEmpty());  // made by the store
    QCOMPARE(store->lastChange(), changes[3].sequence);
    QCOMPARE(store->changesSince(changes[1].sequence, 1).size(), std::size_t(1));
    QCOMPARE(store->changesSince(changes[1].sequence, 1)[0].key, key);
    QVERIFY(store->changesSince(changes[3].sequence, 10).empty());

    QCOMPARE(store->changeWithToken(QStringLiteral("token of the item"))->sequence,
             changes[2].sequence);
    QVERIFY(!store->changeWithToken(QStringLiteral("token of nothing")));
    // A second store (another copy of the program) reads the same log.
    QCOMPARE(db->store()->changesSince(0, 10).size(), std::size_t(4));
    const auto found = db->store()->markWithKey(other);
    QVERIFY(found);
    QCOMPARE(found->mapName, QStringLiteral("other.png"));
    QCOMPARE(number(found->mark.x), 2.0f);
    QVERIFY(!db->store()->markWithKey(key));
}

// An entry goes once it is older than a day and more than the kept number of entries follow
// it; either alone keeps it.
void TestMarkStore::oldChangesArePruned() {
    ENGINE();
    auto store = db->store();
    for (int i = 0; i < 3; ++i) {
        store->append(mark(QStringLiteral("town.jpg"), float(i)));
    }
    const qint64 old = QDateTime::currentSecsSinceEpoch() - MarkStore::kKeptChangeSeconds - 60;
    // The first two are old, the third is recent.
    db->rows(QStringLiteral("UPDATE \"mark_changes\" SET \"at\" = ? WHERE \"sequence\" < 3"),
             {old});
    db->restartChangesAt(MarkStore::kKeptChanges + 1);
    // Entry 1 is old and beyond the kept number; entry 2 is old but among the kept ones.
    store->append(mark(QStringLiteral("town.jpg"), 4));
    QList<qint64> left;
    for (const mapdb::Change& change : store->changesSince(0, 10)) {
        left << change.sequence;
    }
    QCOMPARE(left, (QList<qint64>{2, 3, MarkStore::kKeptChanges + 1}));
}

// Another program (another user) deletes a mark this cursor stands on: deleting or replacing
// it changes nothing and says so, and the rest of the marks are untouched.
void TestMarkStore::cursorMeetsAnotherProgramsChanges() {
    ENGINE();
    auto store = db->store();
    const qint64 first = store->append(mark(QStringLiteral("town.jpg"), 1)).key;
    store->append(mark(QStringLiteral("town.jpg"), 2));
    auto cursor = store->openCursor();
    auto other = db->store()->openCursor();
    QVERIFY(other->removeCurrent());
    QCOMPARE(cursor->current()->key, first);  // as read at its last move

    QVERIFY(!cursor->replaceItem(QStringLiteral("Hotel")));
    QVERIFY(!cursor->current());  // read again: it is gone
    QVERIFY(!cursor->removeCurrent());
    cursor->moveNext();
    QCOMPARE(number(cursor->current()->x), 2.0f);
    QCOMPARE(lengths(*db), QList<int>({1, 1, 1}));
    QCOMPARE(db->rows(QStringLiteral("SELECT count(*) FROM \"tbl_master\" WHERE \"Item\" = ?"),
                      {QStringLiteral("Hotel")})
                 .value(0)
                 .value(0)
                 .toInt(),
             0);
}

// What the cursor shows after its own change is the database as that change left it: the mark
// after a deleted one as another program changed it, a mark after it that another program
// deleted as gone, and a mark replaced when another program took away one of its rows as no
// longer whole (its tbl_master row changed all the same).
void TestMarkStore::cursorShowsMarksAsStoredAtItsChanges() {
    ENGINE();
    auto store = db->store();
    std::vector<qint64> keys;
    for (int i = 1; i <= 4; ++i) {
        keys.push_back(store
                           ->append(mark(QStringLiteral("town.jpg"), float(i),
                                         QStringLiteral("item %1").arg(i)))
                           .key);
    }
    auto cursor = store->openCursor();
    auto other = db->store()->openCursor();
    other->moveNext();
    QVERIFY(other->replaceItem(QStringLiteral("Museum")));
    other->moveNext();
    QVERIFY(other->removeCurrent());

    QVERIFY(cursor->removeCurrent());
    cursor->moveNext();
    QCOMPARE(cursor->current()->key, keys[1]);
    QCOMPARE(cursor->current()->item.toString(), QStringLiteral("Museum"));
    QCOMPARE(number(cursor->current()->x), 2.0f);
    QCOMPARE(number(cursor->current()->x2), 160.0f);
    QVERIFY(cursor->removeCurrent());
    cursor->moveNext();
    QCOMPARE(cursor->currentKey(), std::optional<qint64>(keys[2]));
    QVERIFY(!cursor->current());  // deleted by the other program
    cursor->moveNext();
    QCOMPARE(cursor->current()->key, keys[3]);

    db->rows(QStringLiteral("DELETE FROM \"third\" WHERE \"id\" = ?"), {keys[3]});
    QVERIFY(cursor->replaceItem(QStringLiteral("Hotel")));
    QVERIFY(!cursor->current());
    QCOMPARE(
        db->rows(QStringLiteral("SELECT \"Item\" FROM \"tbl_master\" WHERE \"id\" = ?"), {keys[3]})
            .value(0)
            .value(0)
            .toString(),
        QStringLiteral("Hotel"));
    QCOMPARE(store->changesSince(0, 10).size(), std::size_t(4 + 2 + 2 + 1));
}

// A deleted mark's key is never given to a new mark, so an editor still holding it cannot
// change another mark by it.
void TestMarkStore::keysAreNeverGivenTwice() {
    ENGINE();
    auto store = db->store();
    store->append(mark(QStringLiteral("town.jpg"), 1));
    const qint64 last = store->append(mark(QStringLiteral("town.jpg"), 2)).key;
    auto cursor = store->openCursor();
    cursor->moveToKey(last);
    QVERIFY(cursor->removeCurrent());
    QVERIFY(store->append(mark(QStringLiteral("town.jpg"), 3)).key > last);
    QVERIFY(db->store()->append(mark(QStringLiteral("town.jpg"), 4)).key > last + 1);
}

// Killing a program that is storing marks, at any moment, leaves every finished mark whole:
// the tables stay equal in length and the database intact.
void TestMarkStore::killedWriterLeavesEveryMarkWhole() {
    ENGINE();
    db->store()->append(mark(QStringLiteral("town.jpg")));
    for (int round = 0; round < 3; ++round) {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(),
                    {QLatin1String(kAppendingChild), db->name(), db->location()});
        QVERIFY(child.waitForStarted());
        QByteArray said;
        while (!said.contains('\n') && child.waitForReadyRead(20000)) {
            said += child.readAllStandardOutput();
        }
        QCOMPARE(said.trimmed(), QByteArray("appending"));
        QThread::msleep(QRandomGenerator::global()->bounded(5, 60));
        child.kill();  // SIGKILL: no destructor, no rollback
        QVERIFY(child.waitForFinished());
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        db->waitForOthersToLeave();

        const QList<int> counts = lengths(*db);
        QCOMPARE(counts.value(1), counts.value(0));
        QCOMPARE(counts.value(2), counts.value(0));
        QVERIFY(counts.value(0) >= 2 + round);
        const auto marks = db->store()->marksOfMap(QStringLiteral("town.jpg"));
        QCOMPARE(int(marks.size()), counts.value(0));
        for (const StoredMark& m : marks) {
            QVERIFY(!m.item.isNull() && !m.x2.isNull());
        }
    }
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc == 4 && std::strcmp(argv[1], kAppendingChild) == 0) {
        return runAppendingChild(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    }
    PostgresServer server;
    postgres = &server;
    TestMarkStore test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_markstore.moc"

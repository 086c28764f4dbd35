// Copying the marks of a local database file to a PostgreSQL database: every mark in its order,
// in one transaction, a target that holds marks refused unless told to add to them.

#include "mapdb/MarkCopy.h"
#include "mapdb/PostgresMarkStore.h"
#include "mapdb/SqliteMarkStore.h"
#include "mapdb/Statements.h"

#include "support/DbRows.h"
#include "support/PostgresServer.h"
#include "support/TempDataFolder.h"

#include <QCoreApplication>
#include <QTest>

using mapdb::NewMark;
using mapdb::PostgresAddress;
using mapdb::PostgresMarkStore;
using mapdb::SqliteMarkStore;
using platform::DbError;

namespace {

// Set by main to a server on its own stack before the tests run, so the helpers and slots below
// use it without a null check.
PostgresServer* server = nullptr;

// A local file with five marks on two maps, interleaved, one of them released after the map
// name was changed; and a stray Cord row that is no whole mark.
class LocalMarks {
  public:
    LocalMarks() : store_(temp_.filePath(QStringLiteral("DB1.sqlite"))) {
        const char* maps[] = {"town.jpg", "harbour.jpg", "town.jpg", "harbour.jpg", "town.jpg"};
        for (int i = 0; i < 5; ++i) {
            const QString map = QLatin1String(maps[i]);
            // For i = 2 this gives "item 2", "300m2", a Square on town.jpg, start (2.125, 200.5)
            // and end (123.13567, -12345.678). The fifth field is the map name at the release,
            // which differs from the fourth in this mark alone. The start values are exact in
            // binary and the end values are not, so a loss of precision in the copy would show.
            store_.append({QStringLiteral("item %1").arg(i),
                           QString::number(i + 1) + QStringLiteral("00m2"),
                           i % 2 ? QStringLiteral("Circle") : QStringLiteral("Square"),
                           map,
                           i == 2 ? QStringLiteral("typed meanwhile") : map,
                           {float(i) + 0.125f, 200.5f},
                           {float(i) * 3 + 117.13567f, -12345.678f}});
        }
        // Id 99 gets a row in Cord but none in the other two tables, so a copy that walked Cord
        // alone would count six marks instead of five.
        dbRows(path(), QStringLiteral("INSERT INTO \"Cord\" (\"id\", \"Map Name\") VALUES (99, "
                                      "'stray.jpg')"));
    }
    SqliteMarkStore& store() { return store_; }
    QString path() const { return store_.path(); }
    // Every whole mark's fields, in stored order.
    QList<QVariantList> marks() const { return dbRows(path(), mapdb::statements::kEveryMark); }

  private:
    // Must stay declared before store_: members are built in this order and destroyed in reverse,
    // so the folder exists before the file in it is opened and outlives the store.
    TempDataFolder temp_;
    SqliteMarkStore store_;
};

QList<QVariantList> targetMarks(const QString& database) {
    return server->rows(database, mapdb::statements::kEveryMark);
}

// Texts as texts and numbers as the floats they were stored from, so that the two engines'
// rows compare.
QList<QStringList> comparable(const QList<QVariantList>& rows) {
    QList<QStringList> result;
    for (const QVariantList& row : rows) {
        QStringList fields;
        for (const QVariant& value : row) {
            // Narrowing to float drops digits that only a double holds, and nine significant
            // digits tell any two floats apart: 117.13567f becomes "117.135674" from either
            // engine. Other types go through toString, where a null and an empty text look the
            // same.
            fields << (value.typeId() == QMetaType::Double
                           ? QString::number(double(float(value.toDouble())), 'g', 9)
                           : value.toString());
        }
        result << fields;
    }
    return result;
}

PostgresMarkStore target(const QString& database) {
    return PostgresMarkStore(PostgresAddress::parse(server->address(database)));
}

}  // namespace

class TestMarkCopy : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    // A failed check here makes QtTest skip the test slots, so they can take a running server for
    // granted.
    void initTestCase() { QVERIFY2(server->running(), qPrintable(server->problem())); }
    void everyMarkIsCopiedInItsOrder();
    void aTargetWithMarksIsRefusedUnlessAdding();
    void aFailureMidwayCopiesNothing();
};

void TestMarkCopy::everyMarkIsCopiedInItsOrder() {
    LocalMarks local;
    const QString db = server->createDatabase();
    PostgresMarkStore to = target(db);
    QList<std::pair<qint64, qint64>> progress;
    const qint64 copied =
        mapdb::copyMarks(local.store(), to, false, [&](qint64 done, qint64 total) {
            progress << std::pair{done, total};
        });
    QCOMPARE(copied, qint64(5));
    QCOMPARE(progress.size(), 5);
    QCOMPARE(progress.last(), (std::pair<qint64, qint64>{5, 5}));
    QCOMPARE(comparable(targetMarks(db)), comparable(local.marks()));
    // Row 2 is the mark released under another name, and column 9 is that release name. value()
    // gives an empty default when a row or column is absent, so a short result fails the
    // comparison instead of reading out of range.
    QCOMPARE(comparable(targetMarks(db)).value(2).value(9), QStringLiteral("typed meanwhile"));

    // Each map's marks come back in their order, and new marks go after them.
    const auto harbour = to.marksOfMap(QStringLiteral("harbour.jpg"));
    // LocalMarks puts i = 1 and i = 3 on harbour.jpg.
    QCOMPARE(harbour.size(), std::size_t(2));
    QCOMPARE(harbour[0].item.toString(), QStringLiteral("item 1"));
    QCOMPARE(harbour[1].item.toString(), QStringLiteral("item 3"));
    const NewMark next{QStringLiteral("bar"),
                       QStringLiteral("300m2"),
                       QStringLiteral("Square"),
                       QStringLiteral("town.jpg"),
                       QStringLiteral("town.jpg"),
                       {1, 2},
                       {3, 4}};
    // Index 2 is "item 4", the last copied mark of town.jpg after items 0 and 2. The two sides of
    // > may be evaluated in either order, which does no harm: the new mark sorts behind index 2.
    QVERIFY(to.append(next).key > to.marksOfMap(QStringLiteral("town.jpg"))[2].key);
}

void TestMarkCopy::aTargetWithMarksIsRefusedUnlessAdding() {
    LocalMarks local;
    const QString db = server->createDatabase();
    PostgresMarkStore to = target(db);
    const NewMark theirs{QStringLiteral("theirs"),
                         QStringLiteral("300m2"),
                         QStringLiteral("Square"),
                         QStringLiteral("town.jpg"),
                         QStringLiteral("town.jpg"),
                         {1, 2},
                         {3, 4}};
    to.append(theirs);
    const auto before = targetMarks(db);
    try {
        mapdb::copyMarks(local.store(), to, false, {});
        QFAIL("marks were copied to a database that holds marks");
    } catch (const mapdb::TargetHoldsMarks& error) {
        QVERIFY2(error.text().contains(to.label()), qPrintable(error.text()));
        QVERIFY2(error.text().contains(QLatin1String("holds 1 marks")), qPrintable(error.text()));
    }
    // The raw rows are compared here, without comparable(), because both lists come from the same
    // engine and nothing may have changed.
    QCOMPARE(targetMarks(db), before);

    QCOMPARE(mapdb::copyMarks(local.store(), to, true, {}), qint64(5));
    const auto after = targetMarks(db);
    // One mark of theirs plus five copied ones; mid(1) below leaves out theirs, so the rest must
    // equal the local marks in order.
    QCOMPARE(after.size(), 6);
    QCOMPARE(after.first().value(1).toString(), QStringLiteral("theirs"));
    QCOMPARE(comparable(after.mid(1)), comparable(local.marks()));
}

// When the target refuses one mark in the middle, the copy stops, says which mark, and leaves
// the target as it was; the next copy starts afresh.
void TestMarkCopy::aFailureMidwayCopiesNothing() {
    LocalMarks local;
    const QString db = server->createDatabase();
    PostgresMarkStore to = target(db);
    to.openForWriting();  // the tables, for the trigger
    // RETURN NEW lets the other rows through. A BEFORE row trigger that returned null would make
    // PostgreSQL skip the insert silently, and the copy would see no error.
    server->rows(db, QStringLiteral("CREATE FUNCTION \"refuse item 3\"() RETURNS trigger LANGUAGE "
                                    "plpgsql AS $$BEGIN IF NEW.\"Item\" = 'item 3' THEN RAISE "
                                    "EXCEPTION 'row refused by the test'; END IF; RETURN NEW; "
                                    "END$$"));
    server->rows(db, QStringLiteral("CREATE TRIGGER \"refuse\" BEFORE INSERT ON \"tbl_master\" "
                                    "FOR EACH ROW EXECUTE FUNCTION \"refuse item 3\"()"));
    qint64 reached = 0;
    try {
        mapdb::copyMarks(local.store(), to, false, [&](qint64 done, qint64) { reached = done; });
        QFAIL("the refused mark was copied");
    } catch (const DbError& error) {
        QVERIFY2(error.text().contains(QLatin1String("row refused by the test")),
                 qPrintable(error.text()));
        QVERIFY2(error.text().contains(QLatin1String("mark 4 of the copy")),
                 qPrintable(error.text()));
        QVERIFY2(error.text().contains(to.label()), qPrintable(error.text()));
    }
    // Items count from 0 and marks from 1, so "item 3" is mark 4, and the last progress report
    // came after mark 3.
    QCOMPARE(reached, qint64(3));
    // Each table is counted by itself, since a query for whole marks would not show a row left
    // behind in one table only.
    for (const char* table : {"tbl_master", "Cord", "third"}) {
        QCOMPARE(
            server
                ->rows(db, QStringLiteral("SELECT count(*) FROM \"%1\"").arg(QLatin1String(table)))
                .value(0)
                .value(0)
                .toInt(),
            0);
    }
    server->rows(db, QStringLiteral("DROP TRIGGER \"refuse\" ON \"tbl_master\""));
    // Adding is still off, so this also shows that the rolled-back target counts as empty.
    QCOMPARE(mapdb::copyMarks(local.store(), to, false, {}), qint64(5));
    QCOMPARE(comparable(targetMarks(db)), comparable(local.marks()));
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    PostgresServer postgres;
    // Has to come before qExec, as initTestCase already reads the pointer.
    server = &postgres;
    TestMarkCopy test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_markcopy.moc"

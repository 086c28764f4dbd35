#include "platform/Database.h"
#include "platform/RecordSet.h"

#include "support/DbRows.h"
#include "support/TempDataFolder.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using platform::BoundField;
using platform::Connection;
using platform::DbError;
using platform::RecordSet;

namespace {

// A database with one table "t" holding the given names, with keys inserted out of order so
// that the set's order by key differs from the order of insertion.
class TableFixture {
  public:
    explicit TableFixture(const QStringList& names) {
        path_ = temp_.filePath(QStringLiteral("t.sqlite"));
        connection_.openFile(path_);
        connection_.exec(
            QStringLiteral("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, x REAL)"));
        // Keys 10, 20, 30 ... inserted last first.
        for (qsizetype i = names.size() - 1; i >= 0; --i) {
            connection_.exec(QStringLiteral("INSERT INTO t (id, name) VALUES (?, ?)"),
                             {qint64(10 * (i + 1)), names.at(i)});
        }
    }
    Connection& connection() { return connection_; }
    const QString& path() const { return path_; }
    // The names in the file, in key order, read through a connection of their own.
    QStringList stored() const {
        QStringList names;
        for (const QVariantList& row :
             dbRows(path_, QStringLiteral("SELECT name FROM t ORDER BY id"))) {
            names << row.value(0).toString();
        }
        return names;
    }

  private:
    TempDataFolder temp_;
    QString path_;
    Connection connection_;
};

}  // namespace

class TestRecordSet : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void emptyTableIsAtBothEnds();
    void movesThroughRowsInKeyOrderWithErrorsPastTheEdges();
    void readsFieldsByName();
    void addNewAppendsAtTheEndAndBecomesCurrent();
    void addNewOnAnEmptyTable();
    void updateWritesTheCurrentRowOnly();
    void deleteRemovesAtOnceAndMoveNextReachesTheFollower();
    void deletingTheLastRows();
    void closedSetRefusesEverything();
    void unknownTableIsAnError();
    void boundFieldFollowsTheSet();
};

void TestRecordSet::emptyTableIsAtBothEnds() {
    TableFixture db({});
    RecordSet set(db.connection(), QStringLiteral("t"));
    QVERIFY(set.eof());
    QVERIFY(set.bof());
    QCOMPARE(set.recordCount(), 0);
    QVERIFY_THROWS_EXCEPTION(DbError, set.moveNext());
    QVERIFY_THROWS_EXCEPTION(DbError, set.movePrevious());
    QVERIFY_THROWS_EXCEPTION(DbError, set.moveFirst());
    QVERIFY_THROWS_EXCEPTION(DbError, set.value(QStringLiteral("name")));
    QVERIFY_THROWS_EXCEPTION(DbError, set.setValue(QStringLiteral("name"), QStringLiteral("x")));
    QVERIFY_THROWS_EXCEPTION(DbError, set.deleteCurrent());
    QVERIFY(set.eof() && set.bof());
}

void TestRecordSet::movesThroughRowsInKeyOrderWithErrorsPastTheEdges() {
    TableFixture db({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    RecordSet set(db.connection(), QStringLiteral("t"));
    QSignalSpy moved(&set, &RecordSet::currentChanged);
    const auto current = [&set] { return set.value(QStringLiteral("name")).toString(); };

    QCOMPARE(set.recordCount(), 3);
    QVERIFY(!set.eof() && !set.bof());
    QCOMPARE(current(), QStringLiteral("a"));
    QCOMPARE(set.currentKey(), 10);

    set.moveNext();
    QCOMPARE(current(), QStringLiteral("b"));
    set.moveNext();
    QCOMPARE(current(), QStringLiteral("c"));
    set.moveNext();  // from the last row to EOF, without error
    QVERIFY(set.eof());
    QVERIFY(!set.bof());
    QVERIFY_THROWS_EXCEPTION(DbError, set.value(QStringLiteral("name")));
    QVERIFY_THROWS_EXCEPTION(DbError, set.currentKey());
    QVERIFY_THROWS_EXCEPTION(DbError, set.moveNext());
    QVERIFY(set.eof());

    set.movePrevious();  // from EOF back to the last row
    QCOMPARE(current(), QStringLiteral("c"));
    set.movePrevious();
    set.movePrevious();
    QCOMPARE(current(), QStringLiteral("a"));
    set.movePrevious();  // from the first row to BOF, without error
    QVERIFY(set.bof());
    QVERIFY(!set.eof());
    QVERIFY_THROWS_EXCEPTION(DbError, set.value(QStringLiteral("name")));
    QVERIFY_THROWS_EXCEPTION(DbError, set.movePrevious());

    set.moveNext();  // from BOF to the first row
    QCOMPARE(current(), QStringLiteral("a"));
    set.moveNext();
    set.moveNext();
    set.moveNext();
    set.moveFirst();  // from EOF
    QCOMPARE(current(), QStringLiteral("a"));

    // Every successful move was signalled; the refused ones were not.
    QCOMPARE(moved.count(), 12);
}

void TestRecordSet::readsFieldsByName() {
    TableFixture db({QStringLiteral("a")});
    RecordSet set(db.connection(), QStringLiteral("t"));
    QCOMPARE(set.value(QStringLiteral("NAME")).toString(), QStringLiteral("a"));
    QCOMPARE(set.value(QStringLiteral("id")).toLongLong(), 10);
    QVERIFY(set.value(QStringLiteral("x")).isNull());
    try {
        set.value(QStringLiteral("colour"));
        QFAIL("an unknown field was read");
    } catch (const DbError& error) {
        QVERIFY2(error.text().contains(QStringLiteral("colour")), qPrintable(error.text()));
    }
    QVERIFY_THROWS_EXCEPTION(DbError, set.setValue(QStringLiteral("colour"), 1));
    // The key belongs to the database.
    QVERIFY_THROWS_EXCEPTION(DbError, set.setValue(QStringLiteral("id"), 99));
}

void TestRecordSet::addNewAppendsAtTheEndAndBecomesCurrent() {
    TableFixture db({QStringLiteral("a"), QStringLiteral("b")});
    RecordSet set(db.connection(), QStringLiteral("t"));
    QSignalSpy changed(&set, &RecordSet::currentChanged);
    const QString hostile = QStringLiteral("x'); DROP TABLE t; --\"");

    set.addNew();
    QVERIFY(!set.eof() && !set.bof());
    QVERIFY(set.value(QStringLiteral("name")).isNull());
    set.setValue(QStringLiteral("name"), hostile);
    set.setValue(QStringLiteral("x"), 117.13567f);
    QCOMPARE(set.value(QStringLiteral("name")).toString(), hostile);  // as set, before Update
    QCOMPARE(db.stored().size(), 2);                                  // nothing written yet
    set.update();

    QCOMPARE(db.stored(), QStringList({QStringLiteral("a"), QStringLiteral("b"), hostile}));
    QCOMPARE(set.recordCount(), 3);
    QVERIFY(!set.eof());
    QVERIFY(set.currentKey() > 20);
    QCOMPARE(set.value(QStringLiteral("name")).toString(), hostile);  // read back from the file
    QCOMPARE(float(set.value(QStringLiteral("x")).toDouble()), 117.13567f);
    QVERIFY(changed.count() >= 2);  // at AddNew and at Update

    set.moveNext();
    QVERIFY(set.eof());
    set.movePrevious();
    QCOMPARE(set.value(QStringLiteral("name")).toString(), hostile);

    // A new row with values is written when the set moves on; an untouched one is dropped.
    set.addNew();
    set.setValue(QStringLiteral("name"), QStringLiteral("moved on"));
    set.moveFirst();
    set.addNew();
    set.moveFirst();
    QCOMPARE(db.stored().size(), 4);
    QCOMPARE(db.stored().last(), QStringLiteral("moved on"));
    QCOMPARE(set.recordCount(), 4);
}

void TestRecordSet::addNewOnAnEmptyTable() {
    TableFixture db({});
    RecordSet set(db.connection(), QStringLiteral("t"));
    set.addNew();
    set.setValue(QStringLiteral("name"), QStringLiteral("first"));
    set.update();
    QVERIFY(!set.eof() && !set.bof());
    QCOMPARE(set.recordCount(), 1);
    QCOMPARE(set.value(QStringLiteral("name")).toString(), QStringLiteral("first"));
    set.movePrevious();
    QVERIFY(set.bof());
    set.moveFirst();
    QCOMPARE(set.value(QStringLiteral("name")).toString(), QStringLiteral("first"));
}

void TestRecordSet::updateWritesTheCurrentRowOnly() {
    TableFixture db({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    RecordSet set(db.connection(), QStringLiteral("t"));
    set.moveNext();
    QSignalSpy changed(&set, &RecordSet::currentChanged);
    set.setValue(QStringLiteral("name"), QStringLiteral("B'; --"));
    QCOMPARE(db.stored().at(1), QStringLiteral("b"));  // written at Update
    set.update();
    QCOMPARE(db.stored(),
             QStringList({QStringLiteral("a"), QStringLiteral("B'; --"), QStringLiteral("c")}));
    QCOMPARE(set.value(QStringLiteral("name")).toString(), QStringLiteral("B'; --"));
    QVERIFY(changed.count() >= 1);

    // A change not yet written is written when the set moves on.
    set.setValue(QStringLiteral("name"), QStringLiteral("B2"));
    set.moveNext();
    QCOMPARE(db.stored().at(1), QStringLiteral("B2"));
    QCOMPARE(set.value(QStringLiteral("name")).toString(), QStringLiteral("c"));

    // A row deleted behind the set's back cannot be updated.
    db.connection().exec(QStringLiteral("DELETE FROM t WHERE id = 30"));
    set.setValue(QStringLiteral("name"), QStringLiteral("gone"));
    QVERIFY_THROWS_EXCEPTION(DbError, set.update());
}

void TestRecordSet::deleteRemovesAtOnceAndMoveNextReachesTheFollower() {
    TableFixture db(
        {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")});
    RecordSet set(db.connection(), QStringLiteral("t"));
    set.moveNext();
    QSignalSpy changed(&set, &RecordSet::currentChanged);
    set.deleteCurrent();
    QCOMPARE(changed.count(), 1);
    QCOMPARE(db.stored(),
             QStringList({QStringLiteral("a"), QStringLiteral("c"), QStringLiteral("d")}));
    QCOMPARE(set.recordCount(), 3);
    QVERIFY_THROWS_EXCEPTION(DbError, set.value(QStringLiteral("name")));  // the row is gone
    QVERIFY_THROWS_EXCEPTION(DbError, set.deleteCurrent());
    set.moveNext();
    QCOMPARE(set.value(QStringLiteral("name")).toString(), QStringLiteral("c"));

    // Moving back after a deletion reaches the row before it.
    set.deleteCurrent();
    set.movePrevious();
    QCOMPARE(set.value(QStringLiteral("name")).toString(), QStringLiteral("a"));
    set.moveNext();
    QCOMPARE(set.value(QStringLiteral("name")).toString(), QStringLiteral("d"));
}

void TestRecordSet::deletingTheLastRows() {
    TableFixture db({QStringLiteral("a"), QStringLiteral("b")});
    RecordSet set(db.connection(), QStringLiteral("t"));
    set.moveNext();
    set.deleteCurrent();  // the last row: MoveNext then reaches EOF
    set.moveNext();
    QVERIFY(set.eof());
    set.movePrevious();
    QCOMPARE(set.value(QStringLiteral("name")).toString(), QStringLiteral("a"));

    set.deleteCurrent();  // the only row left
    set.moveNext();
    QVERIFY(set.eof() && set.bof());
    QCOMPARE(set.recordCount(), 0);
    QVERIFY(db.stored().isEmpty());
    QVERIFY_THROWS_EXCEPTION(DbError, set.moveNext());
}

void TestRecordSet::closedSetRefusesEverything() {
    TableFixture db({QStringLiteral("a")});
    RecordSet set(db.connection(), QStringLiteral("t"));
    set.close();
    QVERIFY(!set.isOpen());
    QVERIFY_THROWS_EXCEPTION(DbError, set.eof());
    QVERIFY_THROWS_EXCEPTION(DbError, set.moveNext());
    QVERIFY_THROWS_EXCEPTION(DbError, set.moveFirst());
    QVERIFY_THROWS_EXCEPTION(DbError, set.value(QStringLiteral("name")));
    QVERIFY_THROWS_EXCEPTION(DbError, set.addNew());
    QVERIFY_THROWS_EXCEPTION(DbError, set.deleteCurrent());
    QCOMPARE(db.stored(), QStringList({QStringLiteral("a")}));
}

void TestRecordSet::unknownTableIsAnError() {
    TableFixture db({});
    try {
        RecordSet set(db.connection(), QStringLiteral("t\"; DROP TABLE t; --"));
        QFAIL("a set was opened on a table that does not exist");
    } catch (const DbError& error) {
        QVERIFY2(error.text().contains(QStringLiteral("DROP TABLE")), qPrintable(error.text()));
    }
    RecordSet stillThere(db.connection(), QStringLiteral("t"));
    QVERIFY(stillThere.eof());
}

void TestRecordSet::boundFieldFollowsTheSet() {
    TableFixture db({QStringLiteral("a"), QStringLiteral("b")});
    db.connection().exec(QStringLiteral("UPDATE t SET x = ? WHERE id = 20"), {117.13567f});
    auto set = std::make_unique<RecordSet>(db.connection(), QStringLiteral("t"));
    QLineEdit nameBox;
    QLineEdit xBox;
    new BoundField(&nameBox, set.get(), QStringLiteral("name"));
    new BoundField(&xBox, set.get(), QStringLiteral("x"));
    QCOMPARE(nameBox.text(), QStringLiteral("a"));
    QCOMPARE(xBox.text(), QString());  // NULL shows as nothing

    set->moveNext();
    QCOMPARE(nameBox.text(), QStringLiteral("b"));
    QCOMPARE(xBox.text(), QStringLiteral("117.1357"));  // a single shows as a single

    set->setValue(QStringLiteral("name"), QStringLiteral("B"));
    set->update();
    QCOMPARE(nameBox.text(), QStringLiteral("B"));

    set->moveNext();  // EOF
    QCOMPARE(nameBox.text(), QString());
    set->movePrevious();
    set->deleteCurrent();
    QCOMPARE(nameBox.text(), QString());
    set->movePrevious();
    QCOMPARE(nameBox.text(), QStringLiteral("a"));

    QVERIFY_THROWS_EXCEPTION(DbError, BoundField(&nameBox, set.get(), QStringLiteral("colour")));

    set.reset();
    QCOMPARE(nameBox.text(), QString());
}

QTEST_MAIN(TestRecordSet)
#include "tst_recordset.moc"

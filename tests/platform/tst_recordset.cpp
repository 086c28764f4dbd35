#include "platform/BoundField.h"
#include "platform/Database.h"
#include "platform/RecordSet.h"

#include "support/DbRows.h"
#include "support/TempDataFolder.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QSqlRecord>
#include <QTest>

#include <memory>

using platform::BoundField;
using platform::Connection;
using platform::DbError;
using platform::RecordSet;

namespace {

// A database with one table "t" holding the given names, with keys 10, 20, 30 ... inserted
// last first, so the set's order by key differs from the order of insertion.
class TableFixture {
  public:
    explicit TableFixture(const QStringList& names) {
        path_ = temp_.filePath(QStringLiteral("t.sqlite"));
        connection_ = openSqliteFile(path_);
        connection_->exec(
            QStringLiteral("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, x REAL)"));
        for (qsizetype i = names.size() - 1; i >= 0; --i) {
            connection_->exec(QStringLiteral("INSERT INTO t (id, name, x) VALUES (?, ?, ?)"),
                              {qint64(10 * (i + 1)), names.at(i), 0.5 + double(i)});
        }
    }
    // A set over every row, on a connection of its own.
    std::unique_ptr<RecordSet> open() {
        return std::make_unique<RecordSet>(std::shared_ptr<Connection>(openSqliteFile(path_)),
                                           QStringLiteral("SELECT id FROM t ORDER BY id"),
                                           QVariantList{},
                                           QStringLiteral("SELECT name, x FROM t WHERE id = ?"));
    }
    void exec(const QString& sql, const QVariantList& values = {}) {
        connection_->exec(sql, values);
    }

  private:
    TempDataFolder temp_;
    QString path_;
    std::unique_ptr<Connection> connection_;
};

QString name(const RecordSet& set) {
    return set.value(QStringLiteral("name")).toString();
}

}  // namespace

class TestRecordSet : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void emptySetIsAtBothEnds();
    void movesThroughRowsInKeyOrderWithErrorsPastTheEdges();
    void readsTheRowOncePerMove();
    void aRowReadAheadIsTakenByTheNextReadOfItOnly();
    void aForgottenRowIsSteppedOver();
    void keepsItsConnectionAlive();
    void boundFieldFollowsTheSet();
};

void TestRecordSet::emptySetIsAtBothEnds() {
    TableFixture db({});
    auto set = db.open();
    QVERIFY(set->eof() && set->bof());
    QCOMPARE(set->recordCount(), 0);
    QVERIFY(!set->hasCurrent());
    QVERIFY_THROWS_EXCEPTION(DbError, set->moveNext());
    QVERIFY_THROWS_EXCEPTION(DbError, set->movePrevious());
    QVERIFY_THROWS_EXCEPTION(DbError, set->moveFirst());
    QVERIFY_THROWS_EXCEPTION(DbError, set->value(QStringLiteral("name")));
    QVERIFY_THROWS_EXCEPTION(DbError, set->currentKey());
}

void TestRecordSet::movesThroughRowsInKeyOrderWithErrorsPastTheEdges() {
    TableFixture db({"a", "b", "c"});
    auto set = db.open();
    QCOMPARE(set->recordCount(), 3);
    QVERIFY(!set->eof() && !set->bof());
    QCOMPARE(name(*set), QStringLiteral("a"));
    QCOMPARE(set->currentKey(), 10);
    set->moveNext();
    set->moveNext();
    QCOMPARE(name(*set), QStringLiteral("c"));
    set->moveNext();
    QVERIFY(set->eof() && !set->bof());
    QVERIFY_THROWS_EXCEPTION(DbError, set->value(QStringLiteral("name")));
    QVERIFY_THROWS_EXCEPTION(DbError, set->moveNext());
    QVERIFY(set->eof());  // a failed move moves nothing
    set->movePrevious();
    QCOMPARE(name(*set), QStringLiteral("c"));
    set->moveFirst();
    set->movePrevious();
    QVERIFY(set->bof() && !set->eof());
    QVERIFY_THROWS_EXCEPTION(DbError, set->movePrevious());
    set->moveNext();
    QCOMPARE(name(*set), QStringLiteral("a"));
    set->moveTo(2);
    QCOMPARE(name(*set), QStringLiteral("c"));
    QCOMPARE(set->value(QStringLiteral("x")).toDouble(), 2.5);
    QVERIFY_THROWS_EXCEPTION(DbError, set->value(QStringLiteral("no such field")));
}

// Fields come from the row as it was read at the last move: a change made meanwhile shows
// after the next move or an explicit read, and a row gone meanwhile reads as gone.
void TestRecordSet::readsTheRowOncePerMove() {
    TableFixture db({"a", "b"});
    auto set = db.open();
    QSignalSpy changed(set.get(), &RecordSet::currentChanged);
    db.exec(QStringLiteral("UPDATE t SET name = 'A' WHERE id = 10"));
    QCOMPARE(name(*set), QStringLiteral("a"));
    set->reread();
    QCOMPARE(name(*set), QStringLiteral("A"));
    QCOMPARE(changed.count(), 1);

    db.exec(QStringLiteral("DELETE FROM t WHERE id = 20"));
    set->moveNext();
    QVERIFY(set->hasCurrent());
    QVERIFY(!set->rowFound());
    QVERIFY_THROWS_EXCEPTION(DbError, set->value(QStringLiteral("name")));
    // Rows added after the opening are not in the set.
    db.exec(QStringLiteral("INSERT INTO t (id, name) VALUES (99, 'late')"));
    set->moveNext();
    QVERIFY(set->eof());
}

// A row the caller read beside a change of its own stands in for the next read of that row,
// whether it is a move onto it or a reread; a read of any other row lets it go unused.
void TestRecordSet::aRowReadAheadIsTakenByTheNextReadOfItOnly() {
    TableFixture db({"a", "b", "c"});
    auto set = db.open();
    const auto ahead = [&](qint64 key, const QString& text, bool found) {
        QSqlRecord fields = set->connection().database().record(QStringLiteral("t"));
        fields.remove(fields.indexOf(QStringLiteral("id")));
        fields.setValue(QStringLiteral("name"), text);
        set->readAhead({key, found, fields});
    };
    ahead(20, QStringLiteral("b as read ahead"), true);
    set->moveNext();
    QCOMPARE(name(*set), QStringLiteral("b as read ahead"));
    set->reread();  // used once: read from the table again
    QCOMPARE(name(*set), QStringLiteral("b"));

    ahead(20, QString(), false);
    set->reread();
    QVERIFY(set->hasCurrent() && !set->rowFound());
    set->reread();
    QCOMPARE(name(*set), QStringLiteral("b"));

    // Read ahead for "c", but the next read is of "a": "c" is read from the table later.
    ahead(30, QStringLiteral("c as read ahead"), true);
    set->movePrevious();
    QCOMPARE(name(*set), QStringLiteral("a"));
    set->moveTo(2);
    QCOMPARE(name(*set), QStringLiteral("c"));
}

void TestRecordSet::aForgottenRowIsSteppedOver() {
    TableFixture db({"a", "b", "c"});
    auto set = db.open();
    set->moveNext();
    set->forgetCurrent();  // "b" was deleted
    QVERIFY(!set->hasCurrent() && !set->eof() && !set->bof());
    QCOMPARE(set->recordCount(), 2);
    set->moveNext();
    QCOMPARE(name(*set), QStringLiteral("c"));
    set->forgetCurrent();
    set->moveNext();
    QVERIFY(set->eof());
    set->movePrevious();
    QCOMPARE(name(*set), QStringLiteral("a"));
    set->forgetCurrent();
    set->movePrevious();
    QVERIFY(set->eof() && set->bof());
}

void TestRecordSet::keepsItsConnectionAlive() {
    std::unique_ptr<RecordSet> set;
    {
        TableFixture db({"a", "b"});
        set = db.open();
    }
    // The folder is gone, but the set's own connection still holds the open file.
    set->moveNext();
    QCOMPARE(name(*set), QStringLiteral("b"));
}

void TestRecordSet::boundFieldFollowsTheSet() {
    TableFixture db({"a", "b"});
    auto set = db.open();
    QLineEdit box;
    QLineEdit number;
    new BoundField(&box, set.get(), QStringLiteral("name"));
    new BoundField(&number, set.get(), QStringLiteral("x"));
    QCOMPARE(box.text(), QStringLiteral("a"));
    QCOMPARE(number.text(), QStringLiteral("0.5"));
    set->moveNext();
    QCOMPARE(box.text(), QStringLiteral("b"));
    QCOMPARE(number.text(), QStringLiteral("1.5"));
    set->moveNext();
    QCOMPARE(box.text(), QString());
    set->movePrevious();
    QCOMPARE(box.text(), QStringLiteral("b"));
    set->forgetCurrent();
    QCOMPARE(box.text(), QString());
    set.reset();
    QCOMPARE(box.text(), QString());
}

QTEST_MAIN(TestRecordSet)
#include "tst_recordset.moc"

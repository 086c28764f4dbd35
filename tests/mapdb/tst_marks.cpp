/*
 * Tests how marks are written to the local SQLite database and read back by map name. A mark is
 * built in three calls on a MarkWriter, what, start and end, and becomes visible to other
 * connections only when the end is stored; its rows in tbl_master, Cord and third then share one
 * key. Each test works in its own temporary folder, writes through the store() helper or the
 * single calls, and reads through marksOf() or plain SQL on separate connections. The program also
 * serves as its own child process: with a special argument it begins a mark and waits to be
 * killed.
 */
#include "mapdb/MapDatabase.h"
#include "mapdb/Marks.h"

#include "support/DbRows.h"
#include "support/TempDataFolder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTest>
#include <QThread>

#include <cmath>
#include <cstring>
#include <iostream>
#include <limits>
#include <thread>

using mapdb::MarkWriter;
using mapdb::StoredMark;
using platform::DbError;

namespace {

// Passed by the kill test and recognised by main, which then runs the child's side instead of the
// tests.
constexpr const char* kPendingMarkChild = "--pending-mark-child";

// The input for one whole mark: (x, y) is its start and (x2, y2) its end. The single map name is
// used for all three steps.
struct Mark {
    QString quantity, item, map, shape;
    float x, y, x2, y2;
};

// Makes the three calls in the order the writer requires; a start or an end with no mark begun
// throws DbError. Errors pass through to the caller, who can't tell from here which step failed.
void store(MarkWriter& writer, const Mark& m) {
    writer.storeWhat(m.quantity, m.item, m.map, m.shape);
    writer.storeStart(m.x, m.y, m.map);
    writer.storeEnd(m.x2, m.y2, m.map);
}

// The braces follow the field order of Mark, not the parameter order. mark("harbour.jpg", 7) is a
// Square "hotel" of "300m2" from (7, 200) to (160, 240), so tests can tell marks apart by x alone.
Mark mark(const QString& map, float x = 100, const QString& item = QStringLiteral("hotel")) {
    return {QStringLiteral("300m2"), item, map, QStringLiteral("Square"), x, 200, 160, 240};
}

// Reads through a connection opened here, not the writer's, so a mark still pending in a writer
// does not appear in the result.
std::vector<StoredMark> marksOf(const platform::DataFolder& folder, const QString& map) {
    auto connection = mapdb::openDatabase(mapdb::connectionStringSpaced(), folder);
    return mapdb::marksOfMap(*connection, map);
}

// Compares the stored bytes because == takes 0.0 and -0.0 for equal.
bool sameBits(float a, float b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The child's side of the kill test: a mark begun and never finished, until it is killed.
int runPendingMarkChild(const QString& folderPath) {
    try {
        MarkWriter writer{platform::DataFolder(folderPath)};
        writer.storeWhat(QStringLiteral("300m2"), QStringLiteral("killed"),
                         QStringLiteral("town.jpg"), QStringLiteral("Circle"));
        writer.storeStart(1, 2, QStringLiteral("town.jpg"));
        // endl flushes as well as ending the line. Standard output is a pipe here and would
        // otherwise be buffered, leaving the parent waiting for its newline.
        std::cout << "pending" << std::endl;
        // Sleeps inside the try block so that the writer is still alive and its mark pending when
        // the kill comes. The limit lets a child whose parent has gone end by itself, and it is
        // longer than the 20 seconds the parent waits for output.
        QThread::sleep(60);
    } catch (const DbError& error) {
        // Goes through the same pipe, so the parent's comparison with "pending" fails and shows
        // this text.
        std::cout << "error " << error.what() << std::endl;
    }
    return 1;
}

}  // namespace

class TestMarks : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void storesAMarkWholeAtTheRelease();
    void awkwardTextRoundTrips_data();
    void awkwardTextRoundTrips();
    void coordinatesRoundTrip_data();
    void coordinatesRoundTrip();
    void failureRollsBackTheWholeMark_data();
    void failureRollsBackTheWholeMark();
    void abandonedMarksStoreNothing();
    void killedProgramLeavesNoPartialMark();
    void readersAndWritersMeetingAPendingMark();
    void marksOfMapMatchesExactlyInStoredOrder();
    void marksOfMapKeepsDamagedRows();
    void marksOfMapUsesTheMapIndex();
};

void TestMarks::storesAMarkWholeAtTheRelease() {
    TempDataFolder temp;
    const QString path = mapdb::databasePath(temp.folder());
    MarkWriter writer(temp.folder());
    QVERIFY(!writer.pending());

    const mapdb::StoredWhat what =
        writer.storeWhat(QStringLiteral("300m2"), QStringLiteral("hotel"),
                         QStringLiteral("town.jpg"), QStringLiteral("Square"));
    QCOMPARE(what.item, QStringLiteral("hotel"));
    QCOMPARE(what.quantity, QStringLiteral("300m2"));
    QVERIFY(writer.pending());
    const mapdb::StoredPoint start = writer.storeStart(100, 200.5f, QStringLiteral("town.jpg"));
    QCOMPARE(start.x, 100.0f);
    QCOMPARE(start.y, 200.5f);
    QCOMPARE(tableLengths(path), QList<int>({0, 0, 0}));  // nothing visible before the release

    const mapdb::StoredPoint end = writer.storeEnd(160, 240, QStringLiteral("town.jpg"));
    QCOMPARE(end.x, 160.0f);
    QCOMPARE(end.y, 240.0f);
    QVERIFY(!writer.pending());
    QCOMPARE(tableLengths(path), QList<int>({1, 1, 1}));

    store(writer, mark(QStringLiteral("harbour.jpg"), 7));
    QCOMPARE(tableLengths(path), QList<int>({2, 2, 2}));
    // The k-th row of each table is the k-th mark, and its three rows share one key.
    const auto rows = dbRows(
        path,
        QStringLiteral("SELECT m.id, m.Quantity, m.Item, m.\"Map Name\", m.shape, "
                       "c.\"X Coordinates\", c.\"Y Coordinates\", c.\"Map Name\", t.x2, t.y2, "
                       "t.\"Map Name\" FROM tbl_master m JOIN Cord c ON c.id = m.id "
                       "JOIN third t ON t.id = m.id ORDER BY m.id"));
    // The inner joins drop a mark that lacks one of its rows or whose keys differ, so two results
    // mean two whole marks.
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows.at(0), (QVariantList{1, "300m2", "hotel", "town.jpg", "Square", 100.0, 200.5,
                                       "town.jpg", 160.0, 240.0, "town.jpg"}));
    QCOMPARE(rows.at(1).value(0).toInt(), 2);
    QCOMPARE(rows.at(1).value(3).toString(), QStringLiteral("harbour.jpg"));
    QCOMPARE(rows.at(1).value(5).toDouble(), 7.0);
}

void TestMarks::awkwardTextRoundTrips_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("quotes") << QStringLiteral("O'Brien's \"Inn\"");
    QTest::newRow("semicolons") << QStringLiteral("a;b;;c;");
    // This row and the next would change the statement if texts were pasted into the SQL instead
    // of bound as values.
    QTest::newRow("SQL") << QStringLiteral("'); DROP TABLE Cord; --");
    QTest::newRow("SQL in double quotes") << QStringLiteral("\" OR 1=1 --");
    QTest::newRow("Greek") << QStringLiteral("Ξενοδοχείο Αθήνα");
    QTest::newRow("CJK") << QStringLiteral("東京ホテル地図.png");
    QTest::newRow("emoji") << QStringLiteral("🏨 hotel 🍺");
    QTest::newRow("blanks and line breaks") << QStringLiteral("  a\r\nb\t ");
    // A default QString is null, not merely empty, yet it must be stored and found again as an
    // empty text.
    QTest::newRow("empty") << QString();
    // The last of the 10,001 characters is not ASCII, so both a cut at the end and a wrong
    // encoding would show.
    QTest::newRow("10,000 characters") << QString(10000, QLatin1Char('x')) + QStringLiteral("é");
}

// Item kinds, areas, shapes and map names are stored exactly as they come and found again by
// the map name.
void TestMarks::awkwardTextRoundTrips() {
    QFETCH(QString, text);
    TempDataFolder temp;
    MarkWriter writer(temp.folder());
    // A mark on another map, so that finding exactly one mark below proves the filter works; it
    // accounts for one of the two rows counted in each table.
    store(writer, mark(QStringLiteral("other.jpg")));

    const mapdb::StoredWhat what = writer.storeWhat(text, text, text, text);
    QCOMPARE(what.item, text);
    QCOMPARE(what.quantity, text);
    writer.storeStart(1, 2, text);
    writer.storeEnd(3, 4, text);

    const auto marks = marksOf(temp.folder(), text);
    QCOMPARE(marks.size(), std::size_t(1));
    for (const QVariant& value : {marks[0].item, marks[0].quantity, marks[0].shape}) {
        QVERIFY(!value.isNull());  // an empty text is stored as text, not as nothing
        QCOMPARE(value.toString(), text);
    }
    QCOMPARE(marks[0].x.toDouble(), 1.0);
    QCOMPARE(tableLengths(mapdb::databasePath(temp.folder())), QList<int>({2, 2, 2}));

    platform::Connection check;
    check.openFile(mapdb::databasePath(temp.folder()));
    // A table name can't be bound as a parameter, so it is put into the text, while the map name
    // is bound. In the "empty" row the count is 1 only if the null QString is bound as an empty
    // text, because = NULL matches nothing in SQL.
    for (const char* table : {"tbl_master", "Cord", "third"}) {
        QSqlQuery named =
            check.exec(QStringLiteral("SELECT count(*) FROM %1 WHERE \"Map Name\" = ?")
                           .arg(QLatin1String(table)),
                       {text});
        QVERIFY(named.next());
        QCOMPARE(named.value(0).toInt(), 1);
    }
    // Near misses are other maps.
    QVERIFY(marksOf(temp.folder(), text + QLatin1Char(' ')).empty());
    // Texts without lower-case letters, such as the empty one and "\" OR 1=1 --", are their own
    // upper case and would rightly find the mark.
    if (text.toUpper() != text) {
        QVERIFY(marksOf(temp.folder(), text.toUpper()).empty());
    }
}

void TestMarks::coordinatesRoundTrip_data() {
    QTest::addColumn<float>("value");
    QTest::newRow("117.13567") << 117.13567f;
    QTest::newRow("0.1") << 0.1f;
    QTest::newRow("1e-7") << 1e-7f;
    // About 1.4e-45, which becomes zero if anything on the way flushes subnormals or writes too
    // few decimals.
    QTest::newRow("smallest subnormal") << std::numeric_limits<float>::denorm_min();
    QTest::newRow("3.4e38") << 3.4e38f;
    QTest::newRow("largest") << std::numeric_limits<float>::max();
    QTest::newRow("-12345.678") << -12345.678f;
    QTest::newRow("whole number") << 120.0f;
    QTest::newRow("-0") << -0.0f;
}

// A coordinate gives back the float it was stored from, through the writer and through the
// map's marks.
void TestMarks::coordinatesRoundTrip() {
    QFETCH(float, value);
    TempDataFolder temp;
    MarkWriter writer(temp.folder());
    writer.storeWhat(QStringLiteral("1"), QStringLiteral("i"), QStringLiteral("m"),
                     QStringLiteral("Square"));
    // The start is (value, -value) and the end (-value, value), so swapping x with y, or start
    // with end, flips a sign and fails the test.
    const mapdb::StoredPoint start = writer.storeStart(value, -value, QStringLiteral("m"));
    const mapdb::StoredPoint end = writer.storeEnd(-value, value, QStringLiteral("m"));
    const auto marks = marksOf(temp.folder(), QStringLiteral("m"));
    QCOMPARE(marks.size(), std::size_t(1));
    const float read[] = {start.x,
                          start.y,
                          end.x,
                          end.y,
                          float(marks[0].x.toDouble()),
                          float(marks[0].y.toDouble()),
                          float(marks[0].x2.toDouble()),
                          float(marks[0].y2.toDouble())};
    // In the order of read: four values from the writer's answers, then the same four from the
    // map's marks.
    const float expected[] = {value, -value, -value, value, value, -value, -value, value};
    for (std::size_t i = 0; i < std::size(read); ++i) {
        // For floats QCOMPARE allows a small relative difference, so the exact check on the bits
        // follows.
        QCOMPARE(read[i], expected[i]);
        // SQLite keeps a whole-number REAL as an integer, so the sign of a zero is not kept;
        // every other value comes back bit for bit.
        if (expected[i] != 0.0f) {
            QVERIFY2(sameBits(read[i], expected[i]), qPrintable(QString::number(i)));
        }
    }
}

void TestMarks::failureRollsBackTheWholeMark_data() {
    QTest::addColumn<QString>("refusingTable");
    QTest::newRow("start point refused") << QStringLiteral("Cord");
    QTest::newRow("end point refused") << QStringLiteral("third");
    QTest::newRow("what refused") << QStringLiteral("tbl_master");
}

// When the database refuses one of a mark's rows, none of them stays, the database's own text
// reaches the caller, and the next mark is stored normally.
void TestMarks::failureRollsBackTheWholeMark() {
    QFETCH(QString, refusingTable);
    TempDataFolder temp;
    const QString path = mapdb::databasePath(temp.folder());
    MarkWriter writer(temp.folder());
    // One good mark goes in first. The counts must later fall back to 1, not 0, which shows that
    // only the refused mark is undone.
    store(writer, mark(QStringLiteral("town.jpg")));
    // RAISE(ABORT) undoes just the failing statement and leaves the transaction open, so rows
    // already inserted for this mark vanish only if the writer rolls back.
    dbRows(path, QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON %1 BEGIN "
                                "SELECT RAISE(ABORT, 'row refused by the test'); END")
                     .arg(refusingTable));

    try {
        // store() covers all three steps, so the test does not depend on which of them reports the
        // refusal.
        store(writer, mark(QStringLiteral("town.jpg"), 5));
        QFAIL("the refused mark was stored");
    } catch (const DbError& error) {
        QVERIFY2(error.text().contains(QStringLiteral("row refused by the test")),
                 qPrintable(error.text()));
        QVERIFY2(error.text().contains(path), qPrintable(error.text()));
    }
    QVERIFY(!writer.pending());
    QCOMPARE(tableLengths(path), QList<int>({1, 1, 1}));
    // The failed mark is gone altogether: an end can't be added to it, and a new mark has to begin
    // with storeWhat.
    QVERIFY_THROWS_EXCEPTION(DbError, writer.storeEnd(1, 1, QStringLiteral("town.jpg")));

    dbRows(path, QStringLiteral("DROP TRIGGER refuse"));
    store(writer, mark(QStringLiteral("town.jpg"), 9));
    QCOMPARE(tableLengths(path), QList<int>({2, 2, 2}));
    const auto marks = marksOf(temp.folder(), QStringLiteral("town.jpg"));
    QCOMPARE(marks.size(), std::size_t(2));
    // x = 9 belongs to the mark stored after the trigger was dropped; the refused one had x = 5
    // and must not turn up.
    QCOMPARE(marks[1].x.toDouble(), 9.0);
    QCOMPARE(marks[1].x2.toDouble(), 160.0);
}

void TestMarks::abandonedMarksStoreNothing() {
    TempDataFolder temp;
    const QString path = mapdb::databasePath(temp.folder());
    {
        MarkWriter writer(temp.folder());
        // Neither a start nor an end is accepted before storeWhat has begun a mark.
        QVERIFY_THROWS_EXCEPTION(DbError, writer.storeStart(1, 2, QStringLiteral("m")));
        QVERIFY_THROWS_EXCEPTION(DbError, writer.storeEnd(1, 2, QStringLiteral("m")));

        writer.storeWhat(QStringLiteral("a"), QStringLiteral("first"), QStringLiteral("m"),
                         QStringLiteral("Square"));
        writer.storeStart(1, 2, QStringLiteral("m"));
        writer.abandon();
        QVERIFY(!writer.pending());
        QVERIFY_THROWS_EXCEPTION(DbError, writer.storeEnd(1, 2, QStringLiteral("m")));

        // A press whose release never came is dropped by the next press.
        writer.storeWhat(QStringLiteral("a"), QStringLiteral("second"), QStringLiteral("m"),
                         QStringLiteral("Square"));
        writer.storeStart(1, 2, QStringLiteral("m"));
        // Its storeWhat comes while "second" is still pending; the writer drops that mark and
        // begins a new one instead of throwing.
        store(writer, mark(QStringLiteral("m"), 3, QStringLiteral("third")));

        // A writer that goes away in the middle of a mark stores nothing of it.
        writer.storeWhat(QStringLiteral("a"), QStringLiteral("fourth"), QStringLiteral("m"),
                         QStringLiteral("Square"));
    }
    // Four marks were begun and only "third" reached its end. The count stands outside the block
    // because the writer must be destroyed first, with "fourth" still pending.
    QCOMPARE(tableLengths(path), QList<int>({1, 1, 1}));
    const auto marks = marksOf(temp.folder(), QStringLiteral("m"));
    QCOMPARE(marks.size(), std::size_t(1));
    QCOMPARE(marks[0].item.toString(), QStringLiteral("third"));
}

void TestMarks::killedProgramLeavesNoPartialMark() {
    TempDataFolder temp;
    const QString path = mapdb::databasePath(temp.folder());
    // This writer stays open throughout but has no mark pending when the child starts, so it
    // doesn't keep the child from beginning one.
    MarkWriter writer(temp.folder());
    store(writer, mark(QStringLiteral("town.jpg")));

    QProcess child;
    // Starts this same executable; the two arguments make argc 3, which main checks for.
    child.start(QCoreApplication::applicationFilePath(),
                {QLatin1String(kPendingMarkChild), temp.path()});
    QVERIFY(child.waitForStarted());
    QByteArray said;
    // Output can arrive in pieces, so it is collected up to the newline. The loop also ends when
    // nothing comes for 20 seconds or the child exits, and the comparison below then fails.
    while (!said.contains('\n') && child.waitForReadyRead(20000)) {
        said += child.readAllStandardOutput();
    }
    QCOMPARE(said.trimmed(), QByteArray("pending"));
    child.kill();  // SIGKILL: no destructor, no rollback
    QVERIFY(child.waitForFinished());
    // CrashExit means the child was ended by the signal; had it returned by itself, this would be
    // NormalExit.
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);

    QCOMPARE(tableLengths(path), QList<int>({1, 1, 1}));
    QCOMPARE(dbRows(path, QStringLiteral("PRAGMA integrity_check")),
             (QList<QVariantList>{{QStringLiteral("ok")}}));
    store(writer, mark(QStringLiteral("town.jpg"), 4));
    QCOMPARE(tableLengths(path), QList<int>({2, 2, 2}));
    const auto marks = marksOf(temp.folder(), QStringLiteral("town.jpg"));
    QCOMPARE(marks.size(), std::size_t(2));
    // The key follows directly on the first mark's 1, so the killed mark used up none.
    QCOMPARE(marks[1].key, 2);
}

// While one mark is pending, a reader goes on at once with the committed marks, and a second
// writer waits for the first instead of failing.
void TestMarks::readersAndWritersMeetingAPendingMark() {
    TempDataFolder temp;
    const QString path = mapdb::databasePath(temp.folder());
    MarkWriter first(temp.folder());
    store(first, mark(QStringLiteral("town.jpg")));
    first.storeWhat(QStringLiteral("300m2"), QStringLiteral("first"), QStringLiteral("town.jpg"),
                    QStringLiteral("Square"));
    first.storeStart(1, 2, QStringLiteral("town.jpg"));

    QElapsedTimer reading;
    reading.start();
    QCOMPARE(marksOf(temp.folder(), QStringLiteral("town.jpg")).size(), std::size_t(1));
    // A reader blocked by the pending mark would wait for up to the whole busy timeout, so less
    // than half of it means it was not held up.
    QVERIFY(reading.elapsed() < platform::Connection::kBusyTimeoutMs / 2);

    // Written by the second thread and read here only after join(), which makes a lock
    // unnecessary.
    QString secondError;
    qint64 secondWaited = 0;
    // The thread builds its own writer because a Qt SQL connection belongs to the thread that
    // opened it. It also catches DbError itself, since an exception leaving a std::thread ends the
    // program.
    std::thread second([&] {
        try {
            QElapsedTimer waiting;
            waiting.start();
            MarkWriter writer(temp.folder());
            writer.storeWhat(QStringLiteral("300m2"), QStringLiteral("second"),
                             QStringLiteral("town.jpg"), QStringLiteral("Circle"));
            // Taken right after storeWhat, because that is the step that waits until the first
            // writer's mark is finished.
            secondWaited = waiting.elapsed();
            writer.storeStart(5, 6, QStringLiteral("town.jpg"));
            writer.storeEnd(7, 8, QStringLiteral("town.jpg"));
        } catch (const DbError& error) {
            secondError = error.text();
        }
    });
    // Holds the first mark open long enough for the second writer to run into it. The check below
    // asks for 300 ms, which leaves 100 ms for the thread to start.
    QThread::msleep(400);
    first.storeEnd(3, 4, QStringLiteral("town.jpg"));
    // Joined before any check is made: a failed QVERIFY returns at once, and destroying a thread
    // that is still joinable terminates the program.
    second.join();

    QVERIFY2(secondError.isEmpty(), qPrintable(secondError));
    QVERIFY(secondWaited >= 300);
    QCOMPARE(tableLengths(path), QList<int>({3, 3, 3}));
    const auto marks = marksOf(temp.folder(), QStringLiteral("town.jpg"));
    QCOMPARE(marks.size(), std::size_t(3));
    // The second writer could begin only after the first had finished, so the stored order is
    // fixed despite the two threads.
    QCOMPARE(marks[1].item.toString(), QStringLiteral("first"));
    QCOMPARE(marks[2].item.toString(), QStringLiteral("second"));
    QCOMPARE(marks[2].x2.toDouble(), 7.0);
}

void TestMarks::marksOfMapMatchesExactlyInStoredOrder() {
    TempDataFolder temp;
    MarkWriter writer(temp.folder());
    // The exact name stands at indexes 0, 2 and 6. The others differ from it in case, in a missing
    // ending, in a trailing blank or altogether.
    const QStringList maps = {"town.jpg",  "Town.jpg",    "town.jpg", "town",
                              "town.jpg ", "harbour.jpg", "town.jpg", "TOWN.JPG"};
    for (qsizetype i = 0; i < maps.size(); ++i) {
        store(writer, mark(maps.at(i), float(i)));
    }
    const auto marks = marksOf(temp.folder(), QStringLiteral("town.jpg"));
    QCOMPARE(marks.size(), std::size_t(3));
    const double expectedX[] = {0, 2, 6};
    for (std::size_t i = 0; i < marks.size(); ++i) {
        QCOMPARE(marks[i].x.toDouble(), expectedX[i]);
        // x was set to the index and keys count from 1, so the match at index 6 has x = 6 and key
        // 7.
        QCOMPARE(marks[i].key, qint64(expectedX[i]) + 1);
        QCOMPARE(marks[i].item.toString(), QStringLiteral("hotel"));
        QCOMPARE(marks[i].quantity.toString(), QStringLiteral("300m2"));
        QCOMPARE(marks[i].shape.toString(), QStringLiteral("Square"));
        QCOMPARE(marks[i].y.toDouble(), 200.0);
        QCOMPARE(marks[i].x2.toDouble(), 160.0);
        QCOMPARE(marks[i].y2.toDouble(), 240.0);
    }
    QVERIFY(marksOf(temp.folder(), QStringLiteral("nowhere.jpg")).empty());
}

// A Cord row without its other rows, or with a value that is no number, still comes back, with
// the values as the file holds them; readers decide what to do with it.
void TestMarks::marksOfMapKeepsDamagedRows() {
    TempDataFolder temp;
    MarkWriter writer(temp.folder());
    store(writer, mark(QStringLiteral("town.jpg")));
    const QString path = mapdb::databasePath(temp.folder());
    // Writes the rows directly, as MarkWriter stores only whole marks.
    platform::Connection raw;
    raw.openFile(path);
    // SQLite keeps a text that is no number as text even in a numeric column, so "left" is stored
    // unchanged. Key 7 gets no row in tbl_master or third.
    raw.exec(QStringLiteral("INSERT INTO Cord (id, \"X Coordinates\", \"Y Coordinates\", "
                            "\"Map Name\") VALUES (?, ?, ?, ?)"),
             {7, QStringLiteral("left"), QVariant(), QStringLiteral("town.jpg")});
    // The opposite case: a row in third without one in Cord. It must not appear, so the result
    // below has two marks, not three.
    raw.exec(QStringLiteral("INSERT INTO third (id, x2, y2, \"Map Name\") VALUES (?, ?, ?, ?)"),
             {9, 1, 2, QStringLiteral("town.jpg")});

    const auto marks = mapdb::marksOfMap(raw, QStringLiteral("town.jpg"));
    QCOMPARE(marks.size(), std::size_t(2));
    QCOMPARE(marks[1].key, 7);
    QCOMPARE(marks[1].x.toString(), QStringLiteral("left"));
    QVERIFY(marks[1].y.isNull());
    // The missing rows come back as nulls rather than removing the mark, so a reader must check
    // each value before using it.
    QVERIFY(marks[1].item.isNull());
    QVERIFY(marks[1].quantity.isNull());
    QVERIFY(marks[1].shape.isNull());
    QVERIFY(marks[1].x2.isNull());
    QVERIFY(marks[1].y2.isNull());
}

void TestMarks::marksOfMapUsesTheMapIndex() {
    TempDataFolder temp;
    auto connection = mapdb::openDatabase(mapdb::connectionString(), temp.folder());
    QSqlQuery plan = connection->exec(
        QStringLiteral("EXPLAIN QUERY PLAN ") + mapdb::marksOfMapStatement(), {"town.jpg"});
    QStringList steps;
    while (plan.next()) {
        // Column 3 of EXPLAIN QUERY PLAN holds the readable description of a step.
        steps << plan.value(3).toString();
    }
    const QString all = steps.join(QLatin1String(" | "));
    // One step for each of the three tables.
    QVERIFY2(steps.size() == 3, qPrintable(all));
    QVERIFY2(steps.at(0).contains(QStringLiteral("SEARCH c USING INDEX Cord_MapName_id")),
             qPrintable(all));
    // SCAN would mean walking through a whole table, so a lookup would grow slower with the marks
    // of other maps.
    QVERIFY2(!all.contains(QStringLiteral("SCAN")), qPrintable(all));
    QVERIFY2(!all.contains(QStringLiteral("TEMP B-TREE")), qPrintable(all));  // no sorting
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Has to be decided before qExec, which would not know the argument. The application object
    // already exists at this point, so both ways of running have it.
    if (argc == 3 && std::strcmp(argv[1], kPendingMarkChild) == 0) {
        return runPendingMarkChild(QString::fromLocal8Bit(argv[2]));
    }
    TestMarks test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_marks.moc"

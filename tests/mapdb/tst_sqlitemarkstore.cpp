// The local database file: how it is created, read, written, migrated and refused.

#include "mapdb/MarkTable.h"
#include "mapdb/SqliteMarkStore.h"
#include "mapdb/Statements.h"

#include "support/DamagedDatabase.h"
#include "support/DbRows.h"
#include "support/FileState.h"
#include "support/TempDataFolder.h"

#include "platform/Database.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

#include <cstring>
#include <iostream>
#include <optional>

using mapdb::NewMark;
using mapdb::SqliteMarkStore;
using platform::DbError;

namespace {

constexpr const char* kFullDiskChild = "--full-disk-child";

NewMark mark(const QString& map, float x = 100) {
    return {QStringLiteral("hotel"),
            QStringLiteral("300m2"),
            QStringLiteral("Square"),
            map,
            map,
            {x, 200},
            {160, 240}};
}

QByteArray randomBytes(int count) {
    QByteArray bytes(count, '\0');
    QRandomGenerator generator(20261222);
    for (char& byte : bytes) {
        byte = char(generator.bounded(256));
    }
    return bytes;
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

QStringList columns(const QString& path, const QString& table) {
    QStringList result;
    for (const QVariantList& row :
         dbRows(path,
                QStringLiteral("SELECT name || ' ' || type || ' ' || pk FROM pragma_table_info(?)"),
                {table})) {
        result << row.value(0).toString();
    }
    return result;
}

int userVersion(const QString& path) {
    return dbRows(path, QStringLiteral("PRAGMA user_version")).value(0).value(0).toInt();
}

// A database as the first version of the program left it: the three tables and the index,
// no key counter, schema version 1; with two marks and a stray Cord row of key 9.
void makeVersion1(const QString& path) {
    auto c = openSqliteFile(path);
    c->exec(QStringLiteral("PRAGMA journal_mode = WAL"));
    c->exec(
        QStringLiteral("CREATE TABLE tbl_master (id INTEGER PRIMARY KEY, \"Item\" TEXT, "
                       "\"Quantity\" TEXT, \"Map Name\" TEXT, \"shape\" TEXT)"));
    c->exec(
        QStringLiteral("CREATE TABLE Cord (id INTEGER PRIMARY KEY, \"X Coordinates\" REAL, "
                       "\"Y Coordinates\" REAL, \"Map Name\" TEXT)"));
    c->exec(
        QStringLiteral("CREATE TABLE third (id INTEGER PRIMARY KEY, \"x2\" REAL, \"y2\" REAL, "
                       "\"Map Name\" TEXT)"));
    c->exec(QStringLiteral("CREATE INDEX Cord_MapName_id ON Cord (\"Map Name\", id)"));
    for (int key = 1; key <= 2; ++key) {
        c->exec(QStringLiteral("INSERT INTO tbl_master VALUES (?, 'hotel', '300m2', 'town.jpg', "
                               "'Square')"),
                {key});
        c->exec(QStringLiteral("INSERT INTO Cord VALUES (?, ?, 20, 'town.jpg')"), {key, key * 10});
        c->exec(QStringLiteral("INSERT INTO third VALUES (?, 50, 60, 'town.jpg')"), {key});
    }
    c->exec(QStringLiteral("INSERT INTO Cord VALUES (9, 1, 2, 'stray.jpg')"));
    c->exec(QStringLiteral("PRAGMA user_version = 1"));
}

// The child's side of the full-disk test, in a mount namespace of its own: a tiny file system
// that the marks fill up.
int runFullDiskChild(const QString& folder) {
    QProcess mount;
    mount.start(QStringLiteral("mount"),
                {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                 QStringLiteral("size=192k"), QStringLiteral("tmpfs"), folder});
    if (!mount.waitForFinished() || mount.exitCode() != 0) {
        std::cout << "skip: no tmpfs: " << mount.readAllStandardError().toStdString() << std::endl;
        return 0;
    }
    const QString path = QDir(folder).filePath(QStringLiteral("DB1.sqlite"));
    SqliteMarkStore store(path);
    qint64 stored = 0;
    try {
        for (;; ++stored) {
            NewMark big = mark(QStringLiteral("town.jpg"));
            big.item = QString(4000, QLatin1Char('x'));
            store.append(big);
        }
    } catch (const DbError& error) {
        const auto marks = SqliteMarkStore(path).marksOfMap(QStringLiteral("town.jpg"));
        std::cout << "stored " << stored << " read " << marks.size() << std::endl;
        std::cout << "error " << error.text().toStdString() << std::endl;
    }
    return 0;
}

}  // namespace

class TestSqliteMarkStore : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void writingCreatesFolderFileAndSchema();
    void readingChangesNothingOnDisk_data();
    void readingChangesNothingOnDisk();
    void refusedFilesAreLeftAsTheyWere_data();
    void refusedFilesAreLeftAsTheyWere();
    void writingBringsAnOlderFileUpToDate();
    void theSchemaIsCheckedOncePerRun();
    void readersAndWritersDoNotWaitForEachOther();
    void aFileReadBeforeItHadTablesIsReadWithThemLater();
    void aFullDiskIsReportedAsSuch();
    void aReadThatFailsPartWayIsAnError();
    void aFileForTheFolderIsNamedAsSuch();
    void aLargeAppendLeavesTheSchemaAsItWas();
};

void TestSqliteMarkStore::writingCreatesFolderFileAndSchema() {
    TempDataFolder temp;
    const platform::DataFolder folder(temp.filePath(QStringLiteral("not/yet")));
    const QString path = mapdb::databasePath(folder);
    QCOMPARE(path, temp.filePath(QStringLiteral("not/yet/DB1.sqlite")));
    auto store = mapdb::openLocalStore(folder);
    QVERIFY(store->marksOfMap(QStringLiteral("town.jpg")).empty());
    QVERIFY(!QFileInfo::exists(temp.filePath(QStringLiteral("not"))));  // reading made nothing

    store->append(mark(QStringLiteral("town.jpg")));
    QCOMPARE(columns(path, QStringLiteral("tbl_master")),
             QStringList({"id INTEGER 1", "Item TEXT 0", "Quantity TEXT 0", "Map Name TEXT 0",
                          "shape TEXT 0"}));
    QCOMPARE(columns(path, QStringLiteral("Cord")),
             QStringList({"id INTEGER 1", "X Coordinates REAL 0", "Y Coordinates REAL 0",
                          "Map Name TEXT 0"}));
    QCOMPARE(columns(path, QStringLiteral("third")),
             QStringList({"id INTEGER 1", "x2 REAL 0", "y2 REAL 0", "Map Name TEXT 0"}));
    QCOMPARE(dbRows(path, QStringLiteral("SELECT ii.name FROM pragma_index_list('Cord') AS il, "
                                         "pragma_index_info(il.name) AS ii ORDER BY ii.seqno")),
             (QList<QVariantList>{{QStringLiteral("Map Name")}, {QStringLiteral("id")}}));
    QCOMPARE(dbRows(path, QStringLiteral("PRAGMA journal_mode")).value(0).value(0).toString(),
             QStringLiteral("wal"));
    QCOMPARE(userVersion(path), SqliteMarkStore::kSchemaVersion);
    // The map's marks are found through the index, in key order, without sorting.
    const auto plan =
        dbRows(path, QStringLiteral("EXPLAIN QUERY PLAN ") + mapdb::statements::kMarksOfMap,
               {QStringLiteral("town.jpg")});
    QStringList steps;
    for (const QVariantList& row : plan) {
        steps << row.value(3).toString();
    }
    const QString all = steps.join(QLatin1String(" | "));
    QVERIFY2(all.contains(QStringLiteral("USING INDEX Cord_MapName_id")), qPrintable(all));
    QVERIFY2(!all.contains(QStringLiteral("SCAN")) && !all.contains(QStringLiteral("TEMP B-TREE")),
             qPrintable(all));
}

void TestSqliteMarkStore::readingChangesNothingOnDisk_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("marks");
    QTest::newRow("no file") << QStringLiteral("none") << 0;
    QTest::newRow("empty file") << QStringLiteral("empty") << 0;
    QTest::newRow("database") << QStringLiteral("writable") << 2;
    QTest::newRow("read-only file") << QStringLiteral("read-only file") << 2;
    QTest::newRow("read-only folder") << QStringLiteral("read-only folder") << 2;
}

// Reading the marks of a map, and walking all marks, works on a file nothing can write, and
// leaves the file and its folder exactly as they were: no table, log or shared-memory file.
void TestSqliteMarkStore::readingChangesNothingOnDisk() {
    QFETCH(QString, kind);
    QFETCH(int, marks);
    TempDataFolder temp;
    const QString folder = temp.filePath(QStringLiteral("data"));
    QVERIFY(QDir().mkpath(folder));
    const QString path = QDir(folder).filePath(QStringLiteral("DB1.sqlite"));
    if (kind == QLatin1String("empty")) {
        writeFile(path, {});
    } else if (kind != QLatin1String("none")) {
        SqliteMarkStore writer(path);
        writer.append(mark(QStringLiteral("town.jpg"), 1));
        writer.append(mark(QStringLiteral("town.jpg"), 2));
    }
    std::optional<ReadOnly> readOnly;
    if (kind.startsWith(QLatin1String("read-only"))) {
        readOnly.emplace(kind == QLatin1String("read-only file") ? path : folder);
        if (!readOnly->effective()) {
            QSKIP("Writing cannot be refused here.");
        }
    }
    const FileState before = FileState::of(path);

    auto store = std::make_unique<SqliteMarkStore>(path);
    const auto found = store->marksOfMap(QStringLiteral("town.jpg"));
    QCOMPARE(int(found.size()), marks);
    auto cursor = store->openCursor();
    QCOMPARE(cursor->count(), marks);
    if (marks > 0) {
        QCOMPARE(float(cursor->current()->x.toDouble()), 1.0f);
    }
    QCOMPARE(SqliteMarkStore(path).marksOfMap(QStringLiteral("town.jpg")).size(),
             std::size_t(marks));
    cursor.reset();
    // The file itself is untouched; a file that can be written keeps its log beside it while
    // the program has it open, and not after.
    QCOMPARE(FileState::of(path).bytes, before.bytes);
    if (!readOnly) {
        store.reset();
    }
    QCOMPARE(FileState::of(path), before);

    if (readOnly) {
        // Writing says why it cannot, names the file and changes nothing either.
        try {
            store->append(mark(QStringLiteral("town.jpg")));
            QFAIL("a mark was stored in a read-only database");
        } catch (const DbError& error) {
            QVERIFY2(error.text().contains(QDir::toNativeSeparators(path)),
                     qPrintable(error.text()));
            QVERIFY2(error.text().contains(QStringLiteral("read-only")), qPrintable(error.text()));
        }
        auto writingCursor = store->openCursor();
        QVERIFY_THROWS_EXCEPTION(DbError, writingCursor->removeCurrent());
        writingCursor.reset();
        QCOMPARE(FileState::of(path), before);
    }
}

void TestSqliteMarkStore::refusedFilesAreLeftAsTheyWere_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("text file") << QStringLiteral("text") << QStringLiteral("not a database");
    QTest::newRow("random bytes") << QStringLiteral("random") << QStringLiteral("not a database");
    QTest::newRow("folder in the file's place")
        << QStringLiteral("folder") << QStringLiteral("not a file");
    QTest::newRow("newer version") << QStringLiteral("newer") << QStringLiteral("newer version");
    QTest::newRow("tbl_master without shape")
        << QStringLiteral("no shape") << QStringLiteral("tbl_master has no field \"shape\"");
    QTest::newRow("Cord without its map name")
        << QStringLiteral("no map name") << QStringLiteral("Cord has no field \"Map Name\"");
}

// A file that the program cannot use is refused for reading and for writing with its name and
// the reason, and left byte for byte as it was, with nothing made beside it.
void TestSqliteMarkStore::refusedFilesAreLeftAsTheyWere() {
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    TempDataFolder temp;
    const QString path = temp.filePath(QStringLiteral("DB1.sqlite"));
    if (kind == QLatin1String("text")) {
        writeFile(path, "Tessmar map notes\nhotel 300m2\n");
    } else if (kind == QLatin1String("random")) {
        writeFile(path, randomBytes(3000));
    } else if (kind == QLatin1String("folder")) {
        QVERIFY(QDir(temp.path()).mkdir(QStringLiteral("DB1.sqlite")));
    } else {
        makeVersion1(path);
        if (kind == QLatin1String("newer")) {
            dbRows(path, QStringLiteral("PRAGMA user_version = %1")
                             .arg(SqliteMarkStore::kSchemaVersion + 1));
        } else if (kind == QLatin1String("no shape")) {
            dbRows(path, QStringLiteral("ALTER TABLE tbl_master DROP COLUMN shape"));
        } else {
            dbRows(path, QStringLiteral("DROP INDEX Cord_MapName_id"));
            dbRows(path, QStringLiteral("ALTER TABLE Cord DROP COLUMN \"Map Name\""));
        }
    }
    const FileState before = FileState::of(path);

    SqliteMarkStore store(path);
    const std::function<void()> uses[] = {
        [&] { store.marksOfMap(QStringLiteral("town.jpg")); },
        [&] { store.openCursor(); },
        [&] { store.append(mark(QStringLiteral("town.jpg"))); },
    };
    for (const auto& use : uses) {
        try {
            use();
            QFAIL("an unusable file was used");
        } catch (const DbError& error) {
            QVERIFY2(error.text().contains(QDir::toNativeSeparators(path)),
                     qPrintable(error.text()));
            QVERIFY2(error.text().contains(reason), qPrintable(error.text()));
        }
    }
    QCOMPARE(FileState::of(path), before);
}

// An older file gets the key counter when it is first written, starting above every key any
// of its tables holds; a table that went missing comes back; the rows stay.
void TestSqliteMarkStore::writingBringsAnOlderFileUpToDate() {
    TempDataFolder temp;
    const QString path = temp.filePath(QStringLiteral("DB1.sqlite"));
    makeVersion1(path);
    dbRows(path, QStringLiteral("DROP TABLE third"));
    SqliteMarkStore store(path);
    QVERIFY_THROWS_EXCEPTION(DbError, store.marksOfMap(QStringLiteral("town.jpg")));
    QCOMPARE(userVersion(path), 1);  // reading did not touch it

    const auto stored = store.append(mark(QStringLiteral("town.jpg"), 7));
    QCOMPARE(stored.key, qint64(10));
    QCOMPARE(userVersion(path), SqliteMarkStore::kSchemaVersion);
    QCOMPARE(tableLengths(path), (QList<int>{3, 4, 1}));
    QCOMPARE(columns(path, QStringLiteral("third")).size(), 4);
    QCOMPARE(SqliteMarkStore(path).append(mark(QStringLiteral("town.jpg"), 8)).key, qint64(11));
    // The change log starts with the first mark written after the migration.
    const auto changes = SqliteMarkStore(path).changesSince(0, 10);
    QCOMPARE(changes.size(), std::size_t(2));
    QCOMPARE(changes[0].key, qint64(10));
}

// The file is checked and brought up to date once per run: later marks go straight to their
// rows. (A version changed behind the program's back is found by the next run.)
void TestSqliteMarkStore::theSchemaIsCheckedOncePerRun() {
    TempDataFolder temp;
    const QString path = temp.filePath(QStringLiteral("DB1.sqlite"));
    SqliteMarkStore store(path);
    store.append(mark(QStringLiteral("town.jpg"), 1));
    dbRows(path,
           QStringLiteral("PRAGMA user_version = %1").arg(SqliteMarkStore::kSchemaVersion + 1));
    store.append(mark(QStringLiteral("town.jpg"), 2));
    QCOMPARE(store.marksOfMap(QStringLiteral("town.jpg")).size(), std::size_t(2));
    QVERIFY_THROWS_EXCEPTION(DbError, SqliteMarkStore(path).marksOfMap(QStringLiteral("town.jpg")));
    // A file that went away is made again.
    QVERIFY(QFile::remove(path));
    QFile::remove(path + QStringLiteral("-wal"));
    QFile::remove(path + QStringLiteral("-shm"));
    QVERIFY(store.marksOfMap(QStringLiteral("town.jpg")).empty());
    store.append(mark(QStringLiteral("town.jpg"), 3));
    QCOMPARE(tableLengths(path), (QList<int>{1, 1, 1}));
    QCOMPARE(userVersion(path), SqliteMarkStore::kSchemaVersion);
}

// A reader that met the file while it was still empty (just made by another connection, its
// tables not yet written) finds the marks stored since, through the connection it keeps.
void TestSqliteMarkStore::aFileReadBeforeItHadTablesIsReadWithThemLater() {
    TempDataFolder temp;
    const QString path = temp.filePath(QStringLiteral("DB1.sqlite"));
    QFile empty(path);
    QVERIFY(empty.open(QIODevice::WriteOnly));
    empty.close();
    SqliteMarkStore reader(path);
    std::unique_ptr<mapdb::MarkTable> table = reader.openTable();
    QCOMPARE(table->count({}), qint64(0));
    QVERIFY(reader.marksOfMap(QStringLiteral("town.jpg")).empty());

    const qint64 key = SqliteMarkStore(path).append(mark(QStringLiteral("town.jpg"), 1)).key;
    QCOMPARE(table->count({}), qint64(1));
    QCOMPARE(reader.marksOfMap(QStringLiteral("town.jpg")).size(), std::size_t(1));
    QVERIFY(reader.markWithKey(key));
}

// Another program in the middle of writing keeps nobody from reading, and a writer waits for
// its short write rather than failing. (Stores that do not wait at all would fail at once.)
void TestSqliteMarkStore::readersAndWritersDoNotWaitForEachOther() {
    TempDataFolder temp;
    const QString path = temp.filePath(QStringLiteral("DB1.sqlite"));
    SqliteMarkStore(path).append(mark(QStringLiteral("town.jpg"), 1));
    auto other = openSqliteFile(path);
    other->begin(QStringLiteral("BEGIN IMMEDIATE"), QStringLiteral("cannot be written"));
    other->exec(QStringLiteral("INSERT INTO Cord (\"Map Name\") VALUES ('pending')"));

    SqliteMarkStore impatient(path, 0);
    QCOMPARE(impatient.marksOfMap(QStringLiteral("town.jpg")).size(), std::size_t(1));
    QCOMPARE(impatient.openCursor()->count(), 1);
    try {
        impatient.append(mark(QStringLiteral("town.jpg"), 2));
        QFAIL("a write went through another program's write lock");
    } catch (const DbError& error) {
        QVERIFY2(error.text().contains(QStringLiteral("another program kept it locked")),
                 qPrintable(error.text()));
    }
    other->rollback();
    impatient.append(mark(QStringLiteral("town.jpg"), 3));
    QCOMPARE(tableLengths(path), (QList<int>{2, 2, 2}));
}

void TestSqliteMarkStore::aFullDiskIsReportedAsSuch() {
    if (QStandardPaths::findExecutable(QStringLiteral("unshare")).isEmpty()) {
        QSKIP("No unshare to make a small file system with.");
    }
    TempDataFolder temp;
    QProcess child;
    child.start(QStringLiteral("unshare"),
                {QStringLiteral("-rm"), QCoreApplication::applicationFilePath(),
                 QLatin1String(kFullDiskChild), temp.path()});
    QVERIFY(child.waitForFinished(120000));
    const QString said = QString::fromLocal8Bit(child.readAllStandardOutput());
    if (child.exitCode() != 0 || said.startsWith(QLatin1String("skip"))) {
        QSKIP(qPrintable(QStringLiteral("No small file system here: ") + said +
                         QString::fromLocal8Bit(child.readAllStandardError())));
    }
    QVERIFY2(said.contains(QStringLiteral("the disk is full")), qPrintable(said));
    QVERIFY2(said.contains(temp.filePath(QStringLiteral("DB1.sqlite"))), qPrintable(said));
    // Every mark that was reported stored can be read back.
    const QStringList words = said.split(QRegularExpression(QStringLiteral("\\s+")));
    QVERIFY2(words.size() > 3 && words[1] == words[3] && words[1].toInt() > 0, qPrintable(said));
}

// A file damaged behind its first marks: each reading throws, naming the file and the engine's
// reason, rather than ending early as if all were read.
void TestSqliteMarkStore::aReadThatFailsPartWayIsAnError() {
    TempDataFolder temp;
    const QString path = temp.filePath(QStringLiteral("DB1.sqlite"));
    constexpr int kMarks = 3000;
    makeDamagedDatabase(path, QStringLiteral("town.png"), kMarks);
    const auto saysWhy = [&](const DbError& error) {
        QVERIFY2(error.text().contains(path), qPrintable(error.text()));
        QVERIFY2(error.text().contains(QStringLiteral("it is damaged (database disk image is "
                                                      "malformed)")),
                 qPrintable(error.text()));
    };
    SqliteMarkStore store(path);
    int visited = 0;
    try {
        store.visitMarksOfMap(QStringLiteral("town.png"), [&](const mapdb::StoredMark& mark) {
            ++visited;
            return mark.key == visited;
        });
        QFAIL(qPrintable(
            QStringLiteral("%1 of %2 marks read with no error").arg(visited).arg(kMarks)));
    } catch (const DbError& error) {
        saysWhy(error);
    }
    QVERIFY2(visited > 0 && visited < kMarks, qPrintable(QString::number(visited)));
    // The editor's cursor reads every key when it opens; the Marks window's table reads pages
    // and sums.
    try {
        auto cursor = store.openCursor();
        QFAIL(qPrintable(QStringLiteral("a cursor over %1 marks").arg(cursor->count())));
    } catch (const DbError& error) {
        saysWhy(error);
    }
    auto table = store.openTable();
    const std::pair<const char*, std::function<std::size_t()>> reads[] = {
        {"a page", [&] { return table->rows({}, {}, 0, kMarks).size(); }},
        {"the sums", [&] { return table->itemAreas({}).size(); }},
    };
    for (const auto& [what, read] : reads) {
        try {
            const std::size_t got = read();
            QFAIL(
                qPrintable(QStringLiteral("%1 of %2 rows read with no error").arg(got).arg(what)));
        } catch (const DbError& error) {
            saysWhy(error);
        }
    }
}

// A data folder that is a file: reading, the cursor and writing all say so, rather than finding
// no marks.
void TestSqliteMarkStore::aFileForTheFolderIsNamedAsSuch() {
    TempDataFolder temp;
    const QString folder = temp.filePath(QStringLiteral("afile"));
    writeFile(folder, "text\n");
    SqliteMarkStore store(QDir(folder).filePath(QStringLiteral("DB1.sqlite")));
    const QString said =
        QStringLiteral("The data folder \"%1\" cannot be used: it is a file, not a folder.")
            .arg(folder);
    const std::function<void()> uses[] = {
        [&] { store.marksOfMap(QStringLiteral("town.png")); },
        [&] { store.openCursor(); },
        [&] { store.append(mark(QStringLiteral("town.png"))); },
    };
    for (const auto& use : uses) {
        try {
            use();
            QFAIL("a file taken for the data folder");
        } catch (const DbError& error) {
            QCOMPARE(error.text(), said);
        }
    }
}

// A large bulk append drops the indexes for sorting by item and by area and fills the text index
// with settings of its own: after it, stored or failed part way, the file's schema and the text
// index's settings are as they were, every index holds every row, and the change log has one
// entry for each mark, in key order.
void TestSqliteMarkStore::aLargeAppendLeavesTheSchemaAsItWas() {
    TempDataFolder temp;
    const QString path = temp.filePath(QStringLiteral("DB1.sqlite"));
    SqliteMarkStore store(path);
    const mapdb::StoredMark first = store.append(mark(QStringLiteral("town.jpg")));
    const qint64 logged = store.lastChange();
    const auto schema = [&] {
        return dbRows(path, QStringLiteral("SELECT \"type\", \"name\", \"tbl_name\", \"sql\" FROM "
                                           "\"sqlite_master\" ORDER BY \"type\", \"name\""));
    };
    const auto settings = [&] {
        return dbRows(path, QStringLiteral("SELECT \"k\", \"v\" FROM \"mark_text_config\" "
                                           "ORDER BY \"k\""));
    };
    const auto count = [&](const QString& sql, const QVariantList& values = {}) {
        return dbRows(path, sql, values).value(0).value(0).toLongLong();
    };
    const QList<QVariantList> schemaBefore = schema();
    const QList<QVariantList> settingsBefore = settings();
    QVERIFY(schemaBefore.size() > 10);
    constexpr int kCount = 6000;  // against one mark stored: enough to drop the sort indexes
    const auto source = [](int failAt) {
        return [failAt, i = 0](NewMark& next) mutable {
            if (i == failAt) {
                throw std::runtime_error("the source gave up");
            }
            if (i == kCount) {
                return false;
            }
            next = mark(QStringLiteral("plan.png"), float(i));
            next.item = QStringLiteral("item %1").arg((i * 7919) % kCount);
            next.quantity = QStringLiteral("%1m2").arg(i % 97);
            next.token = i == 4321 ? QStringLiteral("its own token") : QString();
            ++i;
            return true;
        };
    };
    const auto checkFile = [&](qint64 marks) {
        QCOMPARE(schema(), schemaBefore);
        QCOMPARE(settings(), settingsBefore);
        QCOMPARE(dbRows(path, QStringLiteral("PRAGMA integrity_check")),
                 (QList<QVariantList>{{QStringLiteral("ok")}}));
        for (const char* index : {"tbl_master_Item", "tbl_master_Quantity"}) {
            QCOMPARE(count(QStringLiteral("SELECT count(*) FROM \"tbl_master\" INDEXED BY \"%1\" "
                                          "WHERE \"Item\" >= '' AND \"Quantity\" >= ''")
                               .arg(QLatin1String(index))),
                     marks);
        }
        QCOMPARE(count(QStringLiteral("SELECT count(*) FROM \"mark_text\" WHERE \"mark_text\" "
                                      "MATCH '\"item \"'")),
                 marks - 1);  // all but the first, a hotel
    };

    QVERIFY_THROWS_EXCEPTION(std::runtime_error, store.appendMarks(source(5000), {}));
    checkFile(1);
    QCOMPARE(store.lastChange(), logged);
    // The database refusing a row in the middle of a batch, long after the sort indexes went:
    // the rows of that batch's statements stored before it go with all the others.
    dbRows(path, QStringLiteral("CREATE TRIGGER \"refuse\" BEFORE INSERT ON \"third\" WHEN "
                                "new.\"id\" = %1 BEGIN SELECT RAISE(FAIL, 'refused'); END")
                     .arg(first.key + 4500));
    QVERIFY_THROWS_EXCEPTION(DbError, store.appendMarks(source(-1), {}));
    dbRows(path, QStringLiteral("DROP TRIGGER \"refuse\""));
    QCOMPARE(tableLengths(path), QList<int>({1, 1, 1}));
    checkFile(1);
    QCOMPARE(store.lastChange(), logged);

    QCOMPARE(store.appendMarks(source(-1), {}), qint64(kCount));
    checkFile(kCount + 1);
    QCOMPARE(count(QStringLiteral("SELECT count(*) FROM \"mark_text\" WHERE \"mark_text\" MATCH "
                                  "'\"item 5999\"'")),
             1);
    const std::vector<mapdb::Change> changes = store.changesSince(logged, 2 * kCount);
    QCOMPARE(changes.size(), std::size_t(kCount));
    for (int i = 0; i < kCount; ++i) {
        QCOMPARE(changes[std::size_t(i)].key, first.key + 1 + i);
        QVERIFY(changes[std::size_t(i)].kind == mapdb::ChangeKind::Append);
        QCOMPARE(changes[std::size_t(i)].token == QLatin1String("its own token"), i == 4321);
    }
    // A mark appended after it goes into the text index through its trigger again.
    NewMark after = mark(QStringLiteral("plan.png"));
    after.item = QStringLiteral("after the bulk");
    store.append(after);
    QCOMPARE(count(QStringLiteral("SELECT count(*) FROM \"mark_text\" WHERE \"mark_text\" MATCH "
                                  "'\"after the bulk\"'")),
             1);
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], kFullDiskChild) == 0) {
        return runFullDiskChild(QString::fromLocal8Bit(argv[2]));
    }
    TestSqliteMarkStore test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_sqlitemarkstore.moc"

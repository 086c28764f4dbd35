/*
 * Checks how the old connection strings lead to one SQLite file in the data folder, and what
 * opening that file does when it is absent, empty, incomplete, newer or unusable. Each test that
 * touches the disk works in a temporary folder of its own and inspects the result over separate
 * connections. For files that must be refused, a snapshot taken before the attempts is compared
 * with one taken after, and a guard object takes write access away for as long as the attempts
 * last. The last test writes through one connection and reads through another to show that both
 * strings reach the same data.
 */
#include "mapdb/MapDatabase.h"
#include "mapdb/Marks.h"
#include "platform/RecordSet.h"

#include "support/DbRows.h"
#include "support/TempDataFolder.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTest>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <memory>
#include <optional>

using platform::DbError;

namespace {

// Makes a file or folder unwritable for the life of the object: write permission taken away
// and, for the superuser (whom permissions do not stop), the immutable attribute set.
class ReadOnly {
  public:
    explicit ReadOnly(QString path) : path_(std::move(path)) {
        // Remembered before anything is changed, so that the destructor can put back exactly these
        // permissions.
        permissions_ = QFile::permissions(path_);
        QFile::setPermissions(path_, permissions_ & ~(QFile::WriteOwner | QFile::WriteUser |
                                                      QFile::WriteGroup | QFile::WriteOther));
        if (geteuid() == 0) {
            // Stays false if the file system has no such attribute; the destructor then leaves the
            // attribute alone, and effective() tells the test that writing is still possible.
            immutable_ = setImmutable(true);
        }
    }
    ~ReadOnly() {
        // The attribute has to go first: while a file is immutable, even the superuser cannot
        // change its permissions.
        if (immutable_) {
            setImmutable(false);
        }
        QFile::setPermissions(path_, permissions_);
    }
    // A copy would give write access back when the first of the two is destroyed, while the other
    // still stands for a locked file.
    ReadOnly(const ReadOnly&) = delete;
    ReadOnly& operator=(const ReadOnly&) = delete;

    // Whether writing really is refused here (it may not be, e.g. as root on a file system
    // without attributes).
    bool effective() const {
        // Tries it out instead of reading permission bits, which say nothing about the superuser.
        // For a folder the trial is to create a file in it, removed again at once if that worked.
        if (QFileInfo(path_).isDir()) {
            QFile probe(QDir(path_).filePath(QStringLiteral("probe")));
            if (probe.open(QIODevice::WriteOnly)) {
                probe.close();
                probe.remove();
                return false;
            }
            return true;
        }
        QFile file(path_);
        // Append keeps the content: WriteOnly alone would empty the very file under test if
        // opening succeeded.
        return !file.open(QIODevice::WriteOnly | QIODevice::Append);
    }

  private:
    bool setImmutable(bool on) const {
        // Reading access is enough to get and set the attributes, so this works although write
        // permission is already gone.
        const int fd = ::open(QFile::encodeName(path_).constData(), O_RDONLY | O_NONBLOCK);
        if (fd < 0) {
            return false;
        }
        int flags = 0;
        // The present flags are read first and only the immutable bit is changed, so other
        // attributes of the file are kept.
        bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (done) {
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
        return done;
    }

    QString path_;
    QFile::Permissions permissions_;
    // True only if this object set the attribute itself.
    bool immutable_ = false;
};

// What a file and its folder look like, to show that nothing was written.
struct Snapshot {
    QByteArray bytes;
    QDateTime modified;
    QStringList folder;

    static Snapshot of(const QString& path) {
        QFile file(path);
        Snapshot s;
        // If the path cannot be read as a file, for example because it is a folder, the bytes stay
        // empty and the other two fields carry the comparison.
        if (file.open(QIODevice::ReadOnly)) {
            s.bytes = file.readAll();
        }
        s.modified = QFileInfo(path).lastModified();
        // The names of everything beside the file, hidden entries included, so that a journal or
        // log left behind shows up as a difference.
        s.folder = QDir(QFileInfo(path).path())
                       .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        return s;
    }
};

QByteArray randomBytes(int count) {
    QByteArray bytes(count, '\0');
    // A fixed seed, so that each run sees the same bytes and a failure can be repeated.
    QRandomGenerator generator(20261222);
    for (char& byte : bytes) {
        // The bound is exclusive: values run from 0 to 255.
        byte = char(generator.bounded(256));
    }
    return bytes;
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    // A failed check returns from this helper only. The test is marked as failed, but the caller
    // goes on.
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// A database of the program holding one mark, closed again.
void makeDatabaseWithOneMark(const platform::DataFolder& folder) {
    // The three calls make one mark together, with one row in each of the tables tbl_master, Cord
    // and third. The writer ends with the function, so later steps find no connection of its own
    // still open.
    mapdb::MarkWriter writer(folder);
    writer.storeWhat(QStringLiteral("300m2"), QStringLiteral("hotel"), QStringLiteral("town.jpg"),
                     QStringLiteral("Square"));
    writer.storeStart(100, 200, QStringLiteral("town.jpg"));
    writer.storeEnd(160, 240, QStringLiteral("town.jpg"));
}

QStringList columns(const QString& path, const QString& table) {
    platform::Connection connection;
    connection.openFile(path);
    // Gives one text per column, such as "id INTEGER 1", where the last number is the column's
    // place in the primary key and 0 means it is not part of it. The table's name is a bound
    // value, so it needs no quoting. An unknown table gives an empty list.
    QSqlQuery query = connection.exec(
        QStringLiteral("SELECT name || ' ' || type || ' ' || pk FROM pragma_table_info(?)"),
        {table});
    QStringList result;
    while (query.next()) {
        result << query.value(0).toString();
    }
    return result;
}

}  // namespace

// The private slots are run by Qt Test, those ending in _data once before the test they feed.
class TestMapDatabase : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void connectionStrings();
    void dataSourceOfAConnectionString_data();
    void dataSourceOfAConnectionString();
    void legacyDataSourceMapsToTheDataFolder_data();
    void legacyDataSourceMapsToTheDataFolder();
    void openingCreatesFolderFileAndSchema();
    void openingRecreatesAMissingTableAndKeepsRows();
    void emptyFileBecomesADatabase();
    void newerSchemaIsRefusedAndLeftAlone();
    void unusableFileIsReportedAndLeftUnchanged_data();
    void unusableFileIsReportedAndLeftUnchanged();
    void bothConnectionStringsReachOneFile();
};

// The two texts differ only in the blank after "Data Source=". The doubled backslashes are C++
// escapes for single ones.
void TestMapDatabase::connectionStrings() {
    QCOMPARE(mapdb::connectionString(),
             QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=C:\\vb6\\DB1.mdb"));
    QCOMPARE(mapdb::connectionStringSpaced(),
             QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source= C:\\vb6\\DB1.mdb"));
}

// The value runs from the equals sign to the next semicolon or the end, without the blanks before
// it. The key is found in any letter case and at any position, but must match as a whole:
// "Extended Data Source" does not count, and the result is then empty.
void TestMapDatabase::dataSourceOfAConnectionString_data() {
    QTest::addColumn<QString>("connection");
    QTest::addColumn<QString>("source");
    QTest::newRow("no blank") << mapdb::connectionString() << QStringLiteral("C:\\vb6\\DB1.mdb");
    QTest::newRow("blank after =")
        << mapdb::connectionStringSpaced() << QStringLiteral("C:\\vb6\\DB1.mdb");
    QTest::newRow("several blanks, key in other case, more keys")
        << QStringLiteral(
               "provider=x; DATA SOURCE =   C:\\vb6\\DB1.mdb;Persist Security Info=False")
        << QStringLiteral("C:\\vb6\\DB1.mdb");
    QTest::newRow("none") << QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;") << QString();
    QTest::newRow("a key that only contains it")
        << QStringLiteral("Extended Data Source=x") << QString();
}

void TestMapDatabase::dataSourceOfAConnectionString() {
    QFETCH(QString, connection);
    QFETCH(QString, source);
    QCOMPARE(platform::dataSourceOf(connection), source);
}

// Letter case and the kind of slash do not matter, but the whole path has to match; neither the
// file name alone nor a path that merely begins the same is accepted.
void TestMapDatabase::legacyDataSourceMapsToTheDataFolder_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<bool>("known");
    QTest::newRow("as written") << QStringLiteral("C:\\vb6\\DB1.mdb") << true;
    QTest::newRow("other letter case") << QStringLiteral("c:\\VB6\\db1.MDB") << true;
    QTest::newRow("forward slashes") << QStringLiteral("C:/vb6/DB1.mdb") << true;
    QTest::newRow("other file") << QStringLiteral("C:\\vb6\\DB2.mdb") << false;
    QTest::newRow("other drive") << QStringLiteral("D:\\vb6\\DB1.mdb") << false;
    QTest::newRow("sub folder") << QStringLiteral("C:\\vb6\\old\\DB1.mdb") << false;
    QTest::newRow("no folder") << QStringLiteral("DB1.mdb") << false;
    QTest::newRow("longer name") << QStringLiteral("C:\\vb6\\DB1.mdb.bak") << false;
    QTest::newRow("empty") << QString() << false;
}

void TestMapDatabase::legacyDataSourceMapsToTheDataFolder() {
    QFETCH(QString, source);
    QFETCH(bool, known);
    // Nothing needs to exist at this path, since resolving only works out a name and opens no
    // file.
    const platform::DataFolder folder(QStringLiteral("/some/data"));
    const auto resolve = mapdb::dataSourceIn(folder);
    if (known) {
        QCOMPARE(resolve(source), QStringLiteral("/some/data/DB1.sqlite"));
        QCOMPARE(mapdb::databasePath(folder), QStringLiteral("/some/data/DB1.sqlite"));
    } else {
        // An unknown source is an error, so a mistyped path cannot quietly lead to the program's
        // database.
        QVERIFY_THROWS_EXCEPTION(DbError, resolve(source));
    }
}

void TestMapDatabase::openingCreatesFolderFileAndSchema() {
    TempDataFolder temp;
    // Two levels that do not exist yet, so opening has to create the parent folder as well.
    const platform::DataFolder folder(temp.filePath(QStringLiteral("not/yet")));
    const QString path = mapdb::databasePath(folder);
    {
        // Held in a block so that this connection is closed before the file is examined through
        // others.
        auto connection = mapdb::openDatabase(mapdb::connectionString(), folder);
        QCOMPARE(connection->filePath(), path);
        QSqlQuery mode = connection->exec(QStringLiteral("PRAGMA journal_mode"));
        QVERIFY(mode.next());
        QCOMPARE(mode.value(0).toString(), QStringLiteral("wal"));
    }
    QVERIFY(QFileInfo::exists(path));
    QCOMPARE(columns(path, QStringLiteral("tbl_master")),
             QStringList({"id INTEGER 1", "Item TEXT 0", "Quantity TEXT 0", "Map Name TEXT 0",
                          "shape TEXT 0"}));
    QCOMPARE(columns(path, QStringLiteral("Cord")),
             QStringList({"id INTEGER 1", "X Coordinates REAL 0", "Y Coordinates REAL 0",
                          "Map Name TEXT 0"}));
    QCOMPARE(columns(path, QStringLiteral("third")),
             QStringList({"id INTEGER 1", "x2 REAL 0", "y2 REAL 0", "Map Name TEXT 0"}));
    // One row per column of each index on Cord, in index order. Exactly the rows "Map Name" and
    // "id" mean a single index over both, in that order; a second index would add rows. The
    // integer primary key is the row number itself and has no index of its own.
    const auto indexed =
        dbRows(path, QStringLiteral("SELECT ii.name FROM pragma_index_list('Cord') AS il, "
                                    "pragma_index_info(il.name) AS ii ORDER BY ii.seqno"));
    QCOMPARE(indexed, (QList<QVariantList>{{QStringLiteral("Map Name")}, {QStringLiteral("id")}}));
    QCOMPARE(dbRows(path, QStringLiteral("PRAGMA user_version")).value(0).value(0).toInt(),
             mapdb::kSchemaVersion);
}

void TestMapDatabase::openingRecreatesAMissingTableAndKeepsRows() {
    TempDataFolder temp;
    makeDatabaseWithOneMark(temp.folder());
    const QString path = mapdb::databasePath(temp.folder());
    // Table and index are dropped behind the program's back to imitate an incomplete database. The
    // index is dropped by name, so renaming it in the schema means changing this line too.
    dbRows(path, QStringLiteral("DROP TABLE third"));
    dbRows(path, QStringLiteral("DROP INDEX Cord_MapName_id"));

    auto connection = mapdb::openDatabase(mapdb::connectionStringSpaced(), temp.folder());
    // The rows of the two remaining tables are still there, and the recreated table is empty: its
    // old row went with the DROP.
    QCOMPARE(tableLengths(path), QList<int>({1, 1, 0}));
    QCOMPARE(columns(path, QStringLiteral("third")).size(), 4);
    QCOMPARE(dbRows(path, QStringLiteral("SELECT count(*) FROM pragma_index_list('Cord')"))
                 .value(0)
                 .value(0)
                 .toInt(),
             1);
}

void TestMapDatabase::emptyFileBecomesADatabase() {
    TempDataFolder temp;
    const QString path = mapdb::databasePath(temp.folder());
    // A file of zero bytes counts as a new database to SQLite, unlike a file with foreign content,
    // which is refused further down.
    writeFile(path, {});
    auto connection = mapdb::openDatabase(mapdb::connectionString(), temp.folder());
    QCOMPARE(tableLengths(path), QList<int>({0, 0, 0}));
}

void TestMapDatabase::newerSchemaIsRefusedAndLeftAlone() {
    TempDataFolder temp;
    makeDatabaseWithOneMark(temp.folder());
    const QString path = mapdb::databasePath(temp.folder());
    // Has to be above mapdb::kSchemaVersion: once that reaches 2, this number must rise as well,
    // or the file is no longer a newer one.
    dbRows(path, QStringLiteral("PRAGMA user_version = 2"));
    // Taken after the version was changed, so that only what opening does can make a difference.
    const Snapshot before = Snapshot::of(path);
    // Written out instead of using the exception macro, because the text matters: it must give the
    // reason and the file's path.
    try {
        mapdb::openDatabase(mapdb::connectionString(), temp.folder());
        QFAIL("a database of a newer version was opened");
    } catch (const DbError& error) {
        QVERIFY2(error.text().contains(QStringLiteral("newer version")), qPrintable(error.text()));
        QVERIFY2(error.text().contains(path), qPrintable(error.text()));
    }
    // The writer must refuse such a file just as opening does, without a row getting in.
    QVERIFY_THROWS_EXCEPTION(DbError, mapdb::MarkWriter(temp.folder())
                                          .storeWhat(QStringLiteral("a"), QStringLiteral("b"),
                                                     QStringLiteral("c"), QStringLiteral("d")));
    const Snapshot after = Snapshot::of(path);
    QCOMPARE(after.bytes, before.bytes);
    QCOMPARE(after.modified, before.modified);
}

// The first column selects how the file is prepared in the test; the second is a piece of SQLite's
// own message, which must reach the user's error text.
void TestMapDatabase::unusableFileIsReportedAndLeftUnchanged_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("databaseText");
    QTest::newRow("text file") << QStringLiteral("text") << QStringLiteral("not a database");
    QTest::newRow("random bytes") << QStringLiteral("random") << QStringLiteral("not a database");
    QTest::newRow("read-only database file")
        << QStringLiteral("read-only file") << QStringLiteral("readonly database");
    QTest::newRow("database in a read-only folder")
        << QStringLiteral("read-only folder") << QStringLiteral("unable to open database file");
    QTest::newRow("folder in the file's place")
        << QStringLiteral("folder") << QStringLiteral("unable to open database file");
}

void TestMapDatabase::unusableFileIsReportedAndLeftUnchanged() {
    QFETCH(QString, kind);
    QFETCH(QString, databaseText);
    TempDataFolder temp;
    const QString path = mapdb::databasePath(temp.folder());
    // Declared after the temporary folder, so it is destroyed first. Even when a check fails and
    // the test returns early, write access is back before the folder's own destructor runs.
    std::optional<ReadOnly> readOnly;
    if (kind == QLatin1String("text")) {
        writeFile(path, "Tessmar map notes\nhotel 300m2\n");
    } else if (kind == QLatin1String("random")) {
        writeFile(path, randomBytes(3000));
    } else if (kind == QLatin1String("folder")) {
        QVERIFY(QDir(temp.path()).mkdir(QStringLiteral("DB1.sqlite")));
    } else {
        // The database is made while the folder can still be written and locked only afterwards,
        // either the file itself or the folder around it.
        makeDatabaseWithOneMark(temp.folder());
        readOnly.emplace(kind == QLatin1String("read-only file") ? path : temp.path());
        // As root on a file system without the attribute nothing would be refused, and the test
        // would fail for no fault of the program; it is skipped instead.
        if (!readOnly->effective()) {
            QSKIP("Writing cannot be refused here.");
        }
    }
    const Snapshot before = Snapshot::of(path);

    for (const QString& connectionString :
         {mapdb::connectionString(), mapdb::connectionStringSpaced()}) {
        try {
            mapdb::openDatabase(connectionString, temp.folder());
            QFAIL("an unusable file was opened");
        } catch (const DbError& error) {
            QVERIFY2(error.text().contains(QDir::toNativeSeparators(path)),
                     qPrintable(error.text()));
            QVERIFY2(error.text().contains(databaseText), qPrintable(error.text()));
        }
    }
    // A press on such a file stores nothing and leaves no mark pending.
    mapdb::MarkWriter writer(temp.folder());
    QVERIFY_THROWS_EXCEPTION(
        DbError, writer.storeWhat(QStringLiteral("300m2"), QStringLiteral("hotel"),
                                  QStringLiteral("town.jpg"), QStringLiteral("Square")));
    QVERIFY(!writer.pending());
    QVERIFY_THROWS_EXCEPTION(DbError, writer.storeStart(1, 2, QStringLiteral("town.jpg")));

    const Snapshot after = Snapshot::of(path);
    QCOMPARE(after.bytes, before.bytes);
    QCOMPARE(after.modified, before.modified);
    if (kind != QLatin1String("read-only file")) {
        // No journal or log was left beside it either. (A read-only file in a writable folder
        // may keep the shared-memory files that reading a WAL database makes.)
        QCOMPARE(after.folder, before.folder);
    }
    // Write access is given back before the rows are counted, and only after the second snapshot,
    // so the lock covers all attempts. The one mark must still have its row in each of the three
    // tables.
    readOnly.reset();
    if (kind.startsWith(QLatin1String("read-only"))) {
        QCOMPARE(tableLengths(path), QList<int>({1, 1, 1}));
    }
}

void TestMapDatabase::bothConnectionStringsReachOneFile() {
    TempDataFolder temp;
    // Both connections stay open together to the end of the test, so each must see what the other
    // has written without being reopened.
    auto plain = mapdb::openDatabase(mapdb::connectionString(), temp.folder());
    auto spaced = mapdb::openDatabase(mapdb::connectionStringSpaced(), temp.folder());
    QCOMPARE(plain->filePath(), spaced->filePath());

    {
        // The new row is written by update(); the block then ends the record set before the other
        // connection reads the table.
        platform::RecordSet cord(*plain, QStringLiteral("Cord"));
        cord.addNew();
        cord.setValue(QStringLiteral("X Coordinates"), 100.5f);
        cord.setValue(QStringLiteral("Y Coordinates"), 200.0f);
        cord.setValue(QStringLiteral("Map Name"), QStringLiteral("town.jpg"));
        cord.update();
    }
    {
        // The other direction: written through the spaced string, read back through the plain one.
        // Columns that are not set, like Quantity here, do not stop the row from being stored.
        platform::RecordSet master(*spaced, QStringLiteral("tbl_master"));
        master.addNew();
        master.setValue(QStringLiteral("Item"), QStringLiteral("hotel"));
        master.update();
    }
    platform::RecordSet cordThroughSpaced(*spaced, QStringLiteral("Cord"));
    QCOMPARE(cordThroughSpaced.recordCount(), 1);
    // SQLite returns a REAL as a double, so it is cut back to float for the comparison. 100.5 is
    // exact in both.
    QCOMPARE(float(cordThroughSpaced.value(QStringLiteral("X Coordinates")).toDouble()), 100.5f);
    QCOMPARE(cordThroughSpaced.value(QStringLiteral("Map Name")).toString(),
             QStringLiteral("town.jpg"));
    platform::RecordSet masterThroughPlain(*plain, QStringLiteral("tbl_master"));
    QCOMPARE(masterThroughPlain.recordCount(), 1);
    QCOMPARE(masterThroughPlain.value(QStringLiteral("Item")).toString(), QStringLiteral("hotel"));
}

// Supplies main() and runs the slots above; the moc file below is needed because the Q_OBJECT
// class is declared in this source file.
QTEST_MAIN(TestMapDatabase)
#include "tst_mapdatabase.moc"

#include "mapdb/SqliteMarkStore.h"

#include "mapdb/MarkTable.h"
#include "mapdb/Statements.h"
#include "mapdb/TableCheck.h"

#include <sqlite3.h>

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSqlDriver>
#include <QStorageInfo>
#include <QThread>
#include <QUrl>
#include <QUrlQuery>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <optional>

namespace mapdb {

using platform::Connection;
using platform::DbError;

namespace {

// SQLite's primary result codes that the user is told about in words of their own.
constexpr int kSqliteBusy = 5;
constexpr int kSqliteLocked = 6;
constexpr int kSqliteReadOnly = 8;
constexpr int kSqliteIoError = 10;
constexpr int kSqliteCorrupt = 11;
constexpr int kSqliteFull = 13;
constexpr int kSqliteCantOpen = 14;
constexpr int kSqliteNotADatabase = 26;

// Below this much free space a disk error is taken to be a full disk: SQLite reports a full
// disk met while growing its shared-memory file as a plain I/O error.
constexpr qint64 kNearlyFullBytes = 256 * 1024;

const QString kReading = QStringLiteral("cannot be read");
const QString kWriting = QStringLiteral("cannot be written");

// The one-row table holding the highest key ever given to a mark, so keys are never used twice
// (an editor in another program may still hold the key of a deleted mark).
constexpr const char* kKeyTable = "mark_key";
constexpr const char* kMapIndex = "Cord_MapName_id";

int primaryCode(const QSqlError& error) {
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok);
    return ok ? (code & 0xff) : -1;
}

platform::ErrorReason reasonsFor(const QString& path, int busyTimeoutMs) {
    return [path, busyTimeoutMs](const QSqlError& error) {
        using platform::Remedy;
        const QString text = platform::errorText(error);
        const auto with = [&](const QString& words, Remedy remedy) {
            return platform::Reason(QStringLiteral("%1 (%2)").arg(words, text), remedy);
        };
        switch (primaryCode(error)) {
            case kSqliteReadOnly:
                return with(QStringLiteral("it is read-only"), Remedy::MakeWritable);
            case kSqliteFull:
                return with(QStringLiteral("the disk is full"), Remedy::FreeSpace);
            case kSqliteIoError: {
                const QStorageInfo disk(QFileInfo(path).absolutePath());
                if (disk.isValid() && disk.bytesAvailable() < kNearlyFullBytes) {
                    return with(QStringLiteral("the disk is full"), Remedy::FreeSpace);
                }
                return with(QStringLiteral("the disk could not be read or written"),
                            Remedy::CheckDisk);
            }
            case kSqliteBusy:
            case kSqliteLocked:
                return with(QStringLiteral("another program kept it locked for %1 s")
                                .arg(double(busyTimeoutMs) / 1000.0),
                            Remedy::WaitForOther);
            case kSqliteCorrupt:
                return with(QStringLiteral("it is damaged"), Remedy::RestoreBackup);
            case kSqliteNotADatabase:
                return with(QStringLiteral("it is not a database"), Remedy::MoveFileAway);
            case kSqliteCantOpen:
                return with(QStringLiteral("it cannot be opened"), Remedy::MakeWritable);
            default:
                return platform::Reason(text);
        }
    };
}

bool writable(const QString& path) {
    return ::access(QFile::encodeName(path).constData(), W_OK) == 0;
}

QString fileLabel(const QString& path) {
    return QStringLiteral("file \"%1\"").arg(QDir::toNativeSeparators(path));
}

int userVersion(Connection& c, const QString& failing) {
    QSqlQuery query = c.exec(QStringLiteral("PRAGMA user_version"), {}, failing);
    return c.next(query, failing) ? query.value(0).toInt() : 0;
}

void refuseNewer(Connection& c, int version, const QString& failing) {
    if (version > SqliteMarkStore::kSchemaVersion) {
        c.fail(failing, {QStringLiteral("it was written by a newer version of this program "
                                        "(schema version %1; this version knows up to %2) and "
                                        "is left as it is")
                             .arg(version)
                             .arg(SqliteMarkStore::kSchemaVersion),
                         platform::Remedy::UseNewerProgram});
    }
}

// Reads the fields of a table; SQLite compares their names ignoring letter case.
TablesFound checkTables(Connection& c, const QString& failing) {
    return mapdb::checkTables(
        c, failing,
        [&](const char* table) {
            QSqlQuery query = c.exec(QStringLiteral("SELECT name FROM pragma_table_info(?)"),
                                     {QLatin1String(table)}, failing);
            QStringList names;
            while (c.next(query, failing)) {
                names << query.value(0).toString();
            }
            return names;
        },
        Qt::CaseInsensitive);
}

bool exists(Connection& c, const char* type, const char* name, const QString& failing) {
    QSqlQuery query =
        c.exec(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = ? AND name = ?"),
               {QLatin1String(type), QLatin1String(name)}, failing);
    return c.next(query, failing);
}

// The highest key any of the three tables holds, so a damaged or hand-made file whose tables
// differ in length still takes new marks.
const QString kHighestKey = QStringLiteral(
    "max(coalesce((SELECT max(\"id\") FROM \"tbl_master\"), 0), "
    "coalesce((SELECT max(\"id\") FROM \"Cord\"), 0), "
    "coalesce((SELECT max(\"id\") FROM \"third\"), 0))");

// What serves the table of marks: an index of the item and area texts' trigrams (FTS5), kept
// up to date by triggers, for finding a text anywhere in them; and indexes for sorting by item
// or by area (each with the other after it, which also serves counting by item and area).
constexpr const char* kTextIndex = "mark_text";
constexpr const char* kItemIndex = "tbl_master_Item";
constexpr const char* kAreaIndex = "tbl_master_Quantity";

bool hasTableIndexes(Connection& c) {
    return exists(c, "table", kTextIndex, kWriting) && exists(c, "index", kItemIndex, kWriting) &&
           exists(c, "index", kAreaIndex, kWriting);
}

const QString kTextInsertTrigger = QStringLiteral("mark_text_insert");

// The trigger that puts a new mark's texts into the text index.
void createTextInsertTrigger(Connection& c) {
    c.exec(QStringLiteral("CREATE TRIGGER \"%1\" AFTER INSERT ON \"tbl_master\" BEGIN "
                          "INSERT INTO \"%2\" (rowid, \"Item\", \"Quantity\") VALUES "
                          "(new.\"id\", new.\"Item\", new.\"Quantity\"); END")
               .arg(kTextInsertTrigger, QLatin1String(kTextIndex)),
           {}, kWriting);
}

void createTableIndexes(Connection& c) {
    c.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS \"%1\" ON \"tbl_master\" (\"Item\", "
                          "\"Quantity\")")
               .arg(QLatin1String(kItemIndex)),
           {}, kWriting);
    c.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS \"%1\" ON \"tbl_master\" (\"Quantity\", "
                          "\"Item\")")
               .arg(QLatin1String(kAreaIndex)),
           {}, kWriting);
    if (exists(c, "table", kTextIndex, kWriting)) {
        return;
    }
    const QString text = QLatin1String(kTextIndex);
    c.exec(QStringLiteral("CREATE VIRTUAL TABLE \"%1\" USING fts5(\"Item\", \"Quantity\", "
                          "content='tbl_master', content_rowid='id', tokenize='trigram')")
               .arg(text),
           {}, kWriting);
    createTextInsertTrigger(c);
    c.exec(QStringLiteral("CREATE TRIGGER \"%1_delete\" AFTER DELETE ON \"tbl_master\" BEGIN "
                          "INSERT INTO \"%1\" (\"%1\", rowid, \"Item\", \"Quantity\") VALUES "
                          "('delete', old.\"id\", old.\"Item\", old.\"Quantity\"); END")
               .arg(text),
           {}, kWriting);
    c.exec(QStringLiteral("CREATE TRIGGER \"%1_update\" AFTER UPDATE ON \"tbl_master\" BEGIN "
                          "INSERT INTO \"%1\" (\"%1\", rowid, \"Item\", \"Quantity\") VALUES "
                          "('delete', old.\"id\", old.\"Item\", old.\"Quantity\"); "
                          "INSERT INTO \"%1\" (rowid, \"Item\", \"Quantity\") VALUES "
                          "(new.\"id\", new.\"Item\", new.\"Quantity\"); END")
               .arg(text),
           {}, kWriting);
    // The rows stored before the index was made.
    c.exec(QStringLiteral("INSERT INTO \"%1\" (\"%1\") VALUES ('rebuild')").arg(text), {},
           kWriting);
}

// The tables, the index and the key counter of the current schema, made where missing.
void createCurrentSchema(Connection& c) {
    c.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS \"tbl_master\" (\"id\" INTEGER PRIMARY KEY, "
                          "\"Item\" TEXT, \"Quantity\" TEXT, \"Map Name\" TEXT, \"shape\" TEXT)"),
           {}, kWriting);
    c.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS \"Cord\" (\"id\" INTEGER PRIMARY KEY, "
                          "\"X Coordinates\" REAL, \"Y Coordinates\" REAL, \"Map Name\" TEXT)"),
           {}, kWriting);
    c.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS \"third\" (\"id\" INTEGER PRIMARY KEY, "
                          "\"x2\" REAL, \"y2\" REAL, \"Map Name\" TEXT)"),
           {}, kWriting);
    c.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS \"%1\" ON \"Cord\" (\"Map Name\", \"id\")")
               .arg(QLatin1String(kMapIndex)),
           {}, kWriting);
    c.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS \"%1\" (\"last\" INTEGER NOT NULL)")
               .arg(QLatin1String(kKeyTable)),
           {}, kWriting);
    c.exec(QStringLiteral("INSERT INTO \"%1\" (\"last\") SELECT %2 WHERE NOT EXISTS "
                          "(SELECT 1 FROM \"%1\")")
               .arg(QLatin1String(kKeyTable), kHighestKey),
           {}, kWriting);
    // Version 3 added the change log; AUTOINCREMENT keeps pruned sequence numbers from coming
    // back.
    c.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS \"%1\" (\"sequence\" INTEGER PRIMARY KEY "
                          "AUTOINCREMENT, \"key\" INTEGER NOT NULL, \"kind\" TEXT NOT NULL, "
                          "\"token\" TEXT NOT NULL UNIQUE, \"at\" INTEGER NOT NULL)")
               .arg(QLatin1String(statements::kChangeLog)),
           {}, kWriting);
    createTableIndexes(c);
}

bool schemaComplete(Connection& c) {
    if (!exists(c, "index", kMapIndex, kWriting) || !exists(c, "table", kKeyTable, kWriting) ||
        !exists(c, "table", statements::kChangeLog, kWriting) || !hasTableIndexes(c)) {
        return false;
    }
    QSqlQuery rows = c.exec(
        QStringLiteral("SELECT count(*) FROM \"%1\"").arg(QLatin1String(kKeyTable)), {}, kWriting);
    return c.next(rows, kWriting) && rows.value(0).toInt() == 1;
}

}  // namespace

QString databasePath(const platform::DataFolder& folder) {
    return folder.filePath(QStringLiteral("DB1.sqlite"));
}

std::unique_ptr<MarkStore> openLocalStore(const platform::DataFolder& folder) {
    return std::make_unique<SqliteMarkStore>(databasePath(folder));
}

SqliteMarkStore::SqliteMarkStore(QString path, int busyTimeoutMs)
    : path_(std::move(path)), busyTimeoutMs_(busyTimeoutMs) {}

std::unique_ptr<MarkStore> SqliteMarkStore::clone() const {
    return std::make_unique<SqliteMarkStore>(path_, busyTimeoutMs_);
}

QString SqliteMarkStore::label() const {
    return fileLabel(path_);
}

std::shared_ptr<Connection> SqliteMarkStore::connect(const QString& uriQuery, bool readOnly) const {
    QUrl uri = QUrl::fromLocalFile(QFileInfo(path_).absoluteFilePath());
    uri.setQuery(uriQuery);
    QString options =
        QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=%1").arg(busyTimeoutMs_);
    if (readOnly) {
        options += QStringLiteral(";QSQLITE_OPEN_READONLY");
    }
    Connection::Settings settings;
    settings.driver = QStringLiteral("QSQLITE");
    settings.databaseName = uri.toString(QUrl::FullyEncoded);
    settings.connectOptions = options;
    settings.label = fileLabel(path_);
    settings.reason = reasonsFor(path_, busyTimeoutMs_);
    return std::make_shared<Connection>(std::move(settings));
}

SqliteMarkStore::FileId SqliteMarkStore::fileId() const {
    struct stat status {};
    if (::stat(QFile::encodeName(path_).constData(), &status) != 0) {
        return {};
    }
    return {quint64(status.st_dev), quint64(status.st_ino), true};
}

std::shared_ptr<Connection> SqliteMarkStore::cachedConnection() {
    // The connection is kept between operations (it holds no lock then), so its pages stay
    // cached; it is let go of when the file at the path is no longer the file it has open.
    if (cached_ && !(cachedId_ == fileId() && writable(path_))) {
        cached_.reset();
    }
    return cached_;
}

std::shared_ptr<Connection> SqliteMarkStore::openForReading() {
    const QFileInfo file(path_);
    if (!file.exists()) {
        // No marks, unless the folder is not a folder at all: then that is the problem.
        if (const auto problem = platform::DataFolder(file.absolutePath()).notAFolder()) {
            throw DbError(problem->where(), problem->why(), problem->todo());
        }
        checkedForReading_ = false;
        readyForWriting_ = false;
        cached_.reset();
        return nullptr;
    }
    if (auto connection = cachedConnection(); connection && checkedForReading_) {
        if (!hasTables_ || !hasLog_) {
            // A file found without the tables (or the change log) may have got them since,
            // from another program or another connection of this one: looked at again.
            checkForReading(*connection);
        }
        return connection;
    }
    if (!file.isFile()) {
        throw DbError(QStringLiteral("The database %1").arg(label()),
                      QStringLiteral("%1: it is not a file").arg(kReading),
                      platform::Remedy::MoveFileAway);
    }
    std::shared_ptr<Connection> connection;
    const bool canWrite = writable(path_) && writable(file.absolutePath());
    if (canWrite) {
        // Opened for writing but only read from: the write-ahead log beside the file goes
        // again when the connection closes.
        connection = connect(QStringLiteral("mode=rw"), false);
    } else if (QFileInfo(path_ + QStringLiteral("-wal")).size() > 0) {
        // Another program's writes wait in the log beside the file: read them through it.
        connection = connect(QStringLiteral("mode=ro"), true);
    } else {
        // Nothing can write the file: read it as it is, making no shared-memory file beside it.
        connection = connect(QStringLiteral("immutable=1"), true);
    }
    if (!checkedForReading_ || !hasTables_ || !hasLog_) {
        checkForReading(*connection);
    }
    if (canWrite) {
        cached_ = connection;  // only a file found usable is kept open
        cachedId_ = fileId();
    }
    return connection;
}

void SqliteMarkStore::checkForReading(Connection& connection) {
    // The first statement reads the file's header: a file that is not a database fails here.
    connection.exec(QStringLiteral("PRAGMA schema_version"), {}, kReading);
    refuseNewer(connection, userVersion(connection, kReading), kReading);
    const TablesFound tables = checkTables(connection, kReading);
    refuseSomeTables(connection, kReading, tables);
    hasTables_ = !tables.none();
    hasLog_ = exists(connection, "table", statements::kChangeLog, kReading);
    checkedForReading_ = true;
}

std::shared_ptr<Connection> SqliteMarkStore::openForWriting() {
    const QFileInfo file(path_);
    const QString folder = file.absolutePath();
    if (const auto problem = platform::DataFolder(folder).ensureExists()) {
        throw DbError(problem->where(), problem->why(), problem->todo());
    }
    const bool fresh = !file.exists();
    if (fresh) {
        readyForWriting_ = false;
        checkedForReading_ = false;
    } else if (!file.isFile()) {
        throw DbError(QStringLiteral("The database %1").arg(label()),
                      QStringLiteral("%1: it is not a file").arg(kWriting),
                      platform::Remedy::MoveFileAway);
    }
    // Writing needs the folder too, for the log beside the file.
    if ((!fresh && !writable(path_)) || !writable(folder)) {
        const QString which = writable(folder) ? QStringLiteral("it is read-only")
                                               : QStringLiteral("its folder is read-only");
        throw DbError(QStringLiteral("The database %1").arg(label()),
                      QStringLiteral("%1: %2").arg(kWriting, which),
                      platform::Remedy::MakeWritable);
    }
    if (auto connection = cachedConnection(); connection && readyForWriting_ && !fresh) {
        return connection;
    }
    auto connection =
        connect(fresh ? QStringLiteral("mode=rwc") : QStringLiteral("mode=rw"), false);
    if (!readyForWriting_) {
        prepareForWriting(*connection);
    }
    cached_ = connection;
    cachedId_ = fileId();
    return connection;
}

void SqliteMarkStore::prepareForWriting(Connection& connection) {
    // Everything is checked before anything is changed, so a file that is refused stays as it
    // was, byte for byte.
    connection.exec(QStringLiteral("PRAGMA schema_version"), {}, kWriting);
    refuseNewer(connection, userVersion(connection, kWriting), kWriting);
    const TablesFound tables = checkTables(connection, kWriting);

    if (userVersion(connection, kWriting) < kSchemaVersion || !tables.all() ||
        !schemaComplete(connection)) {
        platform::Transaction transaction(connection, QStringLiteral("BEGIN IMMEDIATE"), kWriting);
        // Another program may have done it meanwhile: look again under the write lock.
        const int version = userVersion(connection, kWriting);
        refuseNewer(connection, version, kWriting);
        checkTables(connection, kWriting);
        // Version 1 had no key counter; createCurrentSchema adds it, starting from the highest
        // key the tables hold, and version 2 had no change log, which starts empty.
        createCurrentSchema(connection);
        // A pragma takes no bound value; the number is this program's own constant.
        connection.exec(QStringLiteral("PRAGMA user_version = %1").arg(kSchemaVersion), {},
                        kWriting);
        transaction.commit();
    }
    QSqlQuery mode = connection.exec(QStringLiteral("PRAGMA journal_mode"), {}, kWriting);
    if (!connection.next(mode, kWriting) ||
        mode.value(0).toString().compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0) {
        mode.finish();
        QSqlQuery wal = connection.exec(QStringLiteral("PRAGMA journal_mode = WAL"), {}, kWriting);
        const QString now = connection.next(wal, kWriting) ? wal.value(0).toString() : QString();
        if (now.compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0) {
            connection.fail(kWriting, QStringLiteral("it cannot keep a write-ahead log (its "
                                                     "journal mode stays \"%1\")")
                                          .arg(now));
        }
    }
    readyForWriting_ = true;
    checkedForReading_ = true;
    hasTables_ = true;
    hasLog_ = true;
}

StoredMark SqliteMarkStore::append(const NewMark& mark) {
    auto connection = openForWriting();
    // IMMEDIATE takes the write lock at once (waiting for another program's write up to the
    // busy timeout), so no later statement of the mark can fail for want of it.
    platform::Transaction transaction(*connection, QStringLiteral("BEGIN IMMEDIATE"), kWriting);
    qint64 key = 0;
    {
        QSqlQuery next = connection->exec(
            QStringLiteral("UPDATE \"%1\" SET \"last\" = max(\"last\", %2) + 1 RETURNING \"last\"")
                .arg(QLatin1String(kKeyTable), kHighestKey),
            {}, kWriting);
        if (!connection->next(next, kWriting)) {
            connection->fail(
                kWriting,
                QStringLiteral("its key counter %1 is empty").arg(QLatin1String(kKeyTable)));
        }
        key = next.value(0).toLongLong();
    }
    StoredMark stored = insertRows(*connection, key, mark, kWriting);
    logChange(*connection, key, ChangeKind::Append, mark.token, kWriting);
    transaction.commit();
    return stored;
}

void SqliteMarkStore::visitMarksOfMap(const QString& mapName,
                                      const std::function<bool(const StoredMark&)>& visit,
                                      const std::function<void(qint64)>& counted) {
    auto connection = openForReading();
    if (!connection || !hasTables_) {
        if (counted) {
            counted(0);
        }
        return;  // no file, or one without tables yet: no marks
    }
    visitRows(*connection, mapName, visit, counted, Counting::First);
}

std::unique_ptr<MarkCursor> SqliteMarkStore::openCursor() {
    auto connection = openForReading();
    if (!connection || !hasTables_) {
        // No marks stored yet: a cursor over empty tables of a database in memory.
        Connection::Settings settings;
        settings.driver = QStringLiteral("QSQLITE");
        settings.databaseName = QStringLiteral(":memory:");
        settings.label = label();
        settings.reason = reasonsFor(path_, busyTimeoutMs_);
        connection = std::make_shared<Connection>(std::move(settings));
        createCurrentSchema(*connection);
    }
    return std::make_unique<MarkCursor>(
        std::move(connection), QStringLiteral("BEGIN IMMEDIATE"),
        [](Connection& c, qint64 key, ChangeKind kind, const QString& token) {
            logChange(c, key, kind, token, kWriting);
        });
}

bool SqliteMarkStore::othersMayHaveChanged() {
    auto connection = openForReading();
    if (!connection) {
        return false;  // no file yet: nothing to read
    }
    QSqlQuery query = connection->exec(QStringLiteral("PRAGMA data_version"), {}, kReading);
    const qint64 version = query.next() ? query.value(0).toLongLong() : -1;
    const bool same = connection.get() == versionOf_ && version == dataVersion_;
    versionOf_ = connection.get();
    dataVersion_ = version;
    return !same;
}

std::shared_ptr<Connection> SqliteMarkStore::changeLogReader() {
    auto connection = openForReading();
    return connection && hasLog_ ? connection : nullptr;
}

std::unique_ptr<MarkTable> SqliteMarkStore::openTable() {
    MarkTable::Engine engine;
    engine.reader = [this]() -> std::shared_ptr<Connection> {
        auto connection = openForReading();
        return connection && hasTables_ ? connection : nullptr;
    };
    engine.writer = [this] { return openForWriting(); };
    engine.beginWrite = QStringLiteral("BEGIN IMMEDIATE");
    engine.log = [](Connection& c, qint64 key, ChangeKind kind, const QString& token) {
        logChange(c, key, kind, token, kWriting);
    };
    engine.logMany = [](Connection& c, const std::vector<qint64>& keys, ChangeKind kind) {
        logChanges(c, keys, kind, kWriting);
    };
    engine.textCondition = [](Connection& c, const QString& text) {
        // The trigram index finds texts of three characters or more; shorter ones are looked
        // for in every row.
        if (text.toUcs4().size() >= 3 && exists(c, "table", kTextIndex, kReading)) {
            QString phrase = text;
            phrase.replace(QLatin1Char('"'), QStringLiteral("\"\""));
            return std::pair{QStringLiteral("c.\"id\" IN (SELECT rowid FROM \"%1\" WHERE \"%1\" "
                                            "MATCH ?)")
                                 .arg(QLatin1String(kTextIndex)),
                             QVariantList{QLatin1Char('"') + phrase + QLatin1Char('"')}};
        }
        const QString pattern = containsPattern(text);
        return std::pair{QStringLiteral("m.\"Item\" LIKE ? ESCAPE '\\' OR m.\"Quantity\" LIKE ? "
                                        "ESCAPE '\\'"),
                         QVariantList{pattern, pattern}};
    };
    return std::make_unique<MarkTable>(std::move(engine));
}

std::vector<MapCount> SqliteMarkStore::mapCounts() {
    auto connection = openForReading();
    if (!connection || !hasTables_) {
        return {};
    }
    return countMarksOfMaps(*connection);
}

namespace {

// Marks are written this many at a time: one statement for each table stores them all, under
// keys taken from the counter at once.
constexpr int kBatch = 256;
// The page cache of a connection (SQLite's default), and while a bulk append runs, in KiB.
constexpr int kCacheKiB = 2000;
constexpr int kBulkCacheKiB = 64 * 1024;
// A bulk append drops the sort indexes once it has stored this many marks and at least a
// quarter as many as were stored before it.
constexpr qint64 kDropSortIndexesAfter = 4096;
constexpr qint64 kDropSortIndexesShare = 4;

// The tokens of a bulk append's change-log entries: a random beginning, then the mark's number
// in the append in this many digits.
constexpr int kImportTokenDigits = 10;

QString importTokenBeginning() {
    std::array<quint32, 3> random{};
    QRandomGenerator::system()->fillRange(random.data(), random.size());
    const QByteArray bytes(reinterpret_cast<const char*>(random.data()), 9);
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding)) + QLatin1Char('-');
}

// "INSERT OR FAIL INTO table (fields) VALUES (?, ...), (?, ...), ..." for `rows` rows. A row
// that cannot be stored fails the whole append, which rolls its transaction back: OR FAIL
// spares SQLite the statement journal it would otherwise write to undo each statement's own
// rows (for a million marks, three times their size in writes to a temporary file).
QString batchInsert(const char* table, const char* fields, int columns, int rows) {
    QString one = QStringLiteral("(?");
    for (int i = 1; i < columns; ++i) {
        one += QStringLiteral(", ?");
    }
    one += QLatin1Char(')');
    QStringList all;
    all.reserve(rows);
    for (int i = 0; i < rows; ++i) {
        all << one;
    }
    return QStringLiteral("INSERT OR FAIL INTO \"%1\" (%2) VALUES %3")
        .arg(QLatin1String(table), QLatin1String(fields), all.join(QStringLiteral(", ")));
}

// The statements that write a batch of marks (their three rows), run through SQLite's own
// interface on the connection Qt's driver holds: binding a value through Qt SQL costs more than
// SQLite takes to store it, and a large import binds millions. Every value is bound, never
// pasted into a statement.
class BulkWriter {
  public:
    BulkWriter(Connection& c, int rows) : c_(c), rows_(rows) {
        const QVariant handle = c.database().driver()->handle();
        if (handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0) {
            db_ = *static_cast<sqlite3* const*>(handle.constData());
        }
        if (db_ == nullptr) {
            c_.fail(kWriting, QStringLiteral("its connection gives no SQLite handle"));
        }
        master_ = prepare(batchInsert(
            "tbl_master", "\"id\", \"Quantity\", \"Item\", \"Map Name\", \"shape\"", 5, rows));
        cord_ = prepare(batchInsert(
            "Cord", "\"id\", \"X Coordinates\", \"Y Coordinates\", \"Map Name\"", 4, rows));
        third_ = prepare(batchInsert("third", "\"id\", \"x2\", \"y2\", \"Map Name\"", 4, rows));
    }
    ~BulkWriter() {
        for (sqlite3_stmt* statement : {master_, cord_, third_}) {
            sqlite3_finalize(statement);
        }
    }
    BulkWriter(const BulkWriter&) = delete;
    BulkWriter& operator=(const BulkWriter&) = delete;

    int rows() const { return rows_; }

    // Writes the first rows() marks under the keys from firstKey on.
    void write(const std::vector<NewMark>& marks, qint64 firstKey) {
        for (int i = 0; i < rows_; ++i) {
            const NewMark& mark = marks[std::size_t(i)];
            const qint64 key = firstKey + i;
            // Texts go in as UTF-8, as the file keeps them; a map name, the same for mark
            // after mark, is converted once.
            // Copies of a converted text share its bytes, so each row keeps its own alive.
            QByteArray* texts = &texts_[std::size_t(kTextsPerMark * i)];
            texts[2] = utf8(mark.mapName, mapName_);
            texts[3] = utf8(mark.endMapName, endMapName_);
            texts[4] = utf8(mark.shape, shape_);
            const QByteArray& mapName = texts[2];
            const int m = 5 * i;
            texts[0] = mark.quantity.toUtf8();
            texts[1] = mark.item.toUtf8();
            sqlite3_bind_int64(master_, m + 1, key);
            bindText(master_, m + 2, texts[0]);
            bindText(master_, m + 3, texts[1]);
            bindText(master_, m + 4, mapName);
            bindText(master_, m + 5, texts[4]);
            const int p = 4 * i;
            sqlite3_bind_int64(cord_, p + 1, key);
            sqlite3_bind_double(cord_, p + 2, double(mark.start.x));
            sqlite3_bind_double(cord_, p + 3, double(mark.start.y));
            bindText(cord_, p + 4, mapName);
            sqlite3_bind_int64(third_, p + 1, key);
            sqlite3_bind_double(third_, p + 2, double(mark.end.x));
            sqlite3_bind_double(third_, p + 3, double(mark.end.y));
            bindText(third_, p + 4, texts[3]);
        }
        for (sqlite3_stmt* statement : {master_, cord_, third_}) {
            run(statement);
        }
    }

  private:
    sqlite3_stmt* prepare(const QString& sql) {
        const QByteArray text = sql.toUtf8();
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v3(db_, text.constData(), int(text.size()), SQLITE_PREPARE_PERSISTENT,
                               &statement, nullptr) != SQLITE_OK ||
            statement == nullptr) {
            fail();
        }
        return statement;
    }
    // An empty text, null or not, is stored as the empty text. The bytes are kept until the
    // statement has run (texts_, or the texts converted once).
    static void bindText(sqlite3_stmt* statement, int index, const QByteArray& text) {
        sqlite3_bind_text(statement, index, text.isNull() ? "" : text.constData(), int(text.size()),
                          SQLITE_STATIC);
    }
    // The text as UTF-8, converted again only when it is another text than the last time.
    static const QByteArray& utf8(const QString& text, std::pair<QString, QByteArray>& last) {
        if (text.constData() != last.first.constData() || text.size() != last.first.size()) {
            last = {text, text.toUtf8()};
        }
        return last.second;
    }
    void run(sqlite3_stmt* statement) {
        if (sqlite3_step(statement) != SQLITE_DONE) {
            sqlite3_reset(statement);
            fail();
        }
        sqlite3_reset(statement);
    }
    [[noreturn]] void fail() const {
        const QSqlError error(QString(), QString::fromUtf8(sqlite3_errmsg(db_)),
                              QSqlError::StatementError,
                              QString::number(sqlite3_extended_errcode(db_)));
        c_.fail(kWriting, c_.reasonFor(error));
    }

    Connection& c_;
    int rows_;
    sqlite3* db_ = nullptr;
    sqlite3_stmt* master_ = nullptr;
    sqlite3_stmt* cord_ = nullptr;
    sqlite3_stmt* third_ = nullptr;
    std::pair<QString, QByteArray> mapName_;
    std::pair<QString, QByteArray> endMapName_;
    std::pair<QString, QByteArray> shape_;
    // Each row's texts as bound: area, item, map name at the press and at the release, shape.
    static constexpr int kTextsPerMark = 5;
    std::vector<QByteArray> texts_ = std::vector<QByteArray>(std::size_t(kTextsPerMark * rows_));
};

// The indexes for sorting by item and by area, put in at random places mark after mark: a bulk
// append that is large against the marks already stored drops them inside its transaction and
// makes them again at its end from their own statements, which sorts the rows once. No other
// connection sees them missing.
class SortIndexes {
  public:
    explicit SortIndexes(Connection& c) : c_(c) {}

    bool dropped() const { return dropped_; }
    void drop() {
        QSqlQuery found = c_.exec(QStringLiteral("SELECT \"name\", \"sql\" FROM \"sqlite_master\" "
                                                 "WHERE \"type\" = 'index' AND \"name\" IN (?, ?) "
                                                 "AND \"sql\" IS NOT NULL ORDER BY \"name\""),
                                  {QLatin1String(kItemIndex), QLatin1String(kAreaIndex)}, kWriting);
        while (c_.next(found, kWriting)) {
            made_.push_back(found.value(1).toString());
            names_.push_back(found.value(0).toString());
        }
        found.finish();
        for (const QString& name : names_) {
            // One of the two names above, never a text from outside.
            c_.exec(QStringLiteral("DROP INDEX \"%1\"").arg(name), {}, kWriting);
        }
        dropped_ = true;
    }
    // The dropped indexes made again, each as the database had it. SQLite sorts the rows of
    // each in runs of the page cache's size; with a smaller cache and helper threads, the runs
    // are sorted on those threads while the next is read. The helpers are let go again after;
    // the append puts the cache back to its usual size when it ends.
    void restore() {
        const int threads = std::clamp(QThread::idealThreadCount(), 1, kMostSortThreads);
        c_.exec(QStringLiteral("PRAGMA threads = %1").arg(threads), {}, kWriting);
        c_.exec(QStringLiteral("PRAGMA cache_size = -%1").arg(kSortRunKiB), {}, kWriting);
        for (const QString& sql : made_) {
            c_.exec(sql, {}, kWriting);
        }
        c_.exec(QStringLiteral("PRAGMA threads = 0"), {}, kWriting);
        made_.clear();
        names_.clear();
        dropped_ = false;
    }

  private:
    static constexpr int kMostSortThreads = 4;
    static constexpr int kSortRunKiB = 4 * 1024;

    Connection& c_;
    bool dropped_ = false;
    QStringList names_;
    QStringList made_;
};

// While it lives, the text index gathers the texts of a statement in a larger table in memory
// before it writes them out (FTS5's "hashsize"; 1 MiB by default): written out each MiB, the
// trigrams of a million marks make a hundred segments of the index, merged again and again. Its
// setting (in the index's table of settings) is put back as it was, left out when it was not
// there; an SQLite whose FTS5 does not know it fills the index as before.
class LargerTextHash {
  public:
    explicit LargerTextHash(Connection& c) : c_(c) {
        QSqlQuery old =
            c_.exec(QStringLiteral("SELECT \"v\" FROM \"%1_config\" WHERE \"k\" = ?").arg(kText),
                    {kKey}, kWriting);
        if (c_.next(old, kWriting)) {
            old_ = old.value(0);
        }
        old.finish();
        set_ = set(kBulkHashBytes);
    }
    ~LargerTextHash() {
        if (!set_) {
            return;
        }
        try {
            // The setting's value the index goes on with on this connection, then its row as
            // it was.
            set(old_.isValid() ? old_ : QVariant(kDefaultHashBytes));
            if (!old_.isValid()) {
                c_.exec(QStringLiteral("DELETE FROM \"%1_config\" WHERE \"k\" = ?").arg(kText),
                        {kKey}, kWriting);
            }
        } catch (const DbError&) {
            // The larger table stays: memory while a statement fills the index, nothing else.
        }
    }
    LargerTextHash(const LargerTextHash&) = delete;
    LargerTextHash& operator=(const LargerTextHash&) = delete;

  private:
    static constexpr qint64 kDefaultHashBytes = 1024 * 1024;
    static constexpr qint64 kBulkHashBytes = 32 * 1024 * 1024;
    const QString kText = QLatin1String(kTextIndex);
    const QString kKey = QStringLiteral("hashsize");

    bool set(const QVariant& bytes) {
        try {
            c_.exec(QStringLiteral("INSERT INTO \"%1\" (\"%1\", rank) VALUES (?, ?)").arg(kText),
                    {kKey, bytes}, kWriting);
            return true;
        } catch (const DbError&) {
            return false;
        }
    }

    Connection& c_;
    QVariant old_;
    bool set_ = false;
};

}  // namespace

qint64 SqliteMarkStore::appendMarks(const std::function<bool(NewMark&)>& next,
                                    const std::function<void(qint64)>& stored) {
    auto connection = openForWriting();
    // A transaction larger than the page cache spills its pages into the log again and again,
    // and reads them back from there: a larger cache while it runs keeps a million marks' pages
    // in memory until the commit writes each once.
    connection->exec(QStringLiteral("PRAGMA cache_size = -%1").arg(kBulkCacheKiB), {}, kWriting);
    const auto smallCache = qScopeGuard([&connection] {
        try {
            connection->exec(QStringLiteral("PRAGMA cache_size = -%1").arg(kCacheKiB), {},
                             kWriting);
        } catch (const DbError&) {
            // The connection keeps the larger cache, which costs memory only.
        }
    });
    platform::Transaction transaction(*connection, QStringLiteral("BEGIN IMMEDIATE"), kWriting);
    // The text index takes the new marks' texts in one statement at the end rather than through
    // its trigger statement by statement: it puts what it holds in memory on the disk at every
    // statement, and so makes thousands of small segments to merge. The trigger is dropped and
    // made again inside the transaction, so no other connection ever sees it missing.
    const bool indexed =
        exists(*connection, "trigger", kTextInsertTrigger.toLatin1().constData(), kWriting);
    if (indexed) {
        connection->exec(QStringLiteral("DROP TRIGGER \"%1\"").arg(kTextInsertTrigger), {},
                         kWriting);
    }
    SortIndexes sortIndexes(*connection);
    std::vector<NewMark> batch(kBatch);
    qint64 count = 0;
    qint64 firstStored = 0;
    qint64 lastStored = 0;
    // The keys of the marks that came with a token of their own, and that token.
    std::vector<std::pair<qint64, QString>> ownTokens;
    {
        std::optional<BulkWriter> full;
        const auto flush = [&](int size) {
            QSqlQuery keys = connection->exec(
                QStringLiteral("UPDATE \"%1\" SET \"last\" = max(\"last\", %2) + ? RETURNING "
                               "\"last\"")
                    .arg(QLatin1String(kKeyTable), kHighestKey),
                {qint64(size)}, kWriting);
            if (!connection->next(keys, kWriting)) {
                connection->fail(
                    kWriting,
                    QStringLiteral("its key counter %1 is empty").arg(QLatin1String(kKeyTable)));
            }
            const qint64 firstKey = keys.value(0).toLongLong() - size + 1;
            keys.finish();
            firstStored = firstStored == 0 ? firstKey : firstStored;
            lastStored = firstKey + size - 1;
            if (size == kBatch) {
                if (!full) {
                    full.emplace(*connection, kBatch);
                }
                full->write(batch, firstKey);
            } else {
                BulkWriter last(*connection, size);
                last.write(batch, firstKey);
            }
            for (int i = 0; i < size; ++i) {
                if (!batch[std::size_t(i)].token.isEmpty()) {
                    ownTokens.emplace_back(firstKey + i, batch[std::size_t(i)].token);
                }
            }
            count += size;
            // Once the marks of this append are many against those stored before it (the keys
            // given before, deleted marks' too), sorting all rows at the end costs less than
            // putting the rest into the sort indexes one by one.
            if (!sortIndexes.dropped() && count >= kDropSortIndexesAfter &&
                count * kDropSortIndexesShare >= firstStored - 1) {
                sortIndexes.drop();
            }
            if (stored) {
                stored(count);
            }
        };
        int size = 0;
        while (next(batch[std::size_t(size)])) {
            if (++size == kBatch) {
                flush(size);
                size = 0;
            }
        }
        if (size > 0) {
            flush(size);
        }
    }
    if (count > 0) {
        // Every mark's entry in the change log, in the order of their keys, which follow each
        // other through the transaction's batches. Tokens made here share one random
        // beginning of 72 bits and then count up (ten digits, so that they sort in the order
        // they are made): unique, and they go into the log's index of tokens one after another
        // rather than at random places. They are kept short: each is stored twice, in the log
        // and in its index.
        const QString tokens = importTokenBeginning();
        connection->exec(QStringLiteral("INSERT INTO \"%1\" (\"key\", \"kind\", \"token\", "
                                        "\"at\") SELECT \"id\", ?, ? || printf(?, ?, \"id\" - ?), "
                                        "? FROM \"tbl_master\" WHERE \"id\" BETWEEN ? AND "
                                        "? ORDER BY \"id\"")
                             .arg(QLatin1String(statements::kChangeLog)),
                         {QLatin1String(changeKindText(ChangeKind::Append)), tokens,
                          QStringLiteral("%0*d"), kImportTokenDigits, firstStored - 1,
                          QDateTime::currentSecsSinceEpoch(), firstStored, lastStored},
                         kWriting);
        for (const auto& [key, token] : ownTokens) {
            connection->exec(
                QStringLiteral("UPDATE \"%1\" SET \"token\" = ? WHERE \"token\" = ?")
                    .arg(QLatin1String(statements::kChangeLog)),
                {token, tokens + QStringLiteral("%1").arg(key - firstStored + 1, kImportTokenDigits,
                                                          10, QLatin1Char('0'))},
                kWriting);
        }
        QSqlQuery newest = connection->exec(statements::kLastChange, {}, kWriting);
        if (!connection->next(newest, kWriting)) {
            connection->fail(kWriting, QStringLiteral("changes just logged cannot be read back"));
        }
        const qint64 lastEntry = newest.value(0).toLongLong();
        newest.finish();
        pruneChanges(*connection, lastEntry, kWriting);
    }
    if (indexed) {
        if (count > 0) {
            const LargerTextHash larger(*connection);
            connection->exec(QStringLiteral("INSERT INTO \"%1\" (rowid, \"Item\", \"Quantity\") "
                                            "SELECT \"id\", \"Item\", \"Quantity\" FROM "
                                            "\"tbl_master\" WHERE \"id\" BETWEEN ? AND ?")
                                 .arg(QLatin1String(kTextIndex)),
                             {firstStored, lastStored}, kWriting);
        }
        createTextInsertTrigger(*connection);
    }
    if (sortIndexes.dropped()) {
        sortIndexes.restore();
    }
    transaction.commit();
    return count;
}

}  // namespace mapdb

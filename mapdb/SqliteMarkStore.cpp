#include "mapdb/SqliteMarkStore.h"

#include "mapdb/MarkTable.h"
#include "mapdb/Statements.h"
#include "mapdb/TableCheck.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>
#include <QUrl>
#include <QUrlQuery>

#include <sys/stat.h>
#include <unistd.h>

#include <array>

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
        const QString text = platform::errorText(error);
        const auto with = [&](const QString& words) {
            return QStringLiteral("%1 (%2)").arg(words, text);
        };
        switch (primaryCode(error)) {
            case kSqliteReadOnly:
                return with(QStringLiteral("it is read-only"));
            case kSqliteFull:
                return with(QStringLiteral("the disk is full"));
            case kSqliteIoError: {
                const QStorageInfo disk(QFileInfo(path).absolutePath());
                if (disk.isValid() && disk.bytesAvailable() < kNearlyFullBytes) {
                    return with(QStringLiteral("the disk is full"));
                }
                return with(QStringLiteral("the disk could not be read or written"));
            }
            case kSqliteBusy:
            case kSqliteLocked:
                return with(QStringLiteral("another program kept it locked for %1 s")
                                .arg(double(busyTimeoutMs) / 1000.0));
            case kSqliteCorrupt:
                return with(QStringLiteral("it is damaged"));
            case kSqliteNotADatabase:
                return with(QStringLiteral("it is not a database"));
            case kSqliteCantOpen:
                return with(QStringLiteral("it cannot be opened"));
            default:
                return text;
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
        c.fail(failing, QStringLiteral("it was written by a newer version of this program "
                                       "(schema version %1; this version knows up to %2) and "
                                       "is left as it is")
                            .arg(version)
                            .arg(SqliteMarkStore::kSchemaVersion));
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
    c.exec(QStringLiteral("CREATE TRIGGER \"%1_insert\" AFTER INSERT ON \"tbl_master\" BEGIN "
                          "INSERT INTO \"%1\" (rowid, \"Item\", \"Quantity\") VALUES "
                          "(new.\"id\", new.\"Item\", new.\"Quantity\"); END")
               .arg(text),
           {}, kWriting);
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
        if (const QString problem = platform::DataFolder(file.absolutePath()).notAFolder();
            !problem.isEmpty()) {
            throw DbError(problem);
        }
        checkedForReading_ = false;
        readyForWriting_ = false;
        cached_.reset();
        return nullptr;
    }
    if (auto connection = cachedConnection(); connection && checkedForReading_) {
        return connection;
    }
    if (!file.isFile()) {
        throw DbError(
            QStringLiteral("The database %1 %2: it is not a file.").arg(label(), kReading));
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
    if (!checkedForReading_) {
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
    QString problem;
    if (!platform::DataFolder(folder).ensureExists(&problem)) {
        throw DbError(problem);
    }
    const bool fresh = !file.exists();
    if (fresh) {
        readyForWriting_ = false;
        checkedForReading_ = false;
    } else if (!file.isFile()) {
        throw DbError(
            QStringLiteral("The database %1 %2: it is not a file.").arg(label(), kWriting));
    }
    // Writing needs the folder too, for the log beside the file.
    if ((!fresh && !writable(path_)) || !writable(folder)) {
        const QString which = writable(folder) ? QStringLiteral("it is read-only")
                                               : QStringLiteral("its folder is read-only");
        throw DbError(QStringLiteral("The database %1 %2: %3.").arg(label(), kWriting, which));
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
                                      const std::function<bool(const StoredMark&)>& visit) {
    auto connection = openForReading();
    if (!connection || !hasTables_) {
        return;  // no file, or one without tables yet: no marks
    }
    visitRows(*connection, mapName, visit);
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
    engine.textCondition = [](Connection& c, const QString& text) {
        // The trigram index finds texts of three characters or more; shorter ones are looked
        // for in every row.
        if (text.toUcs4().size() >= 3 && exists(c, "table", kTextIndex, kReading)) {
            QString phrase = text;
            phrase.replace(QLatin1Char('"'), QStringLiteral("\"\""));
            return std::pair{QStringLiteral("m.\"id\" IN (SELECT rowid FROM \"%1\" WHERE \"%1\" "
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

}  // namespace mapdb

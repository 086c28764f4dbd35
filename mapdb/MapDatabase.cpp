/*
 * Opens the program's SQLite file and brings its tables to the schema this code knows. A
 * connection string in the old Jet form is resolved to the file in the data folder, then the
 * stored version number decides the path: a newer file is refused before any write, an older or
 * incomplete one is upgraded in one transaction, a current one is only tested for being writable.
 * The field check comes last, since the tables must exist by then. Problems found on the way are
 * thrown as DbError.
 */
#include "mapdb/MapDatabase.h"

#include <QDir>
#include <QSet>

#include <algorithm>

#include <array>

namespace mapdb {

using platform::Connection;
using platform::DbError;

namespace {

// The connection strings are built from these texts and dataSourceIn compares against the same
// ones, so a change here keeps both sides in step.
const QString kLegacyFolder = QStringLiteral("C:\\vb6");
const QString kLegacyFile = QStringLiteral("DB1.mdb");
const QString kProvider = QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;");

struct TableShape {
    const char* name;
    // Tables with fewer than four fields fill up with nullptr, which checkFields skips.
    std::array<const char*, 4> fields;  // besides the key
};

// The fields each table must have for the program to work with it.
constexpr std::array<TableShape, 3> kTables{{
    {"tbl_master", {"Item", "Quantity", "Map Name", "shape"}},
    {"Cord", {"X Coordinates", "Y Coordinates", "Map Name", nullptr}},
    {"third", {"x2", "y2", "Map Name", nullptr}},
}};

// Used both to create the index and to look for it in schemaComplete; two different names would
// make every opening run the upgrade again.
constexpr const char* kMapIndex = "Cord_MapName_id";

// The tables and the index of the current schema, created where missing.
void createCurrentSchema(Connection& c) {
    // IF NOT EXISTS leaves a table that is already there untouched, whatever its fields are, so
    // this alone does not prove the schema right; checkFields does that afterwards.
    c.exec(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS tbl_master (id INTEGER PRIMARY KEY, \"Item\" TEXT, "
        "\"Quantity\" TEXT, \"Map Name\" TEXT, \"shape\" TEXT)"));
    c.exec(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS Cord (id INTEGER PRIMARY KEY, \"X Coordinates\" REAL, "
        "\"Y Coordinates\" REAL, \"Map Name\" TEXT)"));
    c.exec(
        QStringLiteral("CREATE TABLE IF NOT EXISTS third (id INTEGER PRIMARY KEY, \"x2\" REAL, "
                       "\"y2\" REAL, \"Map Name\" TEXT)"));
    // With the map name first and id second, SQLite can find the Cord rows of one map already in
    // id order.
    c.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON Cord (\"Map Name\", id)")
               .arg(QLatin1String(kMapIndex)));
}

// Steps that bring a file of schema version v to version v + 1; element 0 upgrades version 1.
// A new schema version appends its step here and changes createCurrentSchema to match.
using UpgradeStep = void (*)(Connection&);
// At schema version 1 the array has no elements and the loop in upgrade does not run; at version 3
// it would need two.
constexpr std::array<UpgradeStep, kSchemaVersion - 1> kUpgrades{};

// SQLite gives 0 for a file in which the number was never set, so a new file reads as older than
// every schema version.
int userVersion(Connection& c) {
    QSqlQuery query = c.exec(QStringLiteral("PRAGMA user_version"));
    return query.next() ? query.value(0).toInt() : 0;
}

void refuseNewer(const Connection& c, int version) {
    if (version > kSchemaVersion) {
        throw DbError(QStringLiteral("The database \"%1\" was written by a newer version of this "
                                     "program (schema version %2; this version knows up to %3) "
                                     "and is left as it is.")
                          .arg(QDir::toNativeSeparators(c.filePath()))
                          .arg(version)
                          .arg(kSchemaVersion));
    }
}

// Looks for names only, not fields. Tables and indexes share one set of names in SQLite, so four
// rows found means that each of the four is there.
bool schemaComplete(Connection& c) {
    QSqlQuery query = c.exec(
        QStringLiteral(
            "SELECT name FROM sqlite_master WHERE type IN ('table', 'index') AND name IN (?, ?, ?, "
            "?)"),
        {QLatin1String(kTables[0].name), QLatin1String(kTables[1].name),
         QLatin1String(kTables[2].name), QLatin1String(kMapIndex)});
    int found = 0;
    while (query.next()) {
        ++found;
    }
    return found == 4;
}

// Brings the file to the current schema in one transaction.
void upgrade(Connection& c) {
    c.beginTransaction();
    // Another program may have done it meanwhile: look again under the write lock.
    const int version = userVersion(c);
    refuseNewer(c, version);
    // Version 0 is treated like version 1, because there is no step from 0. If kSchemaVersion were
    // 3, a file at version 2 would run only element 1, and one at 0 or 1 would run elements 0 and
    // 1.
    for (int v = std::max(version, 1); v < kSchemaVersion; ++v) {
        kUpgrades.at(std::size_t(v - 1))(c);
    }
    createCurrentSchema(c);
    // A pragma takes no bound value; the number is this program's own constant.
    c.exec(QStringLiteral("PRAGMA user_version = %1").arg(kSchemaVersion));
    // The tables and the version number become visible together, so no other program sees the new
    // number without the tables that belong to it.
    c.commit();
}

// A table of that name made by hand may lack fields the program needs.
void checkFields(Connection& c) {
    for (const TableShape& table : kTables) {
        QSqlQuery query = c.exec(QStringLiteral("SELECT name FROM pragma_table_info(?)"),
                                 {QLatin1String(table.name)});
        // Names are compared in lower case because SQLite ignores case in column names: a field
        // made as "item" serves for "Item".
        QSet<QString> names;
        while (query.next()) {
            names.insert(query.value(0).toString().toLower());
        }
        for (const char* field : table.fields) {
            if (field != nullptr && !names.contains(QString::fromLatin1(field).toLower())) {
                throw DbError(
                    QStringLiteral("The database \"%1\" has no field \"%2\" in its table %3.")
                        .arg(QDir::toNativeSeparators(c.filePath()), QLatin1String(field),
                             QLatin1String(table.name)));
            }
        }
        // The key is checked apart because kTables lists only the other fields.
        if (!names.contains(QStringLiteral("id"))) {
            throw DbError(
                QStringLiteral("The database \"%1\" has no key field id in its table %2.")
                    .arg(QDir::toNativeSeparators(c.filePath()), QLatin1String(table.name)));
        }
    }
}

}  // namespace

QString connectionString() {
    return kProvider + QStringLiteral("Data Source=") + kLegacyFolder + QLatin1Char('\\') +
           kLegacyFile;
}

// dataSourceIn compares the folder without trimming, so the blank must already be gone when the
// connection string's data source reaches it.
QString connectionStringSpaced() {
    return kProvider + QStringLiteral("Data Source= ") + kLegacyFolder + QLatin1Char('\\') +
           kLegacyFile;
}

QString databasePath(const platform::DataFolder& folder) {
    return folder.filePath(QStringLiteral("DB1.sqlite"));
}

platform::DataSourceResolver dataSourceIn(const platform::DataFolder& folder) {
    // The folder is captured by copy, so the resolver stays valid after the caller's object is
    // gone.
    return [folder](const QString& dataSource) {
        QString source = dataSource;
        source.replace(QLatin1Char('/'), QLatin1Char('\\'));
        const qsizetype slash = source.lastIndexOf(QLatin1Char('\\'));
        // Without any slash the folder is empty and the file is the whole text, so a bare
        // "DB1.mdb" is refused. "C:/vb6/db1.MDB" splits into "C:\vb6" and "db1.MDB" and is
        // accepted.
        const QString dir = slash < 0 ? QString() : source.left(slash);
        const QString file = source.mid(slash + 1);
        if (dir.compare(kLegacyFolder, Qt::CaseInsensitive) != 0 ||
            file.compare(kLegacyFile, Qt::CaseInsensitive) != 0) {
            throw DbError(QStringLiteral("The data source \"%1\" is not the program's database "
                                         "(%2\\%3).")
                              .arg(dataSource, kLegacyFolder, kLegacyFile));
        }
        return databasePath(folder);
    };
}

std::unique_ptr<Connection> openDatabase(const QString& connectionString,
                                         const platform::DataFolder& folder) {
    QString problem;
    if (!folder.ensureExists(&problem)) {
        throw DbError(problem);
    }
    auto connection = std::make_unique<Connection>();
    connection->open(connectionString, dataSourceIn(folder));
    const int version = userVersion(*connection);
    refuseNewer(*connection, version);
    if (version < kSchemaVersion || !schemaComplete(*connection)) {
        upgrade(*connection);
    } else {
        // The upgrade writes and so finds out by itself whether the file can be written; a file
        // that needs no upgrade has to be asked, or the trouble would show only at the first mark
        // saved.
        connection->requireWritable();
    }
    checkFields(*connection);
    return connection;
}

}  // namespace mapdb

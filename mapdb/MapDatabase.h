#pragma once

#include "platform/DataFolder.h"
#include "platform/Database.h"

#include <QString>

#include <memory>

namespace mapdb {

// The two connection strings the program opens the database with. Both name the same file:
// the blank after the equals sign is not part of the path.
QString connectionString();        // "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=C:\vb6\DB1.mdb"
QString connectionStringSpaced();  // "Provider=Microsoft.Jet.OLEDB.4.0;Data Source= C:\vb6\DB1.mdb"

// The database file in the data folder: DB1.sqlite.
QString databasePath(const platform::DataFolder& folder);

// Resolves the data source of the connection strings: the legacy folder "C:\vb6" stands for
// the data folder and "DB1.mdb" (in any letter case) for DB1.sqlite. Anything else is refused.
platform::DataSourceResolver dataSourceIn(const platform::DataFolder& folder);

// The schema version stored in PRAGMA user_version.
inline constexpr int kSchemaVersion = 1;

// Opens the database through a connection string, creating the folder, the file and any
// missing table (with its index) first, and migrating an older schema forward. A file that is
// not a database, cannot be opened or cannot be written is reported as DbError naming the file
// with the database's own text, and left unchanged.
std::unique_ptr<platform::Connection> openDatabase(const QString& connectionString,
                                                   const platform::DataFolder& folder);

}  // namespace mapdb

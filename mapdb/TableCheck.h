#pragma once

#include "platform/Database.h"

#include <QStringList>

#include <functional>

namespace mapdb {

// The fields a table has, in the engine's own spelling; empty when there is no such table.
using FieldsOf = std::function<QStringList(const char* table)>;

// What a look at the three mark tables finds.
struct TablesFound {
    int present = 0;                // how many of the three there are
    const char* missing = nullptr;  // the first one that is not there
    bool all() const;
    bool none() const { return present == 0; }
};

// Checks every table of statements::kTables that the database has for the fields the program
// needs, comparing names as the engine does (SQLite ignores letter case in them, PostgreSQL
// does not). Throws DbError through the connection for a table that lacks one.
TablesFound checkTables(platform::Connection& connection, const QString& failing,
                        const FieldsOf& fieldsOf, Qt::CaseSensitivity names);

// Throws for a database that holds some of the three tables but not all: its marks cannot be
// read whole.
void refuseSomeTables(platform::Connection& connection, const QString& failing,
                      const TablesFound& found);

}  // namespace mapdb

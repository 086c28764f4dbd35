/*
 * Sorts a database by how many of the mark tables it holds: none, some or all. checkTables counts
 * the tables through a lookup the caller supplies and fails on one that lacks a needed field;
 * refuseSomeTables then takes that count and fails only on the mixed case, so a database with none
 * of the tables passes both.
 */
#include "mapdb/TableCheck.h"

#include "mapdb/Statements.h"

namespace mapdb {

bool TablesFound::all() const {
    return present == int(statements::kTables.size());
}

TablesFound checkTables(platform::Connection& connection, const QString& failing,
                        const FieldsOf& fieldsOf, Qt::CaseSensitivity names) {
    TablesFound found;
    for (const statements::TableShape& table : statements::kTables) {
        const QStringList fields = fieldsOf(table.name);
        // An empty field list means the table is absent, which is not a failure yet: only the
        // first absent name is kept, for refuseSomeTables to report.
        if (fields.isEmpty()) {
            if (found.missing == nullptr) {
                found.missing = table.name;
            }
            continue;
        }
        ++found.present;
        for (const char* field : table.fields) {
            // Null entries in a table's field list name no field and are skipped.
            if (field != nullptr && !fields.contains(QLatin1String(field), names)) {
                connection.fail(failing, {QStringLiteral("its table %1 has no field \"%2\"")
                                              .arg(QLatin1String(table.name), QLatin1String(field)),
                                          platform::Remedy::OtherDatabase});
            }
        }
    }
    return found;
}

void refuseSomeTables(platform::Connection& connection, const QString& failing,
                      const TablesFound& found) {
    // With 2 of 3 tables present both tests hold and this fails; missing is set by then, because
    // an absent table is what kept the count below the full number.
    if (!found.none() && !found.all()) {
        connection.fail(failing,
                        {QStringLiteral("it has no table %1 (its marks are stored in three tables)")
                             .arg(QLatin1String(found.missing)),
                         platform::Remedy::OtherDatabase});
    }
}

}  // namespace mapdb

#include "support/DamagedDatabase.h"

#include "support/DbRows.h"

#include "platform/Database.h"

#include <QFile>
#include <QTest>

namespace {

void fill(const QString& path, const QString& mapName, int marks) {
    auto c = openSqliteFile(path);
    // The rollback journal leaves every page in the file itself once committed.
    c->exec(QStringLiteral("PRAGMA journal_mode = DELETE"));
    c->exec(
        QStringLiteral("CREATE TABLE \"tbl_master\" (\"id\" INTEGER PRIMARY KEY, \"Item\" "
                       "TEXT, \"Quantity\" TEXT, \"Map Name\" TEXT, \"shape\" TEXT)"));
    c->exec(
        QStringLiteral("CREATE TABLE \"Cord\" (\"id\" INTEGER PRIMARY KEY, \"X Coordinates\" "
                       "REAL, \"Y Coordinates\" REAL, \"Map Name\" TEXT)"));
    c->exec(
        QStringLiteral("CREATE TABLE \"third\" (\"id\" INTEGER PRIMARY KEY, \"x2\" REAL, "
                       "\"y2\" REAL, \"Map Name\" TEXT)"));
    c->exec(QStringLiteral("CREATE INDEX \"Cord_MapName_id\" ON \"Cord\" (\"Map Name\", \"id\")"));
    c->exec(QStringLiteral("BEGIN"));
    // Row by row, the three tables in turn, as the program stores marks: the pages of the last
    // marks are the last pages of the file.
    for (int key = 1; key <= marks; ++key) {
        c->exec(QStringLiteral("INSERT INTO \"tbl_master\" VALUES (?, ?, '300m2', ?, 'Square')"),
                {key, QStringLiteral("hotel number %1").arg(key), mapName});
        c->exec(QStringLiteral("INSERT INTO \"Cord\" VALUES (?, ?, ?, ?)"),
                {key, double(key % 300), double(key % 200), mapName});
        c->exec(QStringLiteral("INSERT INTO \"third\" VALUES (?, ?, ?, ?)"),
                {key, double(key % 300 + 20), double(key % 200 + 20), mapName});
    }
    c->exec(QStringLiteral("COMMIT"));
}

}  // namespace

void makeDamagedDatabase(const QString& path, const QString& mapName, int marks, int damagedPages) {
    fill(path, mapName, marks);
    QFile file(path);
    QVERIFY2(file.open(QIODevice::ReadWrite), qPrintable(file.errorString()));
    const QByteArray header = file.read(100);
    QCOMPARE(header.size(), 100);
    // The page size, big-endian at offset 16.
    const qint64 pageSize = (quint8(header[16]) << 8) | quint8(header[17]);
    const qint64 pages = file.size() / pageSize;
    QVERIFY2(pages > 2 * damagedPages, "too few pages to damage the last ones alone");
    QVERIFY(file.seek((pages - damagedPages) * pageSize));
    const QByteArray garbage(int(damagedPages * pageSize), char(0xff));
    QCOMPARE(file.write(garbage), garbage.size());
}

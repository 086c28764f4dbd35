// The database part of reopening a map: how long the mark store takes to fetch one map's marks,
// with a fresh connection each time as the program opens one, depending on the size of the
// database and on the size of the map. Converting and drawing the marks (the display's part) is
// not measured here.
//
// 1. A map of 100 marks in a database of 1,000 marks, against the same map in a database of
//    1,000,000 marks over 10,000 maps: the larger file may cost at most 1.5 times as much.
// 2. A map of 10,000 marks against one of 1,000 marks, both scattered through the large
//    database: ten times the marks may cost at most 12 times as much.

#include "BenchSupport.h"
#include "mapdb/SqliteMarkStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

using bench::Clock;

constexpr double kDatabaseSizeLimit = 1.5;
constexpr double kMapSizeLimit = 12.0;

using bench::medianSeconds;
using bench::secondsSince;

// Appends marks with keys first, first + step, ... (count of them) in one statement; mark i
// (counting from 0) belongs to map "map%05d.jpg" of i modulo maps, or to fixedMap when given.
void appendMarks(platform::Connection& c, qint64 first, qint64 step, qint64 count, qint64 maps,
                 const QString& fixedMap = {}) {
    const QString keys = QStringLiteral(
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < ?) ");
    const QString map =
        QStringLiteral("CASE WHEN ? = '' THEN printf('map%05d.jpg', i % ?) ELSE ? END");
    const QVariantList mapValues = {fixedMap.isNull() ? QStringLiteral("") : fixedMap, maps,
                                    fixedMap};
    c.exec(keys +
               QStringLiteral("INSERT INTO tbl_master (id, \"Item\", \"Quantity\", "
                              "\"Map Name\", \"shape\") SELECT ? + i * ?, 'hotel', '300m2', ") +
               map + QStringLiteral(", CASE i % 2 WHEN 0 THEN 'Square' ELSE 'Circle' END FROM n"),
           QVariantList{count, first, step} + mapValues);
    c.exec(keys +
               QStringLiteral("INSERT INTO Cord (id, \"X Coordinates\", \"Y Coordinates\", "
                              "\"Map Name\") SELECT ? + i * ?, i % 640 + 0.25, i % 600 + 0.5, ") +
               map + QStringLiteral(" FROM n"),
           QVariantList{count, first, step} + mapValues);
    c.exec(keys +
               QStringLiteral("INSERT INTO third (id, \"x2\", \"y2\", \"Map Name\") SELECT "
                              "? + i * ?, i % 640 + 30.75, i % 600 + 20.125, ") +
               map + QStringLiteral(" FROM n"),
           QVariantList{count, first, step} + mapValues);
}

// Fills a store's file in one transaction.
void fill(mapdb::SqliteMarkStore& store, const std::function<void(platform::Connection&)>& add) {
    auto c = store.openForWriting();
    platform::Transaction transaction(*c, QStringLiteral("BEGIN IMMEDIATE"),
                                      QStringLiteral("cannot be written"));
    add(*c);
    transaction.commit();
}

// The bytes a mark's texts take on the heap (QString data: a 16-byte header and the UTF-16
// characters with their terminator), beside the StoredMark itself.
std::size_t payloadBytes(const mapdb::StoredMark& mark) {
    std::size_t bytes = 0;
    for (const QVariant* text : {&mark.item, &mark.quantity, &mark.shape}) {
        if (text->typeId() == QMetaType::QString) {
            bytes += 16 + (std::size_t(text->toString().size()) + 1) * 2;
        }
    }
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir temp;
    if (!temp.isValid()) {
        std::printf("FAIL: no temporary folder\n");
        return 1;
    }
    const QString smallDir = temp.filePath(QStringLiteral("small"));
    const QString largeDir = temp.filePath(QStringLiteral("large"));
    const QString map = QStringLiteral("map00003.jpg");
    bool pass = true;

    std::printf(
        "Database part of reopening a map (the mark store; the display's conversion "
        "and drawing are not included)\n\n");
    try {
        mapdb::SqliteMarkStore small(QDir(smallDir).filePath(QStringLiteral("DB1.sqlite")));
        mapdb::SqliteMarkStore large(QDir(largeDir).filePath(QStringLiteral("DB1.sqlite")));
        auto start = Clock::now();
        fill(small, [](platform::Connection& c) { appendMarks(c, 1, 1, 1000, 10); });
        // Keys 2, 4, 6 ...: the odd keys are left for the two maps of part 2, so that their
        // marks lie scattered through the file as a map's marks do when it grows among others.
        fill(large, [](platform::Connection& c) { appendMarks(c, 2, 2, 1000000, 10000); });
        std::printf("built the databases of 1,000 and 1,000,000 marks in %.1f s\n\n",
                    secondsSince(start));

        // 1. The size of the database.
        std::size_t found = 0;
        const double inSmall = medianSeconds([&] { found = small.marksOfMap(map).size(); }, 5, 51);
        const std::size_t foundSmall = found;
        const double inLarge = medianSeconds([&] { found = large.marksOfMap(map).size(); }, 5, 51);
        const std::size_t foundLarge = found;
        const double sizeRatio = inLarge / inSmall;
        const bool sizeOk =
            foundSmall == 100 && foundLarge == 100 && sizeRatio <= kDatabaseSizeLimit;
        pass = pass && sizeOk;
        std::printf("1. a map of 100 marks (median of 51 runs, each on a fresh connection)\n");
        std::printf("   in 1,000 marks:      %8.1f us (%zu marks)\n", inSmall * 1e6, foundSmall);
        std::printf("   in 1,000,000 marks:  %8.1f us (%zu marks)\n", inLarge * 1e6, foundLarge);
        std::printf("   ratio %.2f (limit %.1f): %s\n\n", sizeRatio, kDatabaseSizeLimit,
                    sizeOk ? "PASS" : "FAIL");

        // 2. The size of the map.
        start = Clock::now();
        fill(large, [](platform::Connection& c) {
            appendMarks(c, 201, 200, 10000, 1, QStringLiteral("big.jpg"));
            appendMarks(c, 1103, 2000, 1000, 1, QStringLiteral("mid.jpg"));
        });
        std::printf("added a map of 10,000 and one of 1,000 marks in %.1f s\n",
                    secondsSince(start));

        large.marksOfMap(QStringLiteral("mid.jpg"));  // fills the page cache
        const long before = residentBytes();
        const auto bigMarks = large.marksOfMap(QStringLiteral("big.jpg"));
        const long grown = residentBytes() - before;
        std::size_t payload = 0;
        for (const auto& mark : bigMarks) {
            payload += payloadBytes(mark);
        }

        const double mid = medianSeconds(
            [&] { found = large.marksOfMap(QStringLiteral("mid.jpg")).size(); }, 3, 21);
        const std::size_t foundMid = found;
        const double big = medianSeconds(
            [&] { found = large.marksOfMap(QStringLiteral("big.jpg")).size(); }, 2, 11);
        const std::size_t foundBig = found;
        const double mapRatio = big / mid;
        const bool mapOk = foundMid == 1000 && foundBig == 10000 && bigMarks.size() == 10000 &&
                           mapRatio <= kMapSizeLimit;
        pass = pass && mapOk;
        std::printf("2. maps scattered through 1,011,000 marks (median of 21 and 11 runs)\n");
        std::printf("   1,000 marks:   %8.2f ms (%zu marks)\n", mid * 1e3, foundMid);
        std::printf("   10,000 marks:  %8.2f ms (%zu marks)\n", big * 1e3, foundBig);
        std::printf("   ratio %.2f (limit %.0f): %s\n", mapRatio, kMapSizeLimit,
                    mapOk ? "PASS" : "FAIL");
        std::printf(
            "   per mark: %.2f us; memory %zu bytes (StoredMark) + %.0f bytes of text = "
            "%.0f bytes; resident memory grew by %.0f bytes per mark\n\n",
            big / double(foundBig) * 1e6, sizeof(mapdb::StoredMark),
            double(payload) / double(bigMarks.size()),
            double(sizeof(mapdb::StoredMark)) + double(payload) / double(bigMarks.size()),
            double(grown) / double(bigMarks.size()));
    } catch (const platform::DbError& error) {
        std::printf("FAIL: %s\n", error.what());
        return 1;
    }
    std::printf("%s\n", pass ? "PASS" : "FAIL");
    return pass ? 0 : 1;
}

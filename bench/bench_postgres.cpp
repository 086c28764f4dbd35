// The team database on a PostgreSQL server of the benchmark's own (a new cluster on a Unix
// socket, writing to disk as a real server does), through the program's mark store, which opens
// a fresh connection for every operation as the program does.
//
// 1. Reopening a map of 100 marks in a database of 1,000,000 marks over 10,000 maps may cost at
//    most 1.5 times as much as in one of 1,000 marks.
// 2. Eight writers appending 1,000 marks each at the same time: all 8,000 stored whole, each
//    writer's in its order, and together in no more time than one writer appending 8,000.
// For comparison, part 2 is also run on the local file (DB1.sqlite); those figures are not
// checked.

#include "mapdb/PostgresMarkStore.h"
#include "mapdb/SqliteMarkStore.h"
#include "mapdb/Statements.h"
#include "platform/Database.h"
#include "support/PostgresServer.h"

#include "BenchNetwork.h"
#include "BenchSupport.h"

#include <QCoreApplication>
#include <QMap>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <latch>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using bench::Clock;

constexpr double kDatabaseSizeLimit = 1.5;
constexpr int kWriters = 8;
constexpr int kMarksPerWriter = 1000;

using bench::medianSeconds;
using bench::secondsSince;

// Fills a database that has the program's tables with count marks, mark i (from 1) on map
// "map%05d.jpg" of i modulo maps, so that each map's marks lie scattered through the tables.
void fill(PostgresServer& server, const QString& database, qint64 count, qint64 maps) {
    auto c = server.connect(database);
    const QString map = QStringLiteral("format('map%s.jpg', lpad((i % ?)::text, 5, '0'))");
    c->begin(QStringLiteral("BEGIN"), QStringLiteral("cannot be filled"));
    c->exec(QStringLiteral("INSERT INTO \"tbl_master\" (\"id\", \"Item\", \"Quantity\", "
                           "\"Map Name\", \"shape\") SELECT i, 'hotel', '300m2', ") +
                map +
                QStringLiteral(", CASE i % 2 WHEN 0 THEN 'Square' ELSE 'Circle' END FROM "
                               "generate_series(1, ?) AS i"),
            {maps, count});
    c->exec(QStringLiteral("INSERT INTO \"Cord\" (\"id\", \"X Coordinates\", \"Y Coordinates\", "
                           "\"Map Name\") SELECT i, i % 640 + 0.25, i % 600 + 0.5, ") +
                map + QStringLiteral(" FROM generate_series(1, ?) AS i"),
            {maps, count});
    c->exec(QStringLiteral("INSERT INTO \"third\" (\"id\", \"x2\", \"y2\", \"Map Name\") SELECT i, "
                           "i % 640 + 30.75, i % 600 + 20.125, ") +
                map + QStringLiteral(" FROM generate_series(1, ?) AS i"),
            {maps, count});
    c->exec(QStringLiteral("SELECT setval(pg_get_serial_sequence('\"tbl_master\"', 'id'), ?)"),
            {count});
    c->commit(QStringLiteral("cannot be filled"));
    // As a database in use is: its statistics and visibility known, and the pages the load
    // dirtied written out.
    c->exec(QStringLiteral("VACUUM ANALYZE"));
    c->exec(QStringLiteral("CHECKPOINT"));
}

mapdb::NewMark markOf(int writer, int i) {
    const QString map = QStringLiteral("writer%1.jpg").arg(writer);
    return {QStringLiteral("hotel"), QStringLiteral("300m2"), QStringLiteral("Square"), map, map,
            {float(i), 200},         {float(i) + 30, 240}};
}

// writers threads, each with a store of its own from makeStore, append marks marks each, all
// starting at once. Gives the seconds until the last one finished; failures go into failures.
double appendAtOnce(int writers, int marks,
                    const std::function<std::unique_ptr<mapdb::MarkStore>()>& makeStore,
                    QStringList& failures) {
    std::latch ready(writers + 1);
    std::mutex failed;
    std::vector<std::thread> threads;
    for (int w = 0; w < writers; ++w) {
        threads.emplace_back([&, w] {
            std::unique_ptr<mapdb::MarkStore> store = makeStore();
            ready.arrive_and_wait();
            try {
                for (int i = 0; i < marks; ++i) {
                    store->append(markOf(w, i));
                }
            } catch (const platform::DbError& error) {
                const std::lock_guard<std::mutex> lock(failed);
                failures << error.text();
            }
        });
    }
    ready.arrive_and_wait();
    const auto start = Clock::now();
    for (std::thread& thread : threads) {
        thread.join();
    }
    return secondsSince(start);
}

// Whether every writer's marks are all there, whole, in the order the writer stored them.
bool allWhole(mapdb::MarkStore& store, int writers, int marks) {
    for (int w = 0; w < writers; ++w) {
        const auto stored = store.marksOfMap(QStringLiteral("writer%1.jpg").arg(w));
        if (int(stored.size()) != marks) {
            return false;
        }
        for (int i = 0; i < marks; ++i) {
            const auto checked = mapdb::checkMark(stored[std::size_t(i)]);
            if (!checked || checked->start.x != float(i) || checked->end.x != float(i) + 30) {
                return false;
            }
        }
    }
    return true;
}

qint64 count(PostgresServer& server, const QString& database, const QString& sql) {
    QSqlQuery query = server.connect(database)->exec(sql);
    return query.next() ? query.value(0).toLongLong() : -1;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::printf(
        "The team database on PostgreSQL (a server of the benchmark's own, on a Unix "
        "socket, writing to disk)\n\n");
    PostgresServer server(true);
    if (!bench::running(server)) {
        return 1;
    }
    bool pass = true;
    const auto storeOf = [&](const QString& database) {
        return std::make_unique<mapdb::PostgresMarkStore>(
            mapdb::PostgresAddress::parse(server.address(database)));
    };
    try {
        // 1. The size of the database.
        const QString small = server.createDatabase();
        const QString large = server.createDatabase();
        auto smallStore = storeOf(small);
        auto largeStore = storeOf(large);
        auto start = Clock::now();
        smallStore->openForWriting();
        largeStore->openForWriting();
        fill(server, small, 1000, 10);
        fill(server, large, 1000000, 10000);
        std::printf("built the databases of 1,000 and 1,000,000 marks in %.1f s\n\n",
                    secondsSince(start));

        const QString map = QStringLiteral("map00003.jpg");
        std::size_t found = 0;
        const double connecting = medianSeconds([&] { storeOf(small)->openForReading(); }, 5, 51);
        const double inSmall =
            medianSeconds([&] { found = smallStore->marksOfMap(map).size(); }, 5, 51);
        const std::size_t foundSmall = found;
        const double inLarge =
            medianSeconds([&] { found = largeStore->marksOfMap(map).size(); }, 5, 51);
        const std::size_t foundLarge = found;
        const double ratio = inLarge / inSmall;
        const bool sizeOk = foundSmall == 100 && foundLarge == 100 && ratio <= kDatabaseSizeLimit;
        pass = pass && sizeOk;
        std::printf(
            "1. reopening a map of 100 marks (median of 51 runs on the store's kept "
            "connection; a new connection alone takes %.1f us)\n",
            connecting * 1e6);
        std::printf("   in 1,000 marks:      %8.1f us (%zu marks)\n", inSmall * 1e6, foundSmall);
        std::printf("   in 1,000,000 marks:  %8.1f us (%zu marks)\n", inLarge * 1e6, foundLarge);
        std::printf("   ratio %.2f (limit %.1f): %s\n\n", ratio, kDatabaseSizeLimit,
                    sizeOk ? "PASS" : "FAIL");

        // 2. Writers at the same time.
        const int total = kWriters * kMarksPerWriter;
        const QString alone = server.createDatabase();
        const QString together = server.createDatabase();
        storeOf(alone)->openForWriting();
        storeOf(together)->openForWriting();
        QStringList failures;
        const double oneWriter = appendAtOnce(
            1, total, [&] { return storeOf(alone); }, failures);
        const double eightWriters = appendAtOnce(
            kWriters, kMarksPerWriter, [&] { return storeOf(together); }, failures);
        const QString lengths = QStringLiteral(
            "SELECT count(*) FROM \"tbl_master\" m JOIN \"Cord\" c ON c.\"id\" = m.\"id\" JOIN "
            "\"third\" t ON t.\"id\" = m.\"id\" WHERE (SELECT count(*) FROM \"tbl_master\") = "
            "(SELECT count(*) FROM \"Cord\") AND (SELECT count(*) FROM \"Cord\") = (SELECT "
            "count(*) FROM \"third\")");
        const qint64 wholeAlone = count(server, alone, lengths);
        const qint64 wholeTogether = count(server, together, lengths);
        const bool ordered = allWhole(*storeOf(together), kWriters, kMarksPerWriter) &&
                             allWhole(*storeOf(alone), 1, total);
        const bool writersOk = failures.isEmpty() && wholeAlone == total &&
                               wholeTogether == total && ordered && eightWriters <= oneWriter;
        pass = pass && writersOk;
        std::printf(
            "2. appending 8,000 marks, each in a transaction of its own on a fresh "
            "connection\n");
        std::printf("   one writer:                 %6.2f s (%.0f marks/s), %lld stored whole\n",
                    oneWriter, total / oneWriter, wholeAlone);
        std::printf("   eight writers at once:      %6.2f s (%.0f marks/s), %lld stored whole\n",
                    eightWriters, total / eightWriters, wholeTogether);
        std::printf("   each writer's marks in its order: %s; failures: %lld\n",
                    ordered ? "yes" : "no", qint64(failures.size()));
        for (const QString& failure : failures.mid(0, 3)) {
            std::printf("   %s\n", qPrintable(failure));
        }
        std::printf("   eight at once no slower than one (%.2f times as fast): %s\n\n",
                    oneWriter / eightWriters, writersOk ? "PASS" : "FAIL");

        // The same on the local file, for comparison.
        QTemporaryDir temp;
        const QString aloneFile = temp.filePath(QStringLiteral("alone/DB1.sqlite"));
        const QString togetherFile = temp.filePath(QStringLiteral("together/DB1.sqlite"));
        QStringList localFailures;
        const double localOne = appendAtOnce(
            1, total, [&] { return std::make_unique<mapdb::SqliteMarkStore>(aloneFile); },
            localFailures);
        const double localEight = appendAtOnce(
            kWriters, kMarksPerWriter,
            [&] { return std::make_unique<mapdb::SqliteMarkStore>(togetherFile); }, localFailures);
        mapdb::SqliteMarkStore localTogether(togetherFile);
        std::printf("   for comparison, the local file DB1.sqlite (not checked):\n");
        std::printf("   one writer:                 %6.2f s (%.0f marks/s)\n", localOne,
                    total / localOne);
        std::printf(
            "   eight writers at once:      %6.2f s (%.0f marks/s), all whole: %s, "
            "failures: %lld\n\n",
            localEight, total / localEight,
            allWhole(localTogether, kWriters, kMarksPerWriter) ? "yes" : "no",
            qint64(localFailures.size()));
    } catch (const platform::DbError& error) {
        std::printf("FAIL: %s\n", qPrintable(error.text()));
        return 1;
    }
    std::printf("%s\n", pass ? "PASS" : "FAIL");
    return pass ? 0 : 1;
}

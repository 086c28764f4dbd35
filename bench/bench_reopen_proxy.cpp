// Reopening a map of 1,000 marks on a team database as the user waits for it, direct and over
// a slow network: the real program on xcb under a private X server, on a PostgreSQL server of
// the benchmark's own, reached either on its Unix socket or through a proxy that delays every
// byte 25 ms each way. "Open Tessmar Image...." opens the map and draws its marks; the time runs
// until every mark's labels are on the picture, the window has painted and answers an event.
//
// Before each reopen the form is cleared. Each program reopens once untimed (its store
// connects), then the two reopen in turn, seven
// times each. Through the proxy a reopen may take at most 1.5 times the direct one plus one
// round trip through the proxy (medians): the marks come in one query, not one per mark or per
// connection.

#include "BenchNetwork.h"
#include "BenchSupport.h"
#include "BenchWindow.h"
#include "mapdb/PostgresAddress.h"
#include "mapdb/PostgresMarkStore.h"

#include <QApplication>
#include <QFileInfo>

#include <cstdio>
#include <memory>
#include <vector>

using bench::Clock;
using bench::millisecondsSince;

namespace {

constexpr int kMarks = 1000;
constexpr int kLabelsPerMark = 2;
constexpr int kRuns = 7;
constexpr int kDelayMs = 25;
constexpr double kRatioLimit = 1.5;

// Stores kMarks marks of mapName, squares and circles spread over a 1000 by 1000 picture.
void fill(PostgresServer& server, const QString& database, const QString& mapName) {
    auto c = server.connect(database);
    c->begin(QStringLiteral("BEGIN"), QStringLiteral("cannot be filled"));
    c->exec(
        QStringLiteral("INSERT INTO \"tbl_master\" (\"id\", \"Item\", \"Quantity\", "
                       "\"Map Name\", \"shape\") SELECT i, 'hotel', '300m2', ?, CASE i % 2 "
                       "WHEN 0 THEN 'Square' ELSE 'Circle' END FROM generate_series(1, ?) AS i"),
        {mapName, kMarks});
    c->exec(QStringLiteral("INSERT INTO \"Cord\" (\"id\", \"X Coordinates\", \"Y Coordinates\", "
                           "\"Map Name\") SELECT i, i * 37 % 900 + 0.25, i * 53 % 900 + 0.5, ? "
                           "FROM generate_series(1, ?) AS i"),
            {mapName, kMarks});
    c->exec(QStringLiteral("INSERT INTO \"third\" (\"id\", \"x2\", \"y2\", \"Map Name\") SELECT "
                           "i, i * 37 % 900 + 40.75, i * 53 % 900 + 30.125, ? FROM "
                           "generate_series(1, ?) AS i"),
            {mapName, kMarks});
    c->exec(QStringLiteral("SELECT setval(pg_get_serial_sequence('\"tbl_master\"', 'id'), ?)"),
            {kMarks});
    c->commit(QStringLiteral("cannot be filled"));
    c->exec(QStringLiteral("VACUUM ANALYZE"));
}

// The real program on a team database, its main window shown.
class ProgramOnTeamDatabase : public bench::ProgramWindow {
  public:
    ProgramOnTeamDatabase(const QString& dataPath, const QString& address, const QString& map)
        : ProgramWindow(dataPath, std::make_unique<mapdb::PostgresMarkStore>(
                                      mapdb::PostgresAddress::parse(address))),
          map_(map) {}

    // Clears the form (a reopen draws on what is shown), then reopens the map's marks; gives
    // the ms until they are all drawn, painted and answering.
    double reopen() {
        ui().Delet->trigger();
        bench::waitUntilAnswering();
        const Clock::time_point cleared = Clock::now();
        bench::runEventsUntil([&] { return bench::secondsSince(cleared) > 0.2; });
        if (box().document().items().count() != 0) {
            std::printf("FAIL: Clear Form left labels on the picture\n");
            std::exit(2);
        }
        dialogs().fileToOpen = map_;
        const int paintsBefore = painted().paints();
        const Clock::time_point start = Clock::now();
        ui().Loads->trigger();
        // Marks may come in slices, each painted: it is done when the last one is.
        const auto labels = [&] { return box().document().items().count(); };
        int seen = paintsBefore;
        do {
            bench::waitUntilPaintedAndAnswering(painted(), seen, "a reopen");
            seen = painted().paints();
        } while (labels() < kMarks * kLabelsPerMark && bench::secondsSince(start) < 120);
        const double ms = millisecondsSince(start);
        if (!messages().isEmpty() || labels() != kMarks * kLabelsPerMark) {
            std::printf("FAIL: the reopen drew %d labels, not %d\n", labels(),
                        kMarks * kLabelsPerMark);
            std::exit(2);
        }
        return ms;
    }

  private:
    QString map_;
};

}  // namespace

int main(int argc, char* argv[]) {
    bench::PrivateX x;
    QApplication app(argc, argv);
    bench::TempFolder temp;
    PostgresServer server(true);
    if (!bench::running(server)) {
        return 1;
    }
    bench::DelayProxy proxy(server, kDelayMs);
    if (!bench::running(proxy)) {
        return 1;
    }
    const QString map = bench::writeMap(temp, 1000);
    std::vector<double> direct;
    std::vector<double> delayed;
    double roundTrip = 0;
    try {
        const QString database = server.createDatabase();
        mapdb::PostgresMarkStore(mapdb::PostgresAddress::parse(server.address(database)))
            .openForWriting();
        fill(server, database, QFileInfo(map).fileName());
        roundTrip = bench::roundTripMs(*proxy.connect(database));
        ProgramOnTeamDatabase near(temp.filePath(QStringLiteral("direct")),
                                   server.address(database), map);
        ProgramOnTeamDatabase far(temp.filePath(QStringLiteral("proxy")), proxy.address(database),
                                  map);
        std::printf("first reopen (connecting): direct %.1f ms, through the proxy %.1f ms\n",
                    near.reopen(), far.reopen());
        const int connectionsBefore = proxy.connections();
        for (int i = 0; i < kRuns; ++i) {
            direct.push_back(near.reopen());
            delayed.push_back(far.reopen());
        }
        std::printf("connections through the proxy during the %d timed reopens: %d\n", kRuns,
                    proxy.connections() - connectionsBefore);
    } catch (const platform::DbError& error) {
        std::printf("FAIL: %s\n", qPrintable(error.text()));
        return 1;
    }
    bench::printRuns("reopening 1,000 marks direct", direct);
    bench::printRuns("reopening 1,000 marks through the proxy (25 ms each way)", delayed);
    const double limit = kRatioLimit * bench::median(direct) + roundTrip;
    std::printf(
        "limit: 1.5 x %.1f ms + one round trip %.1f ms = %.1f ms; through the proxy "
        "%.1f ms (%.1f round trips more than direct)\n",
        bench::median(direct), roundTrip, limit, bench::median(delayed),
        (bench::median(delayed) - bench::median(direct)) / roundTrip);
    const bool ok = bench::check(bench::median(delayed) <= limit,
                                 "reopening 1,000 marks through the proxy within 1.5 times direct "
                                 "plus one round trip");
    return ok ? 0 : 1;
}

// Propagation of marks between copies of the program: kCopies headless copies on one database
// (each a store thread watching the change log, as the window's copy does), each storing one
// mark a second for kSeconds. Every copy must see every other copy's every mark, none of its
// own, and the delay from a mark's commit (its writer told it is stored) to its arrival in
// another copy is taken for every pair: p50 and p99, the p99 within 1 s on PostgreSQL and
// 1.5 s on SQLite. The copies run the event loop of this process, as the program's would.

#include "BenchNetwork.h"
#include "BenchSupport.h"
#include "BenchWindow.h"
#include "mapdb/PostgresAddress.h"
#include "mapdb/PostgresMarkStore.h"
#include "mapdb/SqliteMarkStore.h"
#include "mapdb/StoreWorker.h"
#include "support/PostgresServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace {

constexpr int kCopies = 8;
constexpr int kSeconds = 60;

struct Outcome {
    std::vector<double> delaysMs;
    int missing = 0;  // marks of another copy a copy never saw
    int echoed = 0;   // own marks a copy was told about
};

Outcome run(const std::function<std::unique_ptr<mapdb::MarkStore>()>& store) {
    Outcome outcome;
    QElapsedTimer clock;
    clock.start();
    std::vector<std::unique_ptr<mapdb::StoreThread>> copies;
    std::map<qint64, std::pair<int, double>> committed;  // key: writer, commit time in ms
    std::vector<std::map<qint64, double>> arrived(kCopies);
    for (int i = 0; i < kCopies; ++i) {
        copies.push_back(std::make_unique<mapdb::StoreThread>(store()));
        mapdb::StoreThread& copy = *copies.back();
        QObject::connect(&copy, &mapdb::StoreThread::appended, &copy,
                         [&, i](quint64, const mapdb::StoredMark& mark) {
                             committed[mark.key] = {i, double(clock.nsecsElapsed()) / 1e6};
                         });
        QObject::connect(&copy, &mapdb::StoreThread::markArrived, &copy,
                         [&, i](const mapdb::StoredMark& mark, const QString&, bool) {
                             arrived[std::size_t(i)][mark.key] = double(clock.nsecsElapsed()) / 1e6;
                         });
        copy.watch();
    }
    // Each copy's first mark a second apart from the others', spread over the second.
    bench::runEventsUntil([&] { return clock.elapsed() > 1000; }, 5000);
    std::vector<std::unique_ptr<QTimer>> timers;
    int written = 0;
    for (int i = 0; i < kCopies; ++i) {
        auto timer = std::make_unique<QTimer>();
        QObject::connect(timer.get(), &QTimer::timeout, [&, i] {
            if (written >= kCopies * kSeconds) {
                return;
            }
            ++written;
            copies[std::size_t(i)]->append({QStringLiteral("copy %1").arg(i),
                                            QStringLiteral("1m2"),
                                            QStringLiteral("Square"),
                                            QStringLiteral("town.png"),
                                            QStringLiteral("town.png"),
                                            {float(i), 1},
                                            {float(i) + 5, 6}});
        });
        QTimer::singleShot(i * 1000 / kCopies, timer.get(), [t = timer.get()] { t->start(1000); });
        timers.push_back(std::move(timer));
    }
    const auto allSeen = [&] {
        if (written < kCopies * kSeconds || int(committed.size()) < kCopies * kSeconds) {
            return false;
        }
        for (int i = 0; i < kCopies; ++i) {
            if (int(arrived[std::size_t(i)].size()) < kCopies * kSeconds - kSeconds) {
                return false;
            }
        }
        return true;
    };
    bench::runEventsUntil(allSeen, (kSeconds + 30) * 1000);
    for (const auto& [key, writer] : committed) {
        for (int i = 0; i < kCopies; ++i) {
            const auto found = arrived[std::size_t(i)].find(key);
            if (i == writer.first) {
                outcome.echoed += found != arrived[std::size_t(i)].end() ? 1 : 0;
            } else if (found == arrived[std::size_t(i)].end()) {
                ++outcome.missing;
            } else {
                outcome.delaysMs.push_back(std::max(0.0, found->second - writer.second));
            }
        }
    }
    outcome.missing += (kCopies * kSeconds - int(committed.size())) * (kCopies - 1);
    timers.clear();
    copies.clear();
    return outcome;
}

bool report(const char* engine, const Outcome& outcome, double limitMs) {
    const double p50 = bench::percentile(outcome.delaysMs, 0.5);
    const double p99 = bench::percentile(outcome.delaysMs, 0.99);
    std::printf(
        "%s: %d copies, one mark a second each for %d s: %zu arrivals, p50 %.0f ms, "
        "p99 %.0f ms (limit %.0f ms), %d missing, %d own marks told back\n",
        engine, kCopies, kSeconds, outcome.delaysMs.size(), p50, p99, limitMs, outcome.missing,
        outcome.echoed);
    bool pass = bench::check(outcome.missing == 0 && outcome.echoed == 0,
                             "every copy saw every other copy's every mark, and none of its own");
    pass = bench::check(!outcome.delaysMs.empty() && p99 <= limitMs,
                        "p99 of the delay from commit to arrival within the limit") &&
           pass;
    return pass;
}

}  // namespace

int main(int argc, char* argv[]) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QCoreApplication app(argc, argv);
    bench::TempFolder temp;
    bool pass = true;
    const QString path = temp.filePath(QStringLiteral("DB1.sqlite"));
    mapdb::SqliteMarkStore(path).openForWriting();  // the tables, before the copies start
    pass = report("SQLite", run([&] { return std::make_unique<mapdb::SqliteMarkStore>(path); }),
                  1500) &&
           pass;

    PostgresServer server(true);
    if (!bench::running(server)) {
        return 1;
    }
    const QString address = server.address(server.createDatabase());
    mapdb::PostgresMarkStore(mapdb::PostgresAddress::parse(address)).openForWriting();
    pass = report("PostgreSQL", run([&] {
                      return std::make_unique<mapdb::PostgresMarkStore>(
                          mapdb::PostgresAddress::parse(address));
                  }),
                  1000) &&
           pass;
    return pass ? 0 : 1;
}

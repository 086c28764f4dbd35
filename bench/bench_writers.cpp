// Fifty colleagues placing marks at once on one team database over a slow network: 50 writer
// processes, each a headless client of the program's store (its worker thread and the store's
// kept connection, as the window uses them), start together and append 20 marks each through a
// proxy that delays every byte 25 ms each way, to a PostgreSQL server of the benchmark's own.
//
// Checks: all 1,000 marks stored, their keys unique, none half stored (each key in all three
// tables, each mark's points as written), each writer's marks in its order and no write
// reported failed; and at most 2 server connections per process, both at once (sampled from
// pg_stat_activity every 10 ms while they run) and in all (from the server's log of every
// connection authorized).

#include "BenchNetwork.h"
#include "BenchSupport.h"
#include "mapdb/Mark.h"
#include "mapdb/PostgresAddress.h"
#include "mapdb/PostgresMarkStore.h"
#include "mapdb/Statements.h"
#include "mapdb/StoreWorker.h"

#include <QCoreApplication>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

using bench::Clock;

namespace {

constexpr int kWriters = 50;
constexpr int kMarksPerWriter = 20;
constexpr int kDelayMs = 25;
constexpr int kConnectionsLimit = 2;
constexpr const char* kWriterMode = "--writer";
// How long a writer waits for its marks to be stored before it gives up.
constexpr int kWriterSeconds = 300;

QString writerName(int writer) {
    return QStringLiteral("bench-writer-%1").arg(writer, 2, 10, QLatin1Char('0'));
}

QString mapOf(int writer) {
    return QStringLiteral("writer%1.jpg").arg(writer, 2, 10, QLatin1Char('0'));
}

mapdb::NewMark markOf(int writer, int i) {
    return {QStringLiteral("hotel"),
            QStringLiteral("300m2"),
            i % 2 ? QStringLiteral("Circle") : QStringLiteral("Square"),
            mapOf(writer),
            mapOf(writer),
            {float(i), float(writer)},
            {float(i) + 30, float(writer) + 40}};
}

// One writer: waits for a line on its input, then queues its marks on the store's worker and
// waits for every answer. Exits 0 when all were stored.
int runWriter(const QString& address, int writer) {
    std::unique_ptr<mapdb::StoreThread> thread;
    try {
        thread = std::make_unique<mapdb::StoreThread>(
            std::make_unique<mapdb::PostgresMarkStore>(mapdb::PostgresAddress::parse(address)));
    } catch (const platform::DbError& error) {
        std::fprintf(stderr, "writer %d: %s\n", writer, qPrintable(error.text()));
        return 1;
    }
    int stored = 0;
    int failed = 0;
    QObject::connect(thread.get(), &mapdb::StoreThread::appended, [&] { ++stored; });
    QObject::connect(thread.get(), &mapdb::StoreThread::appendFailed,
                     [&](quint64, const platform::DbError& failure, bool) {
                         ++failed;
                         std::fprintf(stderr, "writer %d: %s\n", writer,
                                      qPrintable(failure.text()));
                     });
    char go[16];
    if (!std::fgets(go, sizeof go, stdin)) {
        return 1;
    }
    for (int i = 0; i < kMarksPerWriter; ++i) {
        thread->append(markOf(writer, i));
    }
    const Clock::time_point start = Clock::now();
    while (stored + failed < kMarksPerWriter && bench::secondsSince(start) < kWriterSeconds) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    }
    thread.reset();
    return stored == kMarksPerWriter && failed == 0 ? 0 : 1;
}

qint64 single(platform::Connection& connection, const QString& sql) {
    QSqlQuery query = connection.exec(sql);
    return query.next() ? query.value(0).toLongLong() : -1;
}

// Every writer's marks there, in the order it wrote them, each with the points it was given.
bool inOrder(mapdb::MarkStore& store) {
    for (int w = 0; w < kWriters; ++w) {
        const auto stored = store.marksOfMap(mapOf(w));
        if (int(stored.size()) != kMarksPerWriter) {
            return false;
        }
        for (int i = 0; i < kMarksPerWriter; ++i) {
            const auto mark = mapdb::checkMark(stored[std::size_t(i)]);
            if (!mark || mark->start.x != float(i) || mark->start.y != float(w) ||
                mark->end.x != float(i) + 30 || mark->end.y != float(w) + 40) {
                return false;
            }
        }
    }
    return true;
}

// The connections the server's log says were authorized for each writer.
QMap<QString, int> connectionsLogged(const PostgresServer& server) {
    QMap<QString, int> counts;
    QFile log(server.socketFolder() + QStringLiteral("/server.log"));
    if (!log.open(QIODevice::ReadOnly)) {
        return counts;
    }
    static const QRegularExpression authorized(
        QStringLiteral("connection authorized: .*application_name=(bench-writer-\\d+)"));
    for (const QByteArray& line : log.readAll().split('\n')) {
        const QRegularExpressionMatch match = authorized.match(QString::fromUtf8(line));
        if (match.hasMatch()) {
            ++counts[match.captured(1)];
        }
    }
    return counts;
}

}  // namespace

int main(int argc, char* argv[]) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QCoreApplication app(argc, argv);
    if (argc == 4 && std::strcmp(argv[1], kWriterMode) == 0) {
        return runWriter(QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]));
    }

    PostgresServer server(true);
    if (!bench::running(server)) {
        return 1;
    }
    bench::DelayProxy proxy(server, kDelayMs);
    if (!bench::running(proxy)) {
        return 1;
    }
    bool ok = true;
    try {
        const QString database = server.createDatabase();
        mapdb::PostgresMarkStore(mapdb::PostgresAddress::parse(server.address(database)))
            .openForWriting();
        auto watcher = server.connect(database);
        // Every connection is logged with its application's name, which names its writer.
        watcher->exec(QStringLiteral("ALTER SYSTEM SET log_connections = on"));
        watcher->exec(QStringLiteral("SELECT pg_reload_conf()"));
        std::printf("round trip through the proxy: %.1f ms\n",
                    bench::roundTripMs(*proxy.connect(database)));

        std::vector<std::unique_ptr<QProcess>> writers;
        for (int w = 0; w < kWriters; ++w) {
            auto process = std::make_unique<QProcess>();
            process->setProcessChannelMode(QProcess::ForwardedChannels);
            process->start(
                QCoreApplication::applicationFilePath(),
                {QLatin1String(kWriterMode),
                 proxy.address(database) + QStringLiteral("&application_name=") + writerName(w),
                 QString::number(w)});
            writers.push_back(std::move(process));
        }
        for (auto& process : writers) {
            if (!process->waitForStarted(10000)) {
                std::printf("FAIL: a writer did not start\n");
                return 1;
            }
        }
        const Clock::time_point start = Clock::now();
        for (auto& process : writers) {
            process->write("go\n");
        }
        QMap<QString, qint64> mostAtOnce;
        int samples = 0;
        const auto running = [&] {
            return std::any_of(writers.begin(), writers.end(), [](const auto& process) {
                return process->state() != QProcess::NotRunning;
            });
        };
        while (running() && bench::secondsSince(start) < kWriterSeconds + 30) {
            QSqlQuery query = watcher->exec(
                QStringLiteral("SELECT application_name, count(*) FROM pg_stat_activity WHERE "
                               "application_name LIKE 'bench-writer-%' GROUP BY 1"));
            while (query.next()) {
                const QString name = query.value(0).toString();
                mostAtOnce[name] = std::max(mostAtOnce.value(name), query.value(1).toLongLong());
            }
            ++samples;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            for (auto& process : writers) {
                process->waitForFinished(0);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        const double seconds = bench::secondsSince(start);
        int failedWriters = 0;
        for (auto& process : writers) {
            // (waitForFinished says false for a process that finished already.)
            if (process->state() != QProcess::NotRunning) {
                process->waitForFinished(10000);
            }
            if (process->state() != QProcess::NotRunning ||
                process->exitStatus() != QProcess::NormalExit || process->exitCode() != 0) {
                if (failedWriters++ == 0) {
                    std::printf(
                        "a writer ended %s with %d\n",
                        process->exitStatus() == QProcess::NormalExit ? "normally" : "by a crash",
                        process->exitCode());
                }
            }
        }

        const QString whole = QStringLiteral(
            "SELECT count(*) FROM \"tbl_master\" m JOIN \"Cord\" c USING (\"id\") JOIN \"third\" "
            "t USING (\"id\")");
        const qint64 wholeMarks = single(*watcher, whole);
        const qint64 rows[] = {
            single(*watcher, QStringLiteral("SELECT count(*) FROM \"tbl_master\"")),
            single(*watcher, QStringLiteral("SELECT count(*) FROM \"Cord\"")),
            single(*watcher, QStringLiteral("SELECT count(*) FROM \"third\""))};
        const qint64 keys =
            single(*watcher, QStringLiteral("SELECT count(DISTINCT \"id\") FROM \"tbl_master\""));
        mapdb::PostgresMarkStore reader(mapdb::PostgresAddress::parse(server.address(database)));
        const bool ordered = inOrder(reader);
        const QMap<QString, int> logged = connectionsLogged(server);
        qint64 mostConcurrent = 0;
        for (const qint64 n : mostAtOnce) {
            mostConcurrent = std::max(mostConcurrent, n);
        }
        int mostLogged = 0;
        int loggedAll = 0;
        for (const int n : logged) {
            mostLogged = std::max(mostLogged, n);
            loggedAll += n;
        }

        const int total = kWriters * kMarksPerWriter;
        std::printf(
            "%d writers x %d marks through the proxy (25 ms each way): %.2f s (%.1f marks/s), "
            "%d writers reported a failure\n",
            kWriters, kMarksPerWriter, seconds, kWriters * kMarksPerWriter / seconds,
            failedWriters);
        std::printf(
            "marks whole %lld; rows tbl_master %lld, Cord %lld, third %lld; distinct keys "
            "%lld (expected %d each)\n",
            wholeMarks, rows[0], rows[1], rows[2], keys, total);
        std::printf("each writer's marks in its order with its points: %s\n",
                    ordered ? "yes" : "no");
        std::printf(
            "server connections per writer: at most %lld at once (%d samples of "
            "pg_stat_activity, %lld writers seen), at most %d in all (%d logged for %lld "
            "writers); limit %d\n",
            mostConcurrent, samples, qint64(mostAtOnce.size()), mostLogged, loggedAll,
            qint64(logged.size()), kConnectionsLimit);
        ok &= bench::check(failedWriters == 0, "every writer stored all its marks, no failure");
        ok &= bench::check(
            wholeMarks == total && keys == total &&
                std::all_of(std::begin(rows), std::end(rows), [&](qint64 n) { return n == total; }),
            "1,000 marks stored, keys unique, none half stored");
        ok &= bench::check(ordered, "each writer's 20 marks in its order, as written");
        ok &=
            bench::check(mostAtOnce.size() == kWriters && logged.size() == kWriters &&
                             mostConcurrent <= kConnectionsLimit && mostLogged <= kConnectionsLimit,
                         "at most 2 server connections per writer process");
    } catch (const platform::DbError& error) {
        std::printf("FAIL: %s\n", qPrintable(error.text()));
        return 1;
    }
    return ok ? 0 : 1;
}

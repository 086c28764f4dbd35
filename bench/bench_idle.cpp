// What a copy of the program costs while nobody uses it: the real program (tessmar-map) on xcb
// under a private X server, a map open, live updates on, left alone for 60 s once started. Its
// time on a core over those seconds is read from /proc/PID/task/*/schedstat (every thread's),
// and may be at most 1 % of one core, on the local file (DB1.sqlite) and on a team database of
// a PostgreSQL server of the benchmark's own. A copy with --no-live runs beside them for
// comparison (not checked). The three run at once, each in its own process.

#include "BenchNetwork.h"
#include "BenchSupport.h"
#include "BenchWindow.h"
#include "mapdb/PostgresAddress.h"
#include "mapdb/PostgresMarkStore.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

constexpr int kSettleSeconds = 5;
constexpr int kIdleSeconds = 60;
constexpr double kCoreLimit = 0.01;

// The time on a core of a process's threads from the first look on, read from each thread's
// schedstat at every look: a thread that ends between two looks keeps what it was seen to
// use, and one that starts after the first look counts from nothing.
class CoreTime {
  public:
    explicit CoreTime(qint64 pid) : pid_(pid) { look(); }
    // False once the process is gone.
    bool look() {
        const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid_));
        const QStringList threads = tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString& thread : threads) {
            QFile schedstat(tasks.filePath(thread + QStringLiteral("/schedstat")));
            if (schedstat.open(QIODevice::ReadOnly)) {
                const qint64 ns = schedstat.readAll().split(' ').value(0).toLongLong();
                auto [at, added] = threads_.try_emplace(thread.toLongLong(), Seen{ns, ns});
                if (added && looks_ > 0) {
                    at->second.first = 0;
                }
                at->second.last = ns;
            }
        }
        ++looks_;
        return !threads.isEmpty();
    }
    qint64 nanoseconds() const {
        qint64 total = 0;
        for (const auto& [thread, seen] : threads_) {
            total += seen.last - seen.first;
        }
        return total;
    }
    int threads() const { return int(threads_.size()); }

  private:
    struct Seen {
        qint64 first;
        qint64 last;
    };
    qint64 pid_;
    std::map<qint64, Seen> threads_;
    int looks_ = 0;
};

// The user and system time of a process and of its threads that ended, in ns, from
// /proc/PID/stat (to the kernel's clock tick).
qint64 statNanoseconds(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return -1;
    }
    const QByteArray text = stat.readAll();
    // The fields after the command's name in parentheses: utime and stime are the 12th and
    // 13th of them.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    const qint64 ticks = fields.value(11).toLongLong() + fields.value(12).toLongLong();
    return ticks * 1000000000 / sysconf(_SC_CLK_TCK);
}

struct Copy {
    const char* what;
    bool checked;
    std::unique_ptr<QProcess> process;
    std::unique_ptr<CoreTime> coreTime;
    qint64 startStatNs = 0;
};

}  // namespace

int main(int argc, char* argv[]) {
    bench::PrivateX x;
    QGuiApplication app(argc, argv);  // the map picture is drawn with its fonts
    bench::TempFolder temp;
    PostgresServer server(true);
    if (!bench::running(server)) {
        return 1;
    }
    const QString map = bench::writeMap(temp, 1000);
    QString database;
    try {
        database = server.createDatabase();
        mapdb::PostgresMarkStore(mapdb::PostgresAddress::parse(server.address(database)))
            .openForWriting();
    } catch (const platform::DbError& error) {
        std::printf("FAIL: %s\n", qPrintable(error.text()));
        return 1;
    }

    std::vector<Copy> copies;
    copies.push_back({"local file, live updates on", true, nullptr, nullptr, 0});
    copies.push_back({"PostgreSQL, live updates on", true, nullptr, nullptr, 0});
    copies.push_back({"local file, --no-live (not checked)", false, nullptr, nullptr, 0});
    for (std::size_t i = 0; i < copies.size(); ++i) {
        const QString home = temp.filePath(QStringLiteral("home%1").arg(i));
        QDir().mkpath(home);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // No settings of the user's: live updates stay on unless --no-live says otherwise.
        environment.insert(QStringLiteral("HOME"), home);
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
        environment.remove(QStringLiteral("TESSMAR_DATABASE"));
        QStringList arguments = {QStringLiteral("--data-dir"),
                                 temp.filePath(QStringLiteral("data%1").arg(i))};
        if (i == 1) {
            arguments << QStringLiteral("--database") << server.address(database);
        }
        if (!copies[i].checked) {
            arguments << QStringLiteral("--no-live");
        }
        arguments << map;
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(environment);
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->setStandardOutputFile(QProcess::nullDevice());
        process->start(QStringLiteral(BENCH_PROGRAM), arguments);
        if (!process->waitForStarted(10000)) {
            std::printf("FAIL: %s did not start\n", BENCH_PROGRAM);
            return 1;
        }
        copies[i].process = std::move(process);
    }
    // Start-up and the map's opening are left out.
    std::this_thread::sleep_for(std::chrono::seconds(kSettleSeconds));
    const bench::Clock::time_point start = bench::Clock::now();
    for (Copy& copy : copies) {
        copy.coreTime = std::make_unique<CoreTime>(copy.process->processId());
        copy.startStatNs = statNanoseconds(copy.process->processId());
    }
    // A look at every thread ten times a second.
    while (bench::secondsSince(start) < kIdleSeconds) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        for (Copy& copy : copies) {
            copy.coreTime->look();
        }
    }
    const double wallNs = bench::secondsSince(start) * 1e9;
    bool ok = true;
    for (Copy& copy : copies) {
        const bool alive = copy.coreTime->look();
        const qint64 statNs = statNanoseconds(copy.process->processId()) - copy.startStatNs;
        const qint64 ns = std::max(copy.coreTime->nanoseconds(), statNs);
        const double share = alive ? double(ns) / wallNs : 1.0;
        std::printf(
            "%s: %.1f ms on a core in %.1f s idle (schedstat of %d threads; %.0f ms by "
            "/proc/PID/stat) = %.3f %% of one core (limit %.0f %%)%s\n",
            copy.what, double(copy.coreTime->nanoseconds()) / 1e6, wallNs / 1e9,
            copy.coreTime->threads(), double(statNs) / 1e6, share * 100, kCoreLimit * 100,
            alive ? "" : " (the program ended)");
        if (copy.checked) {
            ok &= bench::check(alive && share < kCoreLimit,
                               qPrintable(QStringLiteral("an idle copy (%1) uses under 1 % of one "
                                                         "core")
                                              .arg(QLatin1String(copy.what))));
        }
        copy.process->terminate();
        if (!copy.process->waitForFinished(10000)) {
            copy.process->kill();
            copy.process->waitForFinished(5000);
        }
    }
    return ok ? 0 : 1;
}

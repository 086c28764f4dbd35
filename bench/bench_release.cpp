// The window's answer after a mark is released, in the real program on xcb under a private X
// server: its main window shown, a map opened through File > Open Image, and the mouse pressed,
// moved and released on the picture box as events, so the release stores the mark through the
// program's own handlers. The answer is timed from the release until an event posted after it
// has been handled and the clock (Label4), which that event sets as the clock's tick does, has
// been painted again: the window shows the time and takes input.
//
// Three stores, ten releases each after one that is not timed (the first, which creates the
// database's tables): the local file (DB1.sqlite); a team database on a PostgreSQL server of
// the benchmark's own through a proxy that delays every byte by 25 ms each way; and the local
// file while another process holds its write lock for 5 s, the releases made during the lock.
// Every answer may take at most 20 ms, and every mark released must be stored in the end, with
// no message.

#include "BenchNetwork.h"
#include "BenchSupport.h"
#include "BenchWindow.h"
#include "mapdb/PostgresAddress.h"
#include "mapdb/PostgresMarkStore.h"
#include "mapdb/SqliteMarkStore.h"
#include "placement/Placement.h"
#include "shell/MainWindowHandlers.h"

#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QTime>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

using bench::Clock;
using bench::millisecondsSince;

namespace {

constexpr int kReleases = 10;
constexpr double kAnswerLimitMs = 20;
constexpr int kDelayMs = 25;
constexpr int kLockSeconds = 5;

// The real program with a map open, on the data folder's file or on a store of the caller's.
class ProgramOnMap : public bench::ProgramWindow {
  public:
    ProgramOnMap(const QString& dataPath, const QString& map,
                 std::unique_ptr<mapdb::MarkStore> store)
        : ProgramWindow(dataPath, std::move(store)) {
        open(map, Opening::OpenImage);
        QObject::connect(&program().storeThread(), &mapdb::StoreThread::busyChanged,
                         [this](const QString& text) {
                             if (!text.isEmpty()) {
                                 busyText_ = text;
                             }
                         });
    }

    // The last thing the status bar said was waited for, if anything waited that long.
    const QString& busyText() const { return busyText_; }

    // One drag from anchor (in map units); gives the ms from the release until the window has
    // answered a probe and painted the clock the probe set.
    double dragAndTimeRelease(QPointF anchor) {
        mouseAtUnits(QEvent::MouseButtonPress, anchor, Qt::LeftButton);
        bench::waitUntilAnswering();
        const QPointF end = anchor + QPointF(40, 30);
        timedUntilPainted([&] { mouseAtUnits(QEvent::MouseMove, end, Qt::LeftButton); }, "a move");
        if (!program().placement().markPending()) {
            std::printf("FAIL: the press began no mark\n");
            std::exit(2);
        }

        QLabel& clock = *ui().Label4;
        bench::PaintCounter clockPaints(clock);
        bool probed = false;
        int clockPaintsAtProbe = 0;
        QObject receiver;
        const Clock::time_point start = Clock::now();
        mouseAtUnits(QEvent::MouseButtonRelease, end, Qt::NoButton);
        QMetaObject::invokeMethod(
            &receiver,
            [&] {
                probed = true;
                clockPaintsAtProbe = clockPaints.paints();
                clock.setText(shell::clockText(QTime(0, 0).addSecs(++ticks_)));
            },
            Qt::QueuedConnection);
        if (!bench::runEventsUntil(
                [&] { return probed && clockPaints.paints() > clockPaintsAtProbe; })) {
            std::printf("FAIL: the window did not answer within two minutes of a release\n");
            std::exit(2);
        }
        const double ms = millisecondsSince(start);
        if (program().placement().markPending()) {
            std::printf("FAIL: the release stored no mark\n");
            std::exit(2);
        }
        return ms;
    }

    // Runs the event loop until every write queued has been answered; false after timeoutMs.
    bool waitForWrites(int timeoutMs) {
        return bench::runEventsUntil([&] { return program().storeThread().pending() == 0; },
                                     timeoutMs, 1);
    }

  private:
    QString busyText_;
    int ticks_ = 0;
};

QPointF anchorOf(int drag) {
    return QPointF(60 + 11 * drag, 60 + 9 * drag);
}

struct Outcome {
    std::vector<double> answersMs;
    qint64 stored = 0;
    bool quiet = true;  // no message
    QString busy;
};

void print(const char* what, const Outcome& outcome, int expected) {
    std::vector<double> sorted = outcome.answersMs;
    std::sort(sorted.begin(), sorted.end());
    std::printf("%s: answers after a release", what);
    for (const double ms : outcome.answersMs) {
        std::printf(" %.1f", ms);
    }
    std::printf(
        " ms\n  median %.1f ms, slowest %.1f ms (limit %.0f ms); marks stored %lld of %d%s\n",
        bench::median(outcome.answersMs), sorted.empty() ? 0.0 : sorted.back(), kAnswerLimitMs,
        outcome.stored, expected, outcome.quiet ? "" : ", with a message");
    if (!outcome.busy.isEmpty()) {
        std::printf("  the status bar said while waiting: %s\n", qPrintable(outcome.busy));
    }
}

bool checkOutcome(const Outcome& outcome, int expected, const char* where) {
    const double slowest = *std::max_element(outcome.answersMs.begin(), outcome.answersMs.end());
    bool ok = bench::check(slowest <= kAnswerLimitMs,
                           qPrintable(QStringLiteral("every release answered within %1 ms, %2")
                                          .arg(kAnswerLimitMs)
                                          .arg(QLatin1String(where))));
    ok &= bench::check(outcome.stored == expected && outcome.quiet,
                       qPrintable(QStringLiteral("every mark released stored, with no message, %1")
                                      .arg(QLatin1String(where))));
    return ok;
}

qint64 localMarks(const QString& dataPath, const QString& mapName) {
    mapdb::SqliteMarkStore store(mapdb::databasePath(platform::DataFolder(dataPath)));
    return qint64(store.marksOfMap(mapName).size());
}

}  // namespace

int main(int argc, char* argv[]) {
    bench::PrivateX x;
    QApplication app(argc, argv);
    bench::TempFolder temp;
    const QString map = bench::writeMap(temp, 1000);
    const QString mapName = QFileInfo(map).fileName();
    bool ok = true;

    // The local file.
    {
        const QString data = temp.filePath(QStringLiteral("local"));
        ProgramOnMap local(data, map, nullptr);
        Outcome outcome;
        local.dragAndTimeRelease(anchorOf(0));
        local.waitForWrites(30000);
        for (int i = 1; i <= kReleases; ++i) {
            outcome.answersMs.push_back(local.dragAndTimeRelease(anchorOf(i)));
            local.waitForWrites(30000);
        }
        outcome.stored = localMarks(data, mapName);
        outcome.quiet = local.messages().isEmpty();
        print("local file", outcome, kReleases + 1);
        ok &= checkOutcome(outcome, kReleases + 1, "on the local file");
    }

    // A team database through the delay proxy.
    {
        PostgresServer server(true);
        if (!bench::running(server)) {
            return 1;
        }
        bench::DelayProxy proxy(server, kDelayMs);
        if (!bench::running(proxy)) {
            return 1;
        }
        const QString database = server.createDatabase();
        Outcome outcome;
        try {
            auto store = std::make_unique<mapdb::PostgresMarkStore>(
                mapdb::PostgresAddress::parse(proxy.address(database)));
            store->openForWriting();
            std::printf("\nround trip through the proxy: %.1f ms (direct %.2f ms)\n",
                        bench::roundTripMs(*proxy.connect(database)),
                        bench::roundTripMs(*server.connect(database)));
            ProgramOnMap team(temp.filePath(QStringLiteral("team")), map, std::move(store));
            team.dragAndTimeRelease(anchorOf(0));
            team.waitForWrites(60000);
            for (int i = 1; i <= kReleases; ++i) {
                outcome.answersMs.push_back(team.dragAndTimeRelease(anchorOf(i)));
                team.waitForWrites(60000);
            }
            outcome.quiet = team.messages().isEmpty();
            outcome.busy = team.busyText();
            outcome.stored =
                server
                    .rows(database,
                          QStringLiteral("SELECT count(*) FROM \"tbl_master\" m JOIN \"Cord\" c "
                                         "USING (\"id\") JOIN \"third\" t USING (\"id\") WHERE "
                                         "m.\"Map Name\" = ?"),
                          {mapName})
                    .value(0)
                    .value(0)
                    .toLongLong();
        } catch (const platform::DbError& error) {
            std::printf("FAIL: %s\n", qPrintable(error.text()));
            return 1;
        }
        print("team database through the proxy (25 ms each way)", outcome, kReleases + 1);
        ok &= checkOutcome(outcome, kReleases + 1, "on PostgreSQL through the proxy");
    }

    // The local file locked by another process.
    {
        const QString data = temp.filePath(QStringLiteral("locked"));
        ProgramOnMap local(data, map, nullptr);
        local.dragAndTimeRelease(anchorOf(0));
        local.waitForWrites(30000);
        QProcess locker;
        locker.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        locker.start(
            QStandardPaths::findExecutable(QStringLiteral("python3")),
            {QStringLiteral("-c"),
             QStringLiteral("import sqlite3, sys, time\n"
                            "c = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
                            "c.execute('BEGIN EXCLUSIVE')\n"
                            "print('locked', flush=True)\n"
                            "time.sleep(float(sys.argv[2]))\n"
                            "c.rollback()\n"),
             mapdb::databasePath(platform::DataFolder(data)), QString::number(kLockSeconds)});
        if (!locker.waitForReadyRead(10000) || !locker.readAll().startsWith("locked")) {
            std::printf("FAIL: the other process did not lock the file\n");
            return 1;
        }
        const Clock::time_point locked = Clock::now();
        Outcome outcome;
        // The releases spread over the first 4 s of the lock, the window's loop running between.
        for (int i = 1; i <= kReleases; ++i) {
            outcome.answersMs.push_back(local.dragAndTimeRelease(anchorOf(i)));
            const auto next = locked + std::chrono::milliseconds(400 * i);
            bench::runEventsUntil([&] { return Clock::now() >= next; }, 5000, 1);
        }
        const double releasedIn = bench::secondsSince(locked);
        const bool stillLocked = locker.state() == QProcess::Running;
        locker.waitForFinished(15000);
        local.waitForWrites(60000);
        std::printf(
            "\nthe %d releases made %.1f s into the %d s lock (the lock %s held to the end)\n",
            kReleases, releasedIn, kLockSeconds, stillLocked ? "was" : "was NOT");
        outcome.stored = localMarks(data, mapName);
        outcome.quiet = local.messages().isEmpty();
        outcome.busy = local.busyText();
        print("local file locked by another process for 5 s", outcome, kReleases + 1);
        ok &= bench::check(stillLocked, "the other process held the lock through every release");
        ok &= checkOutcome(outcome, kReleases + 1,
                           "on the local file while another process "
                           "holds its lock");
    }
    return ok ? 0 : 1;
}

// A team database's server failing while two copies of the program store marks on one map: the
// real program (its window on xcb under a private X server, marks dragged onto the picture as
// mouse events) and a headless copy (a store thread watching the change log, as the window's
// copy does), each storing a mark every kEveryMs, on a PostgreSQL server of the benchmark's own.
//
// Meanwhile the server is stopped at once (pg_ctl stop -m immediate) and started again after
// kStoppedMs, and later frozen (SIGSTOP of the postmaster and its every process) for kFrozenMs
// and let go on. Once the server is back and every write has been answered:
// - the window answered throughout: a 10 ms timer on its thread never waited more than
//   kAnswerLimitMs between two ticks;
// - every mark a copy was told was stored is stored, and every mark it was told was not stored
//   is not (marks it was told cannot be known yet are counted apart);
// - each copy shows every stored mark of the map, and no other: the window's list of marks and
//   the headless copy's own marks with those that arrived and minus those that went.

#include "BenchNetwork.h"
#include "BenchSupport.h"
#include "BenchWindow.h"
#include "app/Program.h"
#include "mapdb/PostgresAddress.h"
#include "mapdb/PostgresMarkStore.h"
#include "mapdb/StoreWorker.h"
#include "placement/Placement.h"
#include "shell/Form1.h"
#include "ui_form1.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSet>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>

namespace {

constexpr int kEveryMs = 400;
constexpr int kStoppedMs = 5000;
constexpr int kFrozenMs = 20000;
constexpr int kCalmMs = 3000;  // before, between and after the faults
constexpr double kAnswerLimitMs = 100;

// The real program with the map open and live updates on, on the team database.
class Window {
  public:
    Window(const QString& dataPath, const QString& address, const QString& map)
        : window_(dataPath, std::make_unique<mapdb::PostgresMarkStore>(
                                mapdb::PostgresAddress::parse(address))) {
        window_.open(map, bench::ProgramWindow::Opening::OpenImage);
        QObject::connect(&program().storeThread(), &mapdb::StoreThread::appendFailed,
                         [this](quint64, const platform::DbError&, bool uncertain) {
                             uncertain_ += uncertain ? 1 : 0;
                         });
    }

    app::Program& program() { return window_.program(); }
    int uncertain() const { return uncertain_; }
    int messages() const { return int(window_.messages().size()); }

    // Drags a square with this item onto the picture, as the user does.
    void drag(const QString& item, QPointF anchor) {
        window_.ui().Combo7->setCurrentText(item);
        window_.mouseAtUnits(QEvent::MouseButtonPress, anchor, Qt::LeftButton);
        window_.mouseAtUnits(QEvent::MouseMove, anchor + QPointF(20, 15), Qt::LeftButton);
        window_.mouseAtUnits(QEvent::MouseButtonRelease, anchor + QPointF(20, 15), Qt::NoButton);
    }

    // The keys of the marks the window shows; 0 for one not stored yet.
    QList<qint64> shownKeys() {
        QList<qint64> keys;
        for (const shell::ShownMark& mark : program().mainWindow().shownMarks().marks()) {
            keys << mark.key;
        }
        return keys;
    }

  private:
    bench::ProgramWindow window_;
    int uncertain_ = 0;
};

// The headless copy: what it was told of its own marks, and the marks it shows.
struct Headless {
    std::unique_ptr<mapdb::StoreThread> thread;
    std::map<quint64, QString> items;  // by request
    QSet<QString> stored, refused, uncertain;
    QSet<qint64> shown;
};

// The benchmark's PostgreSQL server, made, started, stopped and frozen on a thread of its own:
// the window's thread goes on with its events while pg_ctl runs and while the server recovers
// after the immediate stop, so every wait measured on it is the program's. (The server dies
// with the thread that started it, so every start is made there.)
class ServerThread {
  public:
    ServerThread() {
        context_.moveToThread(&thread_);
        thread_.start();
        QMetaObject::invokeMethod(
            &context_, [this] { server_ = std::make_unique<PostgresServer>(true); },
            Qt::BlockingQueuedConnection);
    }
    ~ServerThread() {
        QMetaObject::invokeMethod(
            &context_, [this] { server_.reset(); }, Qt::BlockingQueuedConnection);
        thread_.quit();
        thread_.wait();
    }
    ServerThread(const ServerThread&) = delete;
    ServerThread& operator=(const ServerThread&) = delete;

    PostgresServer& server() { return *server_; }

    // Does what on the server's thread while this thread's events run on; gives its answer.
    bool act(const std::function<bool(PostgresServer&)>& what) {
        std::atomic<int> answer{-1};
        QMetaObject::invokeMethod(
            &context_, [&] { answer = what(*server_) ? 1 : 0; }, Qt::QueuedConnection);
        bench::runEventsUntil([&] { return answer >= 0; }, 180000, 1);
        if (answer < 0) {
            std::printf("FAIL: the server's thread did not answer\n");
            std::exit(2);
        }
        return answer == 1;
    }

  private:
    QThread thread_;
    QObject context_;  // lives on thread_
    std::unique_ptr<PostgresServer> server_;
};

QPointF anchorOf(int i) {
    return QPointF(30 + (i * 37) % 800, 30 + (i * 53) % 800);
}

}  // namespace

int main(int argc, char* argv[]) {
    bench::PrivateX x;
    QApplication app(argc, argv);
    bench::TempFolder temp;
    ServerThread serverThread;
    PostgresServer& server = serverThread.server();
    if (!bench::running(server)) {
        return 1;
    }
    const QString map = bench::writeMap(temp, 1000);
    const QString mapName = QFileInfo(map).fileName();
    QString database;
    try {
        database = server.createDatabase();
        mapdb::PostgresMarkStore(mapdb::PostgresAddress::parse(server.address(database)))
            .openForWriting();
    } catch (const platform::DbError& error) {
        std::printf("FAIL: %s\n", qPrintable(error.text()));
        return 1;
    }
    const QString address = server.address(database);

    Window window(temp.filePath(QStringLiteral("window")), address, map);
    Headless headless;
    headless.thread = std::make_unique<mapdb::StoreThread>(
        std::make_unique<mapdb::PostgresMarkStore>(mapdb::PostgresAddress::parse(address)));
    mapdb::StoreThread& copy = *headless.thread;
    QObject::connect(&copy, &mapdb::StoreThread::appended,
                     [&](quint64 request, const mapdb::StoredMark& mark) {
                         headless.stored << headless.items[request];
                         headless.shown << mark.key;
                     });
    QObject::connect(&copy, &mapdb::StoreThread::appendFailed,
                     [&](quint64 request, const platform::DbError&, bool uncertain) {
                         (uncertain ? headless.uncertain : headless.refused)
                             << headless.items[request];
                     });
    QObject::connect(&copy, &mapdb::StoreThread::markArrived,
                     [&](const mapdb::StoredMark& mark, const QString& name, bool) {
                         if (name == mapName) {
                             headless.shown << mark.key;
                         }
                     });
    QObject::connect(&copy, &mapdb::StoreThread::markGone,
                     [&](qint64 key) { headless.shown.remove(key); });
    copy.watch();

    // The window's answer: the longest wait between two ticks of a 10 ms timer on its thread.
    QElapsedTimer clock;
    clock.start();
    qint64 lastTick = 0;
    qint64 longestWait = 0;
    qint64 longestAt = 0;
    QTimer ticks;
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        if (now - lastTick > longestWait) {
            longestWait = now - lastTick;
            longestAt = now;
        }
        lastTick = now;
    });
    ticks.start(10);

    // Both copies store a mark every kEveryMs, the headless one half way between the window's.
    int windowMarks = 0;
    int headlessMarks = 0;
    QTimer writes;
    QObject::connect(&writes, &QTimer::timeout, [&] {
        window.drag(QStringLiteral("A%1").arg(windowMarks), anchorOf(windowMarks));
        ++windowMarks;
        QTimer::singleShot(kEveryMs / 2, [&] {
            const QString item = QStringLiteral("B%1").arg(headlessMarks);
            const QPointF at = anchorOf(headlessMarks + 500);
            headless.items[copy.append({item,
                                        QStringLiteral("20m2"),
                                        QStringLiteral("Circle"),
                                        mapName,
                                        mapName,
                                        {float(at.x()), float(at.y())},
                                        {float(at.x()) + 10, float(at.y()) + 10}})] = item;
            ++headlessMarks;
        });
    });
    const auto runFor = [&](int ms) {
        const qint64 until = clock.elapsed() + ms;
        bench::runEventsUntil([&] { return clock.elapsed() >= until; }, ms + 60000, 1);
    };
    lastTick = clock.elapsed();
    const qint64 started = lastTick;
    writes.start(kEveryMs);
    runFor(kCalmMs);
    std::printf("%.1f s: the server stopped at once (pg_ctl stop -m immediate) for %d s\n",
                double(clock.elapsed() - started) / 1000, kStoppedMs / 1000);
    bool faultsOk = serverThread.act([](PostgresServer& s) { return s.stopImmediately(); });
    runFor(kStoppedMs);
    faultsOk = serverThread.act([](PostgresServer& s) { return s.start(); }) && faultsOk;
    runFor(kCalmMs);
    std::printf(
        "%.1f s: the server frozen (SIGSTOP of the postmaster and its processes) for %d s\n",
        double(clock.elapsed() - started) / 1000, kFrozenMs / 1000);
    faultsOk = serverThread.act([](PostgresServer& s) { return s.freeze(true); }) && faultsOk;
    runFor(kFrozenMs);
    faultsOk = serverThread.act([](PostgresServer& s) { return s.freeze(false); }) && faultsOk;
    runFor(kCalmMs);
    writes.stop();
    // Every write answered (a lost commit is asked about for up to 20 s), then the last
    // changes seen by the other copy.
    const bool answered = bench::runEventsUntil(
        [&] {
            return window.program().storeThread().pending() == 0 && copy.pending() == 0 &&
                   window.program().placement().marksBeingStored() == 0;
        },
        120000, 1);
    runFor(2000);
    ticks.stop();
    if (!faultsOk) {
        std::printf("FAIL: the faults could not be made: %s\n", qPrintable(server.problem()));
        return 1;
    }

    // What the database holds of the map, by key and item.
    std::map<qint64, QString> stored;
    try {
        mapdb::PostgresMarkStore reader(mapdb::PostgresAddress::parse(address));
        for (const mapdb::StoredMark& mark : reader.marksOfMap(mapName)) {
            stored[mark.key] = mark.item.toString();
        }
    } catch (const platform::DbError& error) {
        std::printf("FAIL: the marks cannot be read after the faults: %s\n",
                    qPrintable(error.text()));
        return 1;
    }
    QSet<qint64> storedKeys;
    QSet<QString> storedItems;
    for (const auto& [key, item] : stored) {
        storedKeys << key;
        storedItems << item;
    }
    const QList<qint64> windowShown = window.shownKeys();
    const QSet<qint64> windowKeys(windowShown.begin(), windowShown.end());
    // The window's own marks it still shows were told stored; those it took back, not stored.
    int windowKept = 0;
    int windowStoredAndShown = 0;
    for (const qint64 key : windowKeys) {
        if (stored.count(key) && stored[key].startsWith(QLatin1Char('A'))) {
            ++windowStoredAndShown;
        }
    }
    for (const QString& item : storedItems) {
        windowKept += item.startsWith(QLatin1Char('A')) ? 1 : 0;
    }
    // A mark taken back is stored only when the window said it could not tell.
    const int windowTakenBackStored = windowKept - windowStoredAndShown;
    int headlessToldStoredMissing = 0;
    for (const QString& item : headless.stored) {
        headlessToldStoredMissing += storedItems.contains(item) ? 0 : 1;
    }
    int headlessToldRefusedStored = 0;
    for (const QString& item : headless.refused) {
        headlessToldRefusedStored += storedItems.contains(item) ? 1 : 0;
    }

    std::printf(
        "marks: the window %d (%d stored, %d messages, %d told unknown), the headless copy %d "
        "(%lld told stored, %lld told not stored, %lld told unknown); %zu stored in all\n",
        windowMarks, windowKept, window.messages(), window.uncertain(), headlessMarks,
        qint64(headless.stored.size()), qint64(headless.refused.size()),
        qint64(headless.uncertain.size()), stored.size());
    std::printf(
        "longest wait of the window's 10 ms timer: %lld ms, %.1f s after the marks began "
        "(limit %.0f ms)\n",
        longestWait, double(longestAt - started) / 1000, kAnswerLimitMs);
    bool ok = bench::check(answered, "every write was answered once the server was back");
    ok &= bench::check(double(longestWait) <= kAnswerLimitMs,
                       "the window answered throughout the faults");
    ok &= bench::check(!windowKeys.contains(0) && windowStoredAndShown <= windowKept &&
                           windowTakenBackStored <= window.uncertain(),
                       "the window's marks: each one it keeps is stored, each one it took back "
                       "is not (unless it said it could not tell)");
    ok &= bench::check(headlessToldStoredMissing == 0 && headlessToldRefusedStored == 0,
                       "the headless copy's marks: each one told stored is stored, each one "
                       "told not stored is not");
    ok &= bench::check(windowKeys == storedKeys && headless.shown == storedKeys,
                       "each copy shows every stored mark of the map, and no other");
    ok &= bench::check(windowMarks > 0 && headlessMarks > 0 && !stored.empty() &&
                           int(headless.stored.size()) < headlessMarks,
                       "marks were stored, and some writes met the faults");
    return ok ? 0 : 1;
}

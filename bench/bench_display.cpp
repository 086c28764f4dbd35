// Reopening a map's marks as the user waits for it, picture decoding left out: the main window
// is shown with the map, the display fetches every stored mark of the map (on a fresh
// connection, as it opens one) and draws each one with its two labels and six column lines;
// the time runs until the window has painted and answers a click in the map name box.
//
// 1. 10,000 marks may cost at most 12 times what 1,000 marks cost (medians of five runs each,
//    alternating, each on a fresh window).
// 2. The resident memory the reopening adds, divided by the marks, may be at most 2 KB. It is
//    measured in a fresh process for each count, so memory freed by earlier runs hides none.

#include "BenchSupport.h"
#include "BenchWindow.h"
#include "display/StoredMapDisplay.h"
#include "mapdb/SqliteMarkStore.h"
#include "platform/PictureBox.h"
#include "shell/Form1.h"
#include "shell/MarkTextSlots.h"
#include "support/MarkWalks.h"
#include "ui_form1.h"

#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

using bench::Clock;
using bench::millisecondsSince;

namespace {

constexpr double kTimeLimit = 12.0;
constexpr double kBytesPerMarkLimit = 2048;
constexpr int kRuns = 5;
constexpr int kWarmUpMarks = 100;
constexpr const char* kMemoryChild = "--memory-of";

const QString kMap = QStringLiteral("town.jpg");
const QString kWarmUpMap = QStringLiteral("other.jpg");

// A data folder holding `count` marks of town.jpg, squares and circles spread over the map,
// and a few of another map.
void fill(const platform::DataFolder& folder, int count) {
    mapdb::SqliteMarkStore store(mapdb::databasePath(folder));
    auto connection = store.openForWriting();
    platform::Transaction transaction(*connection, QStringLiteral("BEGIN IMMEDIATE"),
                                      QStringLiteral("cannot be written"));
    for (int i = 1; i <= count + kWarmUpMarks; ++i) {
        const QString& map = i <= count ? kMap : kWarmUpMap;
        const float x = float(20 + (i * 37) % 800);
        const float y = float(40 + (i * 53) % 600);
        const QString shape = i % 2 ? QStringLiteral("Square") : QStringLiteral("Circle");
        connection->exec(QStringLiteral("INSERT INTO tbl_master VALUES (?, ?, ?, ?, ?)"),
                         {i, QStringLiteral("hotel"), QStringLiteral("300m2"), map, shape});
        connection->exec(QStringLiteral("INSERT INTO Cord VALUES (?, ?, ?, ?)"), {i, x, y, map});
        connection->exec(QStringLiteral("INSERT INTO third VALUES (?, ?, ?, ?)"),
                         {i, x + 30, y + 20, map});
    }
    transaction.commit();
}

// A fresh main window with the map shown, and the display attached to it.
struct Window {
    bench::AnsweringDialogs dialogs;
    shell::Form1 form{dialogs};
    shell::MarkTextSlots labels;
    mapdb::SqliteMarkStore store;
    display::StoredMapDisplay display{dialogs, store, labels};
    std::unique_ptr<bench::PaintCounter> painted;

    explicit Window(const platform::DataFolder& folder) : store(mapdb::databasePath(folder)) {
        display.attach(form);
        form.ui().Picture1->document().setPicture(bench::mapLikePicture(900).copy(0, 0, 900, 700));
        form.placeOnScreen();
        form.show();
        painted = std::make_unique<bench::PaintCounter>(*form.ui().Picture1);
        bench::waitUntilPaintedAndAnswering(*painted, 0, "showing the window");
    }

    // Draws the marks of mapName and runs the window until it has painted and answered a click
    // in Text9; the milliseconds from the start of the reopening.
    double reopen(const QString& mapName, int expected) {
        bool clicked = false;
        const QMetaObject::Connection connection =
            QObject::connect(&form, &shell::Form1::mapNameClicked, [&clicked] { clicked = true; });
        const int paintsBefore = painted->paints();
        const Clock::time_point start = Clock::now();
        const display::StoredMapDisplay::Outcome outcome = drawMarksOf(display, store, mapName);
        // The user clicks: the click waits in the queue behind what the reopening left there.
        QLineEdit* box = form.ui().Text9;
        const QPointF at(5, 5);
        QApplication::postEvent(
            box, new QMouseEvent(QEvent::MouseButtonPress, at, box->mapToGlobal(at), Qt::LeftButton,
                                 Qt::LeftButton, Qt::NoModifier));
        QApplication::postEvent(
            box, new QMouseEvent(QEvent::MouseButtonRelease, at, box->mapToGlobal(at),
                                 Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
        if (!bench::runEventsUntil([&] { return clicked && painted->paints() > paintsBefore; })) {
            std::printf("FAIL: the window did not paint and answer within two minutes\n");
            std::exit(2);
        }
        const double ms = millisecondsSince(start);
        QObject::disconnect(connection);
        if (outcome.drawn != expected || outcome.skipped != 0) {
            std::printf("FAIL: drew %d of %d marks\n", outcome.drawn, expected);
            std::exit(2);
        }
        return ms;
    }
};

// In a process of its own: the resident memory that reopening the marks adds, per mark. A
// first reopening of a few marks of another map, on a window of its own, is not counted: it
// brings in the code and caches any first reopening needs.
int memoryChild(const QString& dataPath, int count) {
    const platform::DataFolder folder(dataPath);
    {
        Window warmUp(folder);
        warmUp.reopen(kWarmUpMap, kWarmUpMarks);
    }
    Window window(folder);
    const long before = residentBytes();
    window.reopen(kMap, count);
    const long after = residentBytes();
    std::printf("%ld %ld\n", before, after);
    return 0;
}

struct Growth {
    long before = 0;
    long after = 0;
};

Growth memoryInFreshProcess(const char* self, const QString& dataPath, int count) {
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QString::fromLocal8Bit(self),
                {QString::fromLatin1(kMemoryChild), dataPath, QString::number(count)});
    if (!child.waitForFinished(300000) || child.exitCode() != 0) {
        std::printf("FAIL: the memory measurement of %d marks did not finish\n", count);
        std::exit(2);
    }
    const QList<QByteArray> fields = child.readAllStandardOutput().trimmed().split(' ');
    return {fields.value(0).toLong(), fields.value(1).toLong()};
}

}  // namespace

int main(int argc, char* argv[]) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (argc == 4 && std::strcmp(argv[1], kMemoryChild) == 0) {
        QApplication app(argc, argv);  // on the X server of the process that started it
        return memoryChild(QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]));
    }
    bench::PrivateX x;
    QApplication app(argc, argv);
    bench::TempFolder temp;
    const int counts[] = {1000, 10000};
    QString folders[2];
    for (int c = 0; c < 2; ++c) {
        folders[c] = temp.filePath(QStringLiteral("marks%1").arg(counts[c]));
        fill(platform::DataFolder(folders[c]), counts[c]);
    }

    std::vector<double> times[2];
    {
        Window warmUp((platform::DataFolder(folders[0])));  // not timed: the first of all
        warmUp.reopen(kWarmUpMap, kWarmUpMarks);
    }
    for (int run = 0; run < kRuns; ++run) {
        for (int c = 0; c < 2; ++c) {
            Window window((platform::DataFolder(folders[c])));
            times[c].push_back(window.reopen(kMap, counts[c]));
        }
    }
    for (int c = 0; c < 2; ++c) {
        std::printf("reopen %5d marks until painted and answering a click:", counts[c]);
        for (const double ms : times[c]) {
            std::printf(" %.1f", ms);
        }
        std::printf(" ms; median %.1f ms (%.1f us per mark)\n", bench::median(times[c]),
                    bench::median(times[c]) * 1e3 / counts[c]);
    }
    const double ratio = bench::median(times[1]) / bench::median(times[0]);
    std::printf("ratio 10,000 / 1,000 marks: %.2f (limit %.0f)\n", ratio, kTimeLimit);

    double perMark[2];
    for (int c = 0; c < 2; ++c) {
        const Growth growth = memoryInFreshProcess(argv[0], folders[c], counts[c]);
        perMark[c] = double(growth.after - growth.before) / counts[c];
        std::printf(
            "resident memory, %5d marks (fresh process): %.1f MB before, %.1f MB after: %.0f "
            "bytes per mark\n",
            counts[c], double(growth.before) / 1e6, double(growth.after) / 1e6, perMark[c]);
    }

    bool ok = true;
    ok &= bench::check(ratio <= kTimeLimit,
                       "reopening 10,000 marks within 12 times 1,000, until painted and answering");
    ok &= bench::check(perMark[1] <= kBytesPerMarkLimit,
                       "memory per mark at most 2 KB (10,000 marks reopened)");
    return ok ? 0 : 1;
}

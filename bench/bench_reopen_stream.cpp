// Reopening a map of 100,000 marks as the user sees it: the real program on xcb under a private
// X server, "Open Tessmar Image...." on a 1000 x 1000 map whose marks (squares and circles, each
// with its two labels and six column lines) lie all over it. The marks come from the store's
// thread in slices and are drawn a turn of the event loop at a time.
//
// 1. The window answers within 50 ms at every moment of the stream: a probe timer of 1 ms runs
//    all along, and the longest gap between two of its ticks is the longest the window kept
//    anything waiting (input, paints, the clock), from the command to the last mark painted.
// 2. The whole stream, from the command until the last mark is drawn and the window has painted
//    and answers, takes at most 1.5 times its floor: the same SELECT on a fresh connection plus
//    painting every mark's figure and two labels with QPainter onto a copy of the picture.
//
// Three reopens after an untimed one, each on a cleared form (Clear Form, as a reopen draws on
// what is shown); medians. For comparison it prints what drawing the same marks in one go on
// the window's thread takes (the window answering nothing meanwhile), which is no check.

#include "BenchSupport.h"
#include "BenchWindow.h"
#include "ScatteredMarks.h"
#include "app/Program.h"
#include "display/StoredMapDisplay.h"
#include "mapdb/SqliteMarkStore.h"
#include "platform/PictureBox.h"
#include "shell/Form1.h"
#include "shell/MarkTextSlots.h"
#include "support/MarkWalks.h"
#include "ui_form1.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

using bench::Clock;
using bench::millisecondsSince;

namespace {

constexpr int kMarks = 100'000;
constexpr int kSide = 1000;
constexpr int kRuns = 3;
constexpr double kAnswerLimitMs = 50;
constexpr double kFloorRatioLimit = 1.5;

struct Stream {
    double ms = 0;               // the command until drawn, painted and answering
    double longestGapMs = 0;     // between two ticks of the probe
    double longestGapEndMs = 0;  // when it ended, from the command on
};

// The real program on the data folder, its main window shown.
class ProgramShown {
  public:
    explicit ProgramShown(const QString& dataPath) : window_(dataPath) {}

    // Clears the form, then reopens the map with the probe ticking.
    Stream reopen(const QString& map) {
        const Clock::time_point clearing = Clock::now();
        window_.ui().Delet->trigger();
        // The window let go is deleted once control is back in the event loop, as it is for
        // the user right after Clear Form: not during the stream timed next.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        bench::waitUntilAnswering();
        clearMs_ = millisecondsSince(clearing);
        Ui::Form1& ui = window_.ui();
        if (ui.Picture1->document().items().count() != 0) {
            std::printf("FAIL: Clear Form left labels on the picture\n");
            std::exit(2);
        }
        window_.dialogs().fileToOpen = map;

        Stream stream;
        QElapsedTimer sinceTick;
        QTimer probe;
        probe.setTimerType(Qt::PreciseTimer);
        Clock::time_point startedAt;
        QObject::connect(&probe, &QTimer::timeout, [&] {
            const double gap = double(sinceTick.nsecsElapsed()) / 1e6;
            if (gap > stream.longestGapMs) {
                stream.longestGapMs = gap;
                stream.longestGapEndMs = millisecondsSince(startedAt);
            }
            sinceTick.start();
        });
        QEventLoop loop;
        const QMetaObject::Connection ended =
            QObject::connect(&window_.program(), &app::Program::commandFinished, &loop, [&] {
                if (!window_.program().drawingMarks()) {
                    loop.quit();
                }
            });
        QTimer::singleShot(300000, &loop, &QEventLoop::quit);
        probe.start(1);
        const int paintsBefore = window_.painted().paints();
        const Clock::time_point start = Clock::now();
        startedAt = start;
        sinceTick.start();
        ui.Loads->trigger();
        if (window_.program().drawingMarks()) {
            loop.exec();  // the program's own loop, as it runs for the user
        }
        QObject::disconnect(ended);
        bench::waitUntilPaintedAndAnswering(window_.painted(), paintsBefore, "the reopen");
        stream.ms = millisecondsSince(start);
        probe.stop();
        const int labels = window_.box().document().items().count();
        if (!window_.messages().isEmpty() || window_.program().drawingMarks() ||
            labels != 2 * kMarks) {
            std::printf("FAIL: the reopen drew %d labels, not %d\n", labels, 2 * kMarks);
            std::exit(2);
        }
        return stream;
    }

    // How long the last Clear Form took, the window let go deleted with its marks.
    double clearMs() const { return clearMs_; }

  private:
    bench::ProgramWindow window_;
    double clearMs_ = 0;
};

// The floor: the same SELECT on a fresh connection, and every mark's figure and labels painted
// with QPainter onto a copy of the picture, in the window's font.
double floorMs(const QString& dataPath, const QImage& picture, const QFont& font) {
    const Clock::time_point start = Clock::now();
    mapdb::SqliteMarkStore store(mapdb::databasePath(platform::DataFolder(dataPath)));
    const std::vector<mapdb::StoredMark> marks = store.marksOfMap(QStringLiteral("map.png"));
    QImage image = picture.copy();
    QPainter painter(&image);
    painter.setFont(font);
    const platform::UserScale scale;
    int drawn = 0;
    for (const mapdb::StoredMark& stored : marks) {
        const std::optional<mapdb::CheckedMark> mark = mapdb::checkMark(stored);
        if (!mark) {
            continue;
        }
        const QPointF from = scale.toPixels(mark->start.toPointF());
        const QPointF to = scale.toPixels(mark->end.toPointF());
        painter.setPen(Qt::black);
        if (stored.shape.toString() == QLatin1String("Square")) {
            painter.drawRect(QRectF(from, to));
        } else {
            const double radius = std::abs(to.x() - from.x());
            painter.drawEllipse(from, radius, radius);
        }
        painter.drawText(from + QPointF(5, 0), mark->item);
        painter.drawText(from + QPointF(5, 20), mark->quantity);
        ++drawn;
    }
    painter.end();
    if (drawn != kMarks) {
        std::printf("FAIL: the floor painted %d marks, not %d\n", drawn, kMarks);
        std::exit(2);
    }
    return millisecondsSince(start);
}

// The same marks drawn by the display's walk in one go on the window's thread, on a window of
// its own with the picture shown: what a reopen cost before it streamed.
double inOneGoMs(const QString& dataPath, const QImage& picture) {
    bench::AnsweringDialogs dialogs;
    shell::Form1 form(dialogs);
    shell::MarkTextSlots labels;
    mapdb::SqliteMarkStore store(mapdb::databasePath(platform::DataFolder(dataPath)));
    display::StoredMapDisplay display(dialogs, store, labels);
    display.attach(form);
    form.ui().Picture1->document().setPicture(picture);
    form.placeOnScreen();
    form.show();
    bench::PaintCounter painted(*form.ui().Picture1);
    bench::waitUntilPaintedAndAnswering(painted, 0, "showing the window");
    const int before = painted.paints();
    const Clock::time_point start = Clock::now();
    const display::StoredMapDisplay::Outcome outcome =
        drawMarksOf(display, store, QStringLiteral("map.png"));
    bench::waitUntilPaintedAndAnswering(painted, before, "drawing in one go");
    const double ms = millisecondsSince(start);
    if (outcome.drawn != kMarks) {
        std::printf("FAIL: drew %d marks in one go, not %d\n", outcome.drawn, kMarks);
        std::exit(2);
    }
    return ms;
}

}  // namespace

int main(int argc, char* argv[]) {
    bench::PrivateX x;
    QApplication app(argc, argv);
    QTemporaryDir temp;
    if (!temp.isValid()) {
        std::printf("FAIL: no temporary folder\n");
        return 1;
    }
    const QString data = temp.filePath(QStringLiteral("data"));
    const QString map = temp.filePath(QStringLiteral("map.png"));
    const QImage picture = bench::mapLikePicture(kSide);
    if (!bench::writeMapFile(picture, map)) {
        std::printf("FAIL: cannot write %s\n", qPrintable(map));
        return 1;
    }
    const Clock::time_point filling = Clock::now();
    try {
        bench::storeScatteredMarks(data, QFileInfo(map).fileName(), kMarks, kSide);
    } catch (const platform::DbError& error) {
        std::printf("FAIL: %s\n", qPrintable(error.text()));
        return 1;
    }
    std::printf("stored %d marks of a %d x %d map in %.1f s\n", kMarks, kSide, kSide,
                bench::secondsSince(filling));

    std::vector<double> streams;
    std::vector<double> gaps;
    std::vector<double> floors;
    QFont font;
    {
        ProgramShown shown(data);
        font = QFont();  // the window's, as its labels use it
        const Stream first = shown.reopen(map);
        std::printf("first reopen (not timed): %.1f ms, longest gap %.1f ms\n", first.ms,
                    first.longestGapMs);
        for (int run = 0; run < kRuns; ++run) {
            const Stream stream = shown.reopen(map);
            streams.push_back(stream.ms);
            gaps.push_back(stream.longestGapMs);
            std::printf(
                "reopen %d: %.1f ms, longest gap %.1f ms, ending %.1f ms after the command\n",
                run + 1, stream.ms, stream.longestGapMs, stream.longestGapEndMs);
            floors.push_back(floorMs(data, picture, font));
        }
        shown.reopen(map);  // not timed: the Clear Form before it is
        std::printf("Clear Form of 100,000 marks, until answering again: %.1f ms\n",
                    shown.clearMs());
    }
    const double oneGo = inOneGoMs(data, picture);

    bench::printRuns("reopening 100,000 marks, streamed, until drawn, painted and answering",
                     streams);
    bench::printRuns("longest the window kept an event waiting during each stream", gaps);
    bench::printRuns("floor: the SELECT and QPainter painting every figure and label", floors);
    const double ratio = bench::median(streams) / bench::median(floors);
    const double longest = *std::max_element(gaps.begin(), gaps.end());
    std::printf("stream / floor: %.2f (limit %.1f); longest gap %.1f ms (limit %.0f ms)\n", ratio,
                kFloorRatioLimit, longest, kAnswerLimitMs);
    std::printf(
        "for comparison, the same marks drawn in one go, the window answering nothing: "
        "%.1f ms (%.2f times the floor)\n",
        oneGo, oneGo / bench::median(floors));

    bool ok = true;
    ok &= bench::check(longest <= kAnswerLimitMs,
                       "the window answers within 50 ms at every moment of the stream");
    ok &= bench::check(ratio <= kFloorRatioLimit,
                       "the stream of 100,000 marks takes at most 1.5 times its floor");
    return ok ? 0 : 1;
}

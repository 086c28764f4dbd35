// The shape preview of a drag on the map picture, as the user waits for it, in the real
// program: its main window shown, the map opened through File > Open Image (or, with stored
// marks, through "Open Tessmar Image...."), and the mouse pressed, moved and released on the
// picture box as events, so the press takes its snapshot and every move puts it back and draws
// the rectangle through the program's own handlers. Each move is timed until the window has
// painted it and answers events again; the first move of every drag is counted.
//
// 1. Twenty drags on a 1000x1000 map alternate with twenty on an 8000x8000 map. The first
//    moves of the drags on the large map may cost at most 1.5 times those on the small one
//    (medians); so may the later moves. The press is timed and printed too.
// 2. The most memory resident during the first ten drags on the 8000x8000 map may be at most
//    1.2 times the memory resident right after it was opened (the whole process's).
// 3. An 8000x8000 map reopened with 10,000 stored marks (their figures and 20,000 labels spread
//    over the whole map, as many under the preview as a map this full has there) against the
//    same map reopened with none: a move may cost at most 1.5 times as much (medians of every
//    move, drags on the two alternating).

#include "BenchSupport.h"
#include "BenchWindow.h"
#include "ScatteredMarks.h"
#include "app/Program.h"
#include "mapdb/SqliteMarkStore.h"
#include "placement/Placement.h"
#include "platform/Database.h"
#include "platform/PictureBox.h"
#include "platform/PictureItem.h"
#include "shell/Form1.h"
#include "ui_form1.h"

#include <QApplication>
#include <QFileInfo>
#include <QTemporaryDir>

#include <malloc.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

using bench::Clock;
using bench::millisecondsSince;

namespace {

// Twenty drags of each kind give the medians; the memory is that of the first ten.
constexpr int kDrags = 20;
constexpr int kMemoryDrags = 10;
constexpr int kMovesPerDrag = 20;
constexpr int kMarks = 10000;
constexpr double kTimeLimit = 1.5;
constexpr double kMemoryLimit = 1.2;

std::size_t heapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

struct DragTimes {
    double pressMs = 0;
    double firstMoveMs = 0;
    std::vector<double> laterMovesMs;
};

// The real program on a data folder of its own, with a map open.
class ProgramOnMap : public bench::ProgramWindow {
  public:
    ProgramOnMap(const QString& dataPath, const QString& map, Opening opening)
        : ProgramWindow(dataPath), openMs_(open(map, opening)) {}

    double openMs() const { return openMs_; }

    // One drag with the left button from anchor (in map units), the pointer going to the
    // rectangle's far corner and a little around it.
    DragTimes drag(QPointF anchor, const std::function<void()>& afterMove = {}) {
        DragTimes times;
        times.pressMs = timed(QEvent::MouseButtonPress, anchor);
        if (!program().placement().markPending()) {
            std::printf("FAIL: the press began no mark\n");
            std::exit(2);
        }
        QPointF last;
        for (int i = 0; i < kMovesPerDrag; ++i) {
            last = anchor + QPointF(300 + i % 7, 200 + i % 5);
            const double ms = timed(QEvent::MouseMove, last);
            if (i == 0) {
                times.firstMoveMs = ms;
            } else {
                times.laterMovesMs.push_back(ms);
            }
            if (afterMove) {
                afterMove();
            }
        }
        timed(QEvent::MouseButtonRelease, last);
        if (program().placement().markPending()) {
            std::printf("FAIL: the release stored no mark\n");
            std::exit(2);
        }
        return times;
    }

  private:
    // Sends a mouse event to the picture box at a point in map units, as the window system
    // would, and times it until the window has painted the picture again and answers (a
    // release, which changes nothing on the picture, until the window answers).
    double timed(QEvent::Type type, QPointF units) {
        const Qt::MouseButtons held =
            type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        if (type == QEvent::MouseButtonRelease) {
            const Clock::time_point start = Clock::now();
            mouseAtUnits(type, units, held);
            bench::waitUntilAnswering();
            return millisecondsSince(start);
        }
        return timedUntilPainted([&] { mouseAtUnits(type, units, held); },
                                 type == QEvent::MouseMove ? "a move" : "a press");
    }

    double openMs_ = 0;
};

// Where drag number i begins: each drag a little further on, all within the window's view.
QPointF anchorOf(int drag) {
    return QPointF(100 + 9 * drag, 100 + 7 * drag);
}

struct Summary {
    std::vector<double> firstMoves;
    std::vector<double> laterMoves;
    std::vector<double> presses;

    void add(const DragTimes& times) {
        firstMoves.push_back(times.firstMoveMs);
        presses.push_back(times.pressMs);
        laterMoves.insert(laterMoves.end(), times.laterMovesMs.begin(), times.laterMovesMs.end());
    }
    std::vector<double> allMoves() const {
        std::vector<double> all = firstMoves;
        all.insert(all.end(), laterMoves.begin(), laterMoves.end());
        return all;
    }
};

void printMoves(const char* what, const Summary& summary) {
    std::printf("%s: first moves", what);
    for (const double ms : summary.firstMoves) {
        std::printf(" %.2f", ms);
    }
    const auto [fastest, slowest] =
        std::minmax_element(summary.laterMoves.begin(), summary.laterMoves.end());
    std::printf(
        " ms\n  median first move %.3f ms; later moves median %.3f ms (%.3f to %.3f ms, %zu "
        "moves); median press %.2f ms\n",
        bench::median(summary.firstMoves), bench::median(summary.laterMoves), *fastest, *slowest,
        summary.laterMoves.size(), bench::median(summary.presses));
}

QString makeMap(const QTemporaryDir& temp, int side) {
    const Clock::time_point start = Clock::now();
    const QString path = bench::writeMap(temp, side);
    std::printf("made a %dx%d PNG map of %.1f MB in %.0f ms\n", side, side,
                double(QFileInfo(path).size()) / 1e6, millisecondsSince(start));
    return path;
}

// The labels whose top-left corner lies under the preview rectangle of a drag from anchor.
int labelsUnderPreview(platform::PictureBox& box, QPointF anchor) {
    const QRectF preview(anchor, anchor + QPointF(306, 204));
    int count = 0;
    for (const platform::PictureItem* item : box.document().items().all()) {
        count += preview.contains(item->position()) ? 1 : 0;
    }
    return count;
}

}  // namespace

int main(int argc, char* argv[]) {
    bench::PrivateX x;
    QApplication app(argc, argv);
    bench::TempFolder temp;
    const QString smallMap = makeMap(temp, 1000);
    const QString largeMap = makeMap(temp, 8000);
    bool ok = true;

    // 1 and 2: the picture's size.
    {
        ProgramOnMap small(temp.filePath(QStringLiteral("small")), smallMap,
                           ProgramOnMap::Opening::OpenImage);
        ProgramOnMap large(temp.filePath(QStringLiteral("large")), largeMap,
                           ProgramOnMap::Opening::OpenImage);
        std::printf("Open Image until painted: 1000x1000 %.0f ms, 8000x8000 %.0f ms\n",
                    small.openMs(), large.openMs());
        const long afterOpening = residentBytes();
        const std::size_t heapAfterOpening = heapInUse();
        const bool peakKept = bench::resetPeakResident();
        long sampledPeak = afterOpening;
        std::size_t heapPeak = heapAfterOpening;
        auto sample = [&] {
            sampledPeak = std::max(sampledPeak, residentBytes());
            heapPeak = std::max(heapPeak, heapInUse());
        };

        Summary onSmall;
        Summary onLarge;
        long peak = 0;
        for (int d = 0; d < kDrags; ++d) {
            onSmall.add(small.drag(anchorOf(d)));
            if (d < kMemoryDrags) {
                onLarge.add(large.drag(anchorOf(d), sample));
                sample();
                peak = peakKept ? std::max(bench::peakResidentBytes(), sampledPeak) : sampledPeak;
            } else {
                onLarge.add(large.drag(anchorOf(d)));
            }
        }

        printMoves("1000x1000", onSmall);
        printMoves("8000x8000", onLarge);
        const double firstRatio =
            bench::median(onLarge.firstMoves) / bench::median(onSmall.firstMoves);
        const double laterRatio =
            bench::median(onLarge.laterMoves) / bench::median(onSmall.laterMoves);
        std::printf("ratio 8000/1000: first move %.2f, later move %.2f (limit %.1f); press %.1f\n",
                    firstRatio, laterRatio, kTimeLimit,
                    bench::median(onLarge.presses) / bench::median(onSmall.presses));
        const double memoryRatio = double(peak) / double(afterOpening);
        std::printf(
            "resident memory right after opening %.0f MB; most during the ten drags %.0f MB (%s); "
            "ratio %.2f (limit %.1f)\n",
            double(afterOpening) / 1e6, double(peak) / 1e6,
            peakKept ? "the kernel's peak since opening" : "sampled after every move", memoryRatio,
            kMemoryLimit);
        std::printf(
            "heap in use right after opening %.0f MB; most sampled during the drags %.0f MB\n",
            double(heapAfterOpening) / 1e6, double(heapPeak) / 1e6);
        ok &= bench::check(firstRatio <= kTimeLimit,
                           "first preview move of a drag on 8000x8000 within 1.5 times 1000x1000");
        ok &= bench::check(laterRatio <= kTimeLimit,
                           "later preview move on 8000x8000 within 1.5 times 1000x1000");
        ok &= bench::check(memoryRatio <= kMemoryLimit,
                           "peak memory during ten drags on 8000x8000 within 1.2 times the memory "
                           "right after opening it");
    }

    // 3. Labels on the picture.
    {
        const QString mapName = QFileInfo(largeMap).fileName();
        const QString marked = temp.filePath(QStringLiteral("marked"));
        bench::storeScatteredMarks(marked, mapName, kMarks, 8000);
        ProgramOnMap withMarks(marked, largeMap, ProgramOnMap::Opening::OpenStoredMarks);
        ProgramOnMap without(temp.filePath(QStringLiteral("unmarked")), largeMap,
                             ProgramOnMap::Opening::OpenStoredMarks);
        const int labels = withMarks.box().document().items().count();
        std::printf(
            "reopened 8000x8000 with %d marks (%d labels) in %.0f ms, with no marks in %.0f ms\n",
            kMarks, labels, withMarks.openMs(), without.openMs());
        if (labels < 2 * kMarks || without.box().document().items().count() != 0) {
            std::printf("FAIL: the reopened maps do not hold the labels expected\n");
            return 2;
        }
        int under = 0;
        Summary marksOn;
        Summary marksOff;
        for (int d = 0; d < kDrags; ++d) {
            under += labelsUnderPreview(withMarks.box(), anchorOf(d));
            marksOn.add(withMarks.drag(anchorOf(d)));
            marksOff.add(without.drag(anchorOf(d)));
        }
        std::printf("labels under the preview figure: %.1f on average\n", double(under) / kDrags);
        printMoves("8000x8000, no marks", marksOff);
        printMoves("8000x8000, 10,000 marks", marksOn);
        const double labelRatio =
            bench::median(marksOn.allMoves()) / bench::median(marksOff.allMoves());
        std::printf("ratio of a move, 10,000 marks / none: %.2f (limit %.1f)\n", labelRatio,
                    kTimeLimit);
        ok &= bench::check(labelRatio <= kTimeLimit,
                           "preview move with 10,000 marks' labels within 1.5 times none");
    }
    return ok ? 0 : 1;
}

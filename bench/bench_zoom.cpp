// Zoom and pan of the map view as the user waits for them, in the program's real window on xcb
// under a private X server (Xvfb): the maps are opened with their stored marks through "Open
// Tessmar Image...." (figures and labels drawn), events go to the picture box as the window
// system sends them, and each step is timed until the box has painted and the window answers.
//
// 1. A zoom step (Ctrl+wheel, in and out between 1:1 and 1.25x around the middle of the view) on
//    an 8000x8000 map with 10,000 marks: median under 16 ms, and at most 1.5 times the same on
//    a 1000x1000 map with marks as dense (156).
// 2. A preview move of a drag at 4x and at 1/8x: at most 1.5 times a move at 1:1 (medians; the
//    same figure on the picture, 300 x 200 units, the first move of each drag counted).
// 3. A pan step (Space+drag, 8 pixels sideways a move) on the 8000x8000 map: at most 1.5 times
//    a step of the scroll bar's arrow (8 pixels), medians.
// 4. The most memory resident while zooming the 8000x8000 map out to 1/16 step by step: at
//    most 1.1 times the memory resident at 1:1 before (no scaled copy of the picture is kept).

#include "BenchSupport.h"
#include "BenchWindow.h"
#include "ScatteredMarks.h"
#include "app/Program.h"
#include "mapdb/SqliteMarkStore.h"
#include "placement/Placement.h"
#include "platform/Database.h"
#include "platform/PictureBox.h"
#include "shell/Form1.h"
#include "ui_form1.h"

#include <QApplication>
#include <QKeyEvent>
#include <QScrollBar>
#include <QWheelEvent>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr int kZoomSteps = 40;
constexpr int kDrags = 12;
constexpr int kMovesPerDrag = 15;
constexpr int kPanSteps = 120;
constexpr int kMarks = 10000;
constexpr double kZoomStepLimitMs = 16.0;
constexpr double kTimeLimit = 1.5;
constexpr double kMemoryLimit = 1.1;

// The real program on a data folder of its own, with a map reopened with its stored marks.
class ProgramOnMap : public bench::ProgramWindow {
  public:
    ProgramOnMap(const QString& dataPath, const QString& map) : ProgramWindow(dataPath) {
        open(map, Opening::OpenStoredMarks);
        if (!bench::runEventsUntil([&] { return !box().document().items().all().isEmpty(); })) {
            std::printf("FAIL: the marks of %s were not shown\n", qPrintable(map));
            std::exit(2);
        }
    }

    // One notch of the wheel with Ctrl over a point of the map area.
    void ctrlWheel(QPoint inArea, int notches) {
        platform::PictureBox& picture = box();
        const QPointF at = picture.mapFrom(ui().mapArea, inArea);
        QWheelEvent event(at, picture.mapToGlobal(at), QPoint(), QPoint(0, 120 * notches),
                          Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&picture, &event);
    }

    void mouse(QEvent::Type type, QPointF widget, Qt::MouseButtons held) {
        bench::sendMouse(box(), type, widget, held);
    }

    void key(QEvent::Type type, Qt::Key key) {
        QKeyEvent event(type, key, Qt::NoModifier);
        QApplication::sendEvent(&box(), &event);
    }
};

// Zoom steps in and out between 1:1 and 1.25x around the middle of the view.
std::vector<double> zoomSteps(ProgramOnMap& map) {
    const QPoint middle(map.ui().mapArea->width() / 2, map.ui().mapArea->height() / 2);
    std::vector<double> times;
    for (int i = 0; i < kZoomSteps; ++i) {
        times.push_back(map.timedUntilPainted([&] { map.ctrlWheel(middle, i % 2 == 0 ? 1 : -1); },
                                              "a zoom step"));
    }
    if (!map.box().zoom().isOne()) {
        std::printf("FAIL: the zoom steps did not come back to 1:1\n");
        std::exit(2);
    }
    return times;
}

// Drags at a zoom, the same figure on the picture each time (anchor to 300 x 200 units
// beyond), the anchor shown near the view's top-left corner. Every move is timed.
std::vector<double> previewMoves(ProgramOnMap& map, const platform::ViewZoom& zoom) {
    platform::PictureBox& box = map.box();
    box.setZoom(zoom);
    bench::waitUntilAnswering();
    std::vector<double> times;
    for (int drag = 0; drag < kDrags; ++drag) {
        const QPointF anchor(2000 + 37 * drag, 1500 + 23 * drag);
        const QPoint shown = box.unitsToWidget(anchor);
        map.ui().HScroll1->setValue(shown.x() - 100);
        map.ui().VScroll1->setValue(shown.y() - 100);
        bench::waitUntilAnswering();
        map.mouse(QEvent::MouseMove, box.unitsToWidget(anchor), Qt::NoButton);
        map.timedUntilPainted(
            [&] { map.mouse(QEvent::MouseButtonPress, box.unitsToWidget(anchor), Qt::LeftButton); },
            "a press");
        QPointF last;
        for (int i = 0; i < kMovesPerDrag; ++i) {
            last = anchor + QPointF(300 + i % 7, 200 + i % 5);
            times.push_back(map.timedUntilPainted(
                [&] { map.mouse(QEvent::MouseMove, box.unitsToWidget(last), Qt::LeftButton); },
                "a move"));
        }
        map.mouse(QEvent::MouseButtonRelease, box.unitsToWidget(last), Qt::NoButton);
        bench::waitUntilAnswering();
    }
    box.setZoom(platform::ViewZoom());
    bench::waitUntilAnswering();
    return times;
}

// Pan steps of 8 pixels sideways with Space held, back and forth, against arrow steps of the
// scroll bar (8 pixels) from the same place.
std::pair<std::vector<double>, std::vector<double>> panAndScrollSteps(ProgramOnMap& map) {
    Ui::Form1& ui = map.ui();
    platform::PictureBox& box = map.box();
    ui.HScroll1->setValue(ui.HScroll1->maximum() / 2);
    ui.VScroll1->setValue(ui.VScroll1->maximum() / 2);
    box.setFocus();
    bench::waitUntilAnswering();

    std::vector<double> pans;
    map.key(QEvent::KeyPress, Qt::Key_Space);
    const QPoint start = box.mapFrom(ui.mapArea, QPoint(400, 300));
    const QPoint startGlobal = box.mapToGlobal(start);
    map.mouse(QEvent::MouseButtonPress, start, Qt::LeftButton);
    int offset = 0;
    for (int i = 0; i < kPanSteps; ++i) {
        offset += (i / 10) % 2 == 0 ? -8 : 8;
        const QPoint global = startGlobal + QPoint(offset, 0);
        pans.push_back(map.timedUntilPainted(
            [&] { map.mouse(QEvent::MouseMove, box.mapFromGlobal(global), Qt::LeftButton); },
            "a pan step"));
    }
    map.mouse(QEvent::MouseButtonRelease, box.mapFromGlobal(startGlobal + QPoint(offset, 0)),
              Qt::NoButton);
    map.key(QEvent::KeyRelease, Qt::Key_Space);
    bench::waitUntilAnswering();
    if (map.program().placement().markPending()) {
        std::printf("FAIL: the pan began a mark\n");
        std::exit(2);
    }

    std::vector<double> scrolls;
    for (int i = 0; i < kPanSteps; ++i) {
        const bool right = (i / 10) % 2 == 0;
        scrolls.push_back(map.timedUntilPainted(
            [&] {
                ui.HScroll1->triggerAction(right ? QAbstractSlider::SliderSingleStepAdd
                                                 : QAbstractSlider::SliderSingleStepSub);
            },
            "a scroll step"));
    }
    return {pans, scrolls};
}

}  // namespace

int main(int argc, char* argv[]) {
    bench::PrivateX x;
    QApplication app(argc, argv);
    bench::TempFolder temp;
    const QString smallMap = bench::writeMap(temp, 1000);
    const QString largeMap = bench::writeMap(temp, 8000);
    const QString smallData = temp.filePath(QStringLiteral("small"));
    const QString largeData = temp.filePath(QStringLiteral("large"));
    // As dense on both maps: 10,000 on the large one.
    bench::storeScatteredMarks(smallData, QStringLiteral("map1000.png"), kMarks / 64, 1000);
    bench::storeScatteredMarks(largeData, QStringLiteral("map8000.png"), kMarks, 8000);
    bool ok = true;

    ProgramOnMap small(smallData, smallMap);
    ProgramOnMap large(largeData, largeMap);
    std::printf("marks shown: %lld labels on 1000x1000, %lld on 8000x8000\n",
                static_cast<long long>(small.box().document().items().count()),
                static_cast<long long>(large.box().document().items().count()));

    // 4 first, before the other runs leave their memory behind: 1:1, then out to 1/16.
    {
        const QPoint middle(large.ui().mapArea->width() / 2, large.ui().mapArea->height() / 2);
        bench::waitUntilAnswering();
        const bool peakReset = bench::resetPeakResident();
        const long atOne = residentBytes();
        int steps = 0;
        while (large.box().zoom().factor() > 1.0 / 16 && steps < 20) {
            large.timedUntilPainted([&] { large.ctrlWheel(middle, -1); }, "a zoom step out");
            ++steps;
        }
        const long peak = peakReset ? bench::peakResidentBytes() : residentBytes();
        const double ratio = double(peak) / double(atOne);
        std::printf(
            "memory: %.1f MB at 1:1, %s %.1f MB zooming out to %d %% in %d steps; ratio %.3f\n",
            double(atOne) / 1e6, peakReset ? "at most" : "then", double(peak) / 1e6,
            large.box().zoom().percent(), steps, ratio);
        ok &= bench::check(large.box().zoom().factor() == 1.0 / 16, "the zoom reached 1/16");
        ok &= bench::check(ratio <= kMemoryLimit,
                           "memory at 1/16 within 1.1 times that at 1:1 (no scaled copy kept)");
        large.box().setZoom(platform::ViewZoom());
        bench::waitUntilAnswering();
    }

    // 1: zoom steps, the two maps alternating.
    {
        std::vector<double> smallSteps, largeSteps;
        for (int round = 0; round < 3; ++round) {
            const std::vector<double> s = zoomSteps(small);
            const std::vector<double> l = zoomSteps(large);
            smallSteps.insert(smallSteps.end(), s.begin(), s.end());
            largeSteps.insert(largeSteps.end(), l.begin(), l.end());
        }
        const double smallMs = bench::median(smallSteps);
        const double largeMs = bench::median(largeSteps);
        std::printf(
            "zoom step until painted: median %.2f ms on 1000x1000, %.2f ms on 8000x8000 "
            "(%zu steps each); ratio %.2f\n",
            smallMs, largeMs, largeSteps.size(), largeMs / smallMs);
        ok &= bench::check(largeMs < kZoomStepLimitMs,
                           "a zoom step on 8000x8000 with 10,000 marks under 16 ms");
        ok &= bench::check(largeMs <= kTimeLimit * smallMs,
                           "a zoom step on 8000x8000 within 1.5 times one on 1000x1000");
    }

    // 2: preview moves at 1:1, 4x and 1/8x, alternating.
    {
        std::vector<double> one, four, eighth;
        for (int round = 0; round < 2; ++round) {
            const std::vector<double> a = previewMoves(large, platform::ViewZoom());
            const std::vector<double> b = previewMoves(large, platform::ViewZoom::of(4, 1));
            const std::vector<double> c = previewMoves(large, platform::ViewZoom::of(1, 8));
            one.insert(one.end(), a.begin(), a.end());
            four.insert(four.end(), b.begin(), b.end());
            eighth.insert(eighth.end(), c.begin(), c.end());
        }
        const double oneMs = bench::median(one);
        const double fourMs = bench::median(four);
        const double eighthMs = bench::median(eighth);
        std::printf(
            "preview move until painted: median %.3f ms at 1:1, %.3f ms at 4x, %.3f ms at "
            "1/8 (%zu moves each)\n",
            oneMs, fourMs, eighthMs, one.size());
        ok &= bench::check(fourMs <= kTimeLimit * oneMs,
                           "a preview move at 4x within 1.5 times one at 1:1");
        ok &= bench::check(eighthMs <= kTimeLimit * oneMs,
                           "a preview move at 1/8 within 1.5 times one at 1:1");
    }

    // 3: pan steps against scroll bar steps.
    {
        std::vector<double> pans, scrolls;
        for (int round = 0; round < 2; ++round) {
            auto [p, s] = panAndScrollSteps(large);
            pans.insert(pans.end(), p.begin(), p.end());
            scrolls.insert(scrolls.end(), s.begin(), s.end());
        }
        const double panMs = bench::median(pans);
        const double scrollMs = bench::median(scrolls);
        std::printf(
            "8-pixel step until painted on 8000x8000: median %.3f ms panning, %.3f ms with "
            "the scroll bar; ratio %.2f\n",
            panMs, scrollMs, panMs / scrollMs);
        ok &= bench::check(panMs <= kTimeLimit * scrollMs,
                           "a pan step within 1.5 times a scroll-bar step");
    }
    return ok ? 0 : 1;
}

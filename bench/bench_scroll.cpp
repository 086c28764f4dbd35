// Cost of one scroll step of the map, at two picture sizes.
//
// The program's own window, shown, with a 1000x1000 and then an 8000x8000 map in its picture
// box: each step is a click on an arrow of the map's scroll bar, and the event loop runs until
// the picture box has painted what the step brought into view and the window answers. Moving the
// box lets the window keep what stays in view and paint only the strip that comes in, so a step
// must cost about the same on both maps (within 1.5 times), and each step must paint exactly that
// strip. A step includes the scroll bar's own repaint, whose handle is longer on the smaller map.

#include "BenchWindow.h"
#include "platform/PictureBox.h"
#include "shell/Form1.h"
#include "ui_form1.h"

#include <QApplication>
#include <QScrollBar>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kSteps = 300;
constexpr int kRounds = 3;

// A map-like picture: neighbouring pixels differ.
QImage mapPicture(int side) {
    QImage image(side, side, QImage::Format_RGB32);
    for (int y = 0; y < side; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < side; ++x) {
            row[x] = qRgb((x * 7 + y * 3) & 0xff, (x * 13) & 0xff, (x ^ y) & 0xff);
        }
    }
    return image;
}

using bench::median;

struct StepResult {
    double medianMs = 0;
    bool onlyTheStrip = true;  // every step painted exactly what came into view
    QRect firstPainted;
};

StepResult scroll(int side) {
    QTemporaryDir data;
    bench::ProgramWindow window(data.path());
    Ui::Form1& ui = window.ui();
    QScrollBar& bar = *ui.HScroll1;
    // The picture as Open Image shows it: the box takes its size, the bars their ranges.
    window.timedUntilPainted(
        [&] {
            ui.Picture1->document().setPicture(mapPicture(side));
            bar.setValue(bar.maximum() / 2);
            ui.VScroll1->setValue(ui.VScroll1->maximum() / 2);
        },
        "showing the picture");

    bench::PaintCounter& counter = window.painted();
    const QSize view = ui.mapArea->size();
    StepResult result;
    std::vector<double> times;
    times.reserve(kSteps);
    for (int i = 0; i < kSteps; ++i) {
        // Back and forth around the middle, so every step moves.
        const bool right = (i / 10) % 2 == 0;
        counter.forgetArea();
        times.push_back(window.timedUntilPainted(
            [&] {
                bar.triggerAction(right ? QAbstractSlider::SliderSingleStepAdd
                                        : QAbstractSlider::SliderSingleStepSub);
            },
            "a scroll step"));

        const int step = bar.singleStep();
        const QPoint box = ui.Picture1->pos();
        const QRect strip = right ? QRect(view.width() - step, 0, step, view.height())
                                  : QRect(0, 0, step, view.height());
        if (counter.area() != QRegion(strip.translated(-box)) && result.onlyTheStrip) {
            result.onlyTheStrip = false;
            const QRect painted = counter.area().boundingRect().translated(box);
            std::printf(
                "step %d on %dx%d painted %dx%d at %d,%d of the map area, not %dx%d at %d,%d\n",
                i + 1, side, side, painted.width(), painted.height(), painted.x(), painted.y(),
                strip.width(), strip.height(), strip.x(), strip.y());
        }
        if (i == 0) {
            result.firstPainted = counter.area().boundingRect();
        }
    }
    result.medianMs = median(times);
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    bench::PrivateX x;
    QApplication app(argc, argv);

    scroll(1000);  // warm-up: first paints, caches, allocator
    // Each size is scrolled a few times and the quickest median kept, so that a stray pause of
    // the machine does not decide the comparison.
    StepResult small = scroll(1000);
    StepResult large = scroll(8000);
    for (int round = 1; round < kRounds; ++round) {
        const StepResult s = scroll(1000);
        const StepResult l = scroll(8000);
        small.medianMs = std::min(small.medianMs, s.medianMs);
        large.medianMs = std::min(large.medianMs, l.medianMs);
        small.onlyTheStrip = small.onlyTheStrip && s.onlyTheStrip;
        large.onlyTheStrip = large.onlyTheStrip && l.onlyTheStrip;
    }

    std::printf("scroll step, 1000x1000: median %.4f ms\n", small.medianMs);
    std::printf("scroll step, 8000x8000: median %.4f ms\n", large.medianMs);
    const double ratio = large.medianMs / small.medianMs;
    std::printf("ratio 8000/1000: %.2f\n", ratio);
    std::printf("first step painted %dx%d pixels (1000x1000), %dx%d pixels (8000x8000)\n",
                small.firstPainted.width(), small.firstPainted.height(), large.firstPainted.width(),
                large.firstPainted.height());

    bool ok = true;
    ok &= bench::check(ratio <= 1.5, "scroll step cost independent of picture size (ratio <= 1.5)");
    ok &= bench::check(small.onlyTheStrip && large.onlyTheStrip,
                       "every step paints only the strip that comes into view");
    return ok ? 0 : 1;
}

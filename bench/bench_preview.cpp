// Cost of one shape-preview move on the map picture, at two picture sizes.
//
// A drag as the program does it: at the press the picture with its drawing goes into the
// snapshot box (Picture18); every move puts the snapshot back into the map box and draws the
// rectangle from the anchor to the pointer in invert mode with the hatch fill. The picture box
// restores only what the previous figure touched, so a move must cost about the same on a
// 1000x1000 and an 8000x8000 picture, far less than copying the whole picture, and the drag
// must keep at most three picture-sized buffers alive.

#include "platform/PictureBox.h"

#include <QApplication>
#include <QCoreApplication>
#include <QSet>
#include <QWidget>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

using platform::DrawMode;
using platform::FillStyle;
using platform::PictureBox;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kMoves = 400;
constexpr int kFullRestores = 5;
constexpr int kRounds = 3;

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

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

std::size_t heapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

struct DragResult {
    double medianMoveMs = 0;
    double firstMoveMs = 0;
    int buffers = 0;          // most distinct pixel buffers held by the two boxes
    double heapPictures = 0;  // most heap in use during the drag, in picture sizes
    double fullRestoreMs = 0;
    double fullCopyMs = 0;
};

// One drag over a picture of side x side pixels, shown in a window of a usual size.
DragResult drag(int side, bool measureFullRestore) {
    DragResult result;
    QWidget window;
    window.resize(800, 600);
    auto* box = new PictureBox(&window);
    box->setAutoSize(true);
    box->setDrawMode(DrawMode::Invert);
    box->setFillStyle(FillStyle::HorizontalLine);
    box->setDrawWidth(1);
    box->setPicture(mapPicture(side));  // the box holds the only reference
    auto* picture18 = new PictureBox(&window);
    picture18->setGeometry(-8, -8, 9, 9);
    window.show();
    QCoreApplication::processEvents();

    const double pictureBytes = double(side) * side * 4;
    auto countBuffers = [&] {
        QSet<const void*> buffers{box->picture().constBits(), box->image().constBits(),
                                  picture18->picture().constBits()};
        result.buffers = std::max(result.buffers, int(buffers.size()));
        result.heapPictures = std::max(result.heapPictures, double(heapInUse()) / pictureBytes);
    };

    const QPointF anchor(200, 200);
    auto move = [&](int i) {
        box->setPicture(picture18->picture());
        box->lineBox(anchor, anchor + QPointF(300 + i % 7, 200 + i % 5));
        QCoreApplication::processEvents();  // repaints what changed
    };

    // The press, then the first move, which gives the map box its own image.
    picture18->setPicture(box->image());
    Clock::time_point start = Clock::now();
    move(0);
    result.firstMoveMs = millisecondsSince(start);
    countBuffers();

    std::vector<double> times;
    times.reserve(kMoves);
    for (int i = 1; i <= kMoves; ++i) {
        start = Clock::now();
        move(i);
        times.push_back(millisecondsSince(start));
        if (i % 50 == 0) {
            countBuffers();
        }
    }
    result.medianMoveMs = median(times);

    if (measureFullRestore) {
        // What a move costs when the whole snapshot is put back: the map box gets a distinct
        // copy of the snapshot, then draws.
        std::vector<double> restores;
        for (int i = 0; i < kFullRestores; ++i) {
            start = Clock::now();
            box->setPicture(picture18->picture().copy());
            box->lineBox(anchor, anchor + QPointF(300 + i % 7, 200 + i % 5));
            QCoreApplication::processEvents();
            restores.push_back(millisecondsSince(start));
        }
        result.fullRestoreMs = median(restores);
        // The least any whole restore can cost: one copy of every pixel.
        QImage target = picture18->picture().copy();
        std::vector<double> copies;
        for (int i = 0; i < kFullRestores; ++i) {
            start = Clock::now();
            std::memcpy(target.bits(), picture18->picture().constBits(),
                        std::size_t(picture18->picture().sizeInBytes()));
            copies.push_back(millisecondsSince(start));
        }
        result.fullCopyMs = median(copies);
    }
    return result;
}

bool check(bool ok, const char* what) {
    std::printf("%s: %s\n", ok ? "PASS" : "FAIL", what);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);

    drag(1000, false);  // warm-up: first paints, caches, allocator
    // Each size is dragged a few times and the quickest median kept, so that a stray pause of
    // the machine does not decide the comparison.
    DragResult small = drag(1000, false);
    DragResult large = drag(8000, true);
    for (int round = 1; round < kRounds; ++round) {
        small.medianMoveMs = std::min(small.medianMoveMs, drag(1000, false).medianMoveMs);
        large.medianMoveMs = std::min(large.medianMoveMs, drag(8000, false).medianMoveMs);
    }

    std::printf("preview move, 1000x1000: median %.4f ms (first move %.3f ms)\n",
                small.medianMoveMs, small.firstMoveMs);
    std::printf("preview move, 8000x8000: median %.4f ms (first move %.3f ms)\n",
                large.medianMoveMs, large.firstMoveMs);
    const double sizeRatio = large.medianMoveMs / small.medianMoveMs;
    std::printf("ratio 8000/1000: %.2f\n", sizeRatio);
    std::printf("full restore move, 8000x8000: %.2f ms (copy of the snapshot + draw)\n",
                large.fullRestoreMs);
    std::printf("full memcpy of the picture, 8000x8000: %.2f ms\n", large.fullCopyMs);
    const double fullRatio = large.fullCopyMs / large.medianMoveMs;
    std::printf("ratio full memcpy / preview move: %.0f (full restore move / preview: %.0f)\n",
                fullRatio, large.fullRestoreMs / large.medianMoveMs);
    std::printf("picture buffers during the drag: %d at 1000x1000, %d at 8000x8000\n",
                small.buffers, large.buffers);
    std::printf("heap in use during the 8000x8000 drag: %.2f pictures\n", large.heapPictures);

    bool ok = true;
    ok &= check(sizeRatio <= 1.5, "preview move cost independent of picture size (ratio <= 1.5)");
    ok &= check(fullRatio >= 20, "preview move at least 20 times cheaper than a full restore");
    ok &= check(small.buffers <= 3 && large.buffers <= 3,
                "at most three picture buffers alive during a drag");
    ok &= check(large.heapPictures <= 3.0, "heap during the drag within three picture sizes");
    return ok ? 0 : 1;
}

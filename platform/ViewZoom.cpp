// A view's zoom: its steps in and out and the zoom that fits a picture into a view, and which
// picture pixels each view pixel shows and the other way round, decided in whole numbers.

#include "platform/ViewZoom.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numeric>

namespace platform {

namespace {

// Division rounding down and up, for a positive divisor.
qint64 floorDiv(qint64 a, qint64 b) {
    const qint64 q = a / b;
    return (a % b != 0 && a < 0) ? q - 1 : q;
}

qint64 ceilDiv(qint64 a, qint64 b) {
    const qint64 q = a / b;
    return (a % b != 0 && a > 0) ? q + 1 : q;
}

int toInt(qint64 value) {
    return int(std::clamp<qint64>(value, std::numeric_limits<int>::min(),
                                  std::numeric_limits<int>::max()));
}

struct Level {
    qint64 num, den;
};

// 1/16, then 1.25 to the powers -12 .. 12, then 16.
constexpr std::array<Level, 27> kLevels = [] {
    std::array<Level, 27> levels{};
    levels[0] = {1, ViewZoom::kMost};
    qint64 fives = 1, fours = 1;
    for (int n = 0; n <= 12; ++n) {
        levels[std::size_t(13 + n)] = {fives, fours};
        levels[std::size_t(13 - n)] = {fours, fives};
        fives *= 5;
        fours *= 4;
    }
    levels[26] = {ViewZoom::kMost, 1};
    return levels;
}();

}  // namespace

ViewZoom ViewZoom::of(qint64 num, qint64 den) {
    if (num <= 0 || den <= 0) {
        return {};
    }
    if (num > kMost * den) {
        return {kMost, 1};
    }
    if (den > kMost * num) {
        return {1, kMost};
    }
    const qint64 common = std::gcd(num, den);
    return {num / common, den / common};
}

ViewZoom ViewZoom::fitting(QSize area, QSize view) {
    if (area.isEmpty() || view.isEmpty()) {
        return {};
    }
    // The smaller of the two ratios: view width / area width and view height / area height.
    if (qint64(view.width()) * area.height() <= qint64(view.height()) * area.width()) {
        return of(view.width(), area.width());
    }
    return of(view.height(), area.height());
}

int ViewZoom::percent() const {
    return toInt(std::llround(100.0 * double(num_) / double(den_)));
}

ViewZoom ViewZoom::zoomedIn() const {
    for (const Level& level : kLevels) {
        const ViewZoom candidate(level.num, level.den);
        if (*this < candidate) {
            return candidate;
        }
    }
    return *this;
}

ViewZoom ViewZoom::zoomedOut() const {
    for (auto level = kLevels.rbegin(); level != kLevels.rend(); ++level) {
        const ViewZoom candidate(level->num, level->den);
        if (candidate < *this) {
            return candidate;
        }
    }
    return *this;
}

double ViewZoom::toPicture(double view) const {
    if (isOne()) {
        return view;
    }
    return ((2.0 * view + 1.0) * double(den_) - double(num_)) / (2.0 * double(num_));
}

double ViewZoom::toView(double picture) const {
    if (isOne()) {
        return picture;
    }
    return ((2.0 * picture + 1.0) * double(num_) - double(den_)) / (2.0 * double(den_));
}

int ViewZoom::shownPixel(int view) const {
    return toInt(floorDiv((2 * qint64(view) + 1) * den_, 2 * num_));
}

int ViewZoom::firstViewPixel(int picture) const {
    if (magnifies()) {
        return toInt(ceilDiv(2 * qint64(picture) * num_ - den_, 2 * den_));
    }
    return toInt(floorDiv(qint64(picture) * num_, den_));
}

int ViewZoom::firstAveraged(int view) const {
    return toInt(ceilDiv(qint64(view) * den_, num_));
}

QRect ViewZoom::toView(const QRect& pixels) const {
    if (isOne() || pixels.isEmpty()) {
        return pixels;
    }
    const QPoint topLeft(firstViewPixel(pixels.left()), firstViewPixel(pixels.top()));
    if (magnifies()) {
        return QRect(topLeft, QPoint(firstViewPixel(pixels.right() + 1) - 1,
                                     firstViewPixel(pixels.bottom() + 1) - 1));
    }
    return QRect(topLeft, QPoint(firstViewPixel(pixels.right()), firstViewPixel(pixels.bottom())));
}

QRect ViewZoom::shownBy(const QRect& view) const {
    if (isOne() || view.isEmpty()) {
        return view;
    }
    if (magnifies()) {
        return QRect(shownPixel(view.topLeft()), shownPixel(view.bottomRight()));
    }
    return QRect(QPoint(firstAveraged(view.left()), firstAveraged(view.top())),
                 QPoint(firstAveraged(view.right() + 1) - 1, firstAveraged(view.bottom() + 1) - 1));
}

QSize ViewZoom::toView(QSize area) const {
    if (isOne() || area.isEmpty()) {
        return area;
    }
    return toView(QRect(QPoint(), area)).size();
}

QRect ViewZoom::itemRect(const QRect& pixels) const {
    if (isOne()) {
        return pixels;
    }
    return QRect(QPoint(firstViewPixel(pixels.left()), firstViewPixel(pixels.top())),
                 pixels.size());
}

}  // namespace platform

/*
 * Converts map units to picture pixels and appends numbers to a caller's byte array as text. Pixel
 * values are rounded to thousandths before they are written, so their shortest text stays short.
 */
#include "export/Coordinates.h"

#include <array>
#include <charconv>
#include <cmath>

namespace mapexport {

namespace {

double toThousandths(double value) {
    // 83.6474 goes through 83647.4 and 83647 to 83.647; -0.0004 rounds to -0.0, which the next
    // line turns into 0.0.
    const double rounded = std::round(value * 1000.0) / 1000.0;
    return rounded == 0.0 ? 0.0 : rounded;  // no negative zero
}

template <typename Number>
void appendShortest(QByteArray& text, Number value) {
    // Room enough for the shortest text of a float or a double; on an error nothing is appended.
    std::array<char, 64> digits{};
    const auto [end, error] =
        std::to_chars(digits.data(), digits.data() + digits.size(), value == 0 ? Number(0) : value);
    if (error == std::errc()) {
        text.append(digits.data(), end - digits.data());
    }
}

}  // namespace

QPointF picturePixels(platform::MapPoint point, const platform::UserScale& scale) {
    const QPointF pixels = scale.toPixels(point.toPointF());
    return {toThousandths(pixels.x()), toThousandths(pixels.y())};
}

double pixelsAcross(double units, const platform::UserScale& scale) {
    return toThousandths(units * scale.pixelsPerUnitX());
}

void appendUnits(QByteArray& text, float value) {
    appendShortest(text, value);
}

void appendMapCoordinate(QByteArray& text, double value) {
    // The general format drops trailing zeros: 500000.0 is written as 500000.
    std::array<char, 64> digits{};
    const auto [end, error] =
        std::to_chars(digits.data(), digits.data() + digits.size(), value == 0 ? 0.0 : value,
                      std::chars_format::general, 15);
    if (error == std::errc()) {
        text.append(digits.data(), end - digits.data());
    }
}

void appendPixels(QByteArray& text, double value) {
    appendShortest(text, value);
}

}  // namespace mapexport

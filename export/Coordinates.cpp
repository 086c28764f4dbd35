#include "export/Coordinates.h"

#include <array>
#include <charconv>
#include <cmath>

namespace mapexport {

namespace {

double toThousandths(double value) {
    const double rounded = std::round(value * 1000.0) / 1000.0;
    return rounded == 0.0 ? 0.0 : rounded;  // no negative zero
}

template <typename Number>
QString shortestText(Number value) {
    std::array<char, 64> text{};
    const auto [end, error] = std::to_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc()) {
        return QString();
    }
    return QString::fromLatin1(text.data(), end - text.data());
}

}  // namespace

QPointF picturePixels(platform::MapPoint point, const platform::UserScale& scale) {
    const QPointF pixels = scale.toPixels(point.toPointF());
    return {toThousandths(pixels.x()), toThousandths(pixels.y())};
}

double pixelsAcross(double units, const platform::UserScale& scale) {
    return toThousandths(units * scale.pixelsPerUnitX());
}

QString unitText(float value) {
    return shortestText(value == 0.0f ? 0.0f : value);
}

QString pixelText(double value) {
    return shortestText(value == 0.0 ? 0.0 : value);
}

}  // namespace mapexport

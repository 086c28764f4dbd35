#include "platform/Convert.h"

#include <cmath>

namespace platform {

QRgb bgrColour(std::uint32_t bbggrr) {
    // The top byte (a system-colour flag in stored values) is not a colour channel.
    const int red = static_cast<int>(bbggrr & 0xffu);
    const int green = static_cast<int>((bbggrr >> 8) & 0xffu);
    const int blue = static_cast<int>((bbggrr >> 16) & 0xffu);
    return qRgb(red, green, blue);
}

QString singleToText(float value) {
    if (std::isnan(value)) {
        return QStringLiteral("NaN");
    }
    if (std::isinf(value)) {
        return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    }
    if (value == 0.0f) {
        return QStringLiteral("0");  // also for -0
    }
    // Seven significant digits are what a single-precision number holds; 'g' drops trailing
    // zeros and switches to an exponent for large and small magnitudes.
    QString text = QString::number(static_cast<double>(value), 'g', 7);
    text.replace(QLatin1Char('e'), QLatin1Char('E'));
    return text;
}

std::optional<std::int64_t> roundHalfEven(double value) {
    if (!std::isfinite(value)) {
        return std::nullopt;
    }
    double whole = std::floor(value);
    const double fraction = value - whole;  // exact for doubles
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod(whole, 2.0) != 0.0)) {
        whole += 1.0;
    }
    // 2^63 is exactly representable; the int64 range is [-2^63, 2^63).
    constexpr double kLimit = 9223372036854775808.0;
    if (whole < -kLimit || whole >= kLimit) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(whole);
}

QString fieldText(const QVariant& value) {
    // Numbers of this program are single precision: show one as the single it is.
    if (value.typeId() == QMetaType::Double &&
        double(float(value.toDouble())) == value.toDouble()) {
        return singleToText(float(value.toDouble()));
    }
    return value.toString();
}

}  // namespace platform

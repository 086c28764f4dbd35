#include "mapdb/Mark.h"

#include <cfloat>
#include <cmath>

namespace mapdb {

Shape parseShape(const QString& text) {
    if (text == QLatin1String(kSquareText)) {
        return Shape::Square;
    }
    if (text == QLatin1String(kCircleText)) {
        return Shape::Circle;
    }
    return Shape::None;
}

std::optional<float> storedNumber(const QVariant& value) {
    if (value.isNull()) {
        return std::nullopt;
    }
    bool ok = false;
    const double number = value.toDouble(&ok);
    if (!ok || !std::isfinite(number) || std::abs(number) > double(FLT_MAX)) {
        return std::nullopt;
    }
    return float(number);
}

std::optional<CheckedMark> checkMark(const StoredMark& stored) {
    const auto x = storedNumber(stored.x);
    const auto y = storedNumber(stored.y);
    const auto x2 = storedNumber(stored.x2);
    const auto y2 = storedNumber(stored.y2);
    if (!x || !y || !x2 || !y2 || stored.item.isNull() || stored.quantity.isNull() ||
        stored.shape.isNull()) {
        return std::nullopt;
    }
    const QString shape = stored.shape.toString();
    return CheckedMark{stored.key,
                       {*x, *y},
                       {*x2, *y2},
                       stored.item.toString(),
                       stored.quantity.toString(),
                       shape,
                       parseShape(shape)};
}

}  // namespace mapdb

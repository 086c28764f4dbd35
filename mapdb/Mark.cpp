/*
 * Turns mark values and change kinds between their stored form and the types the program works
 * with. Database values pass through storedNumber and checkMark, which give nothing rather than a
 * half-read mark.
 */
#include "mapdb/Mark.h"

#include <QUuid>

#include <cfloat>
#include <cmath>

namespace mapdb {

QString newToken() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// The texts are what the change log stores, so altering one makes entries already written
// unreadable to parseChangeKind.
const char* changeKindText(ChangeKind kind) {
    switch (kind) {
        case ChangeKind::Append:
            return "append";
        case ChangeKind::Replace:
            return "replace";
        case ChangeKind::Delete:
            return "delete";
    }
    return "";
}

// Compares with the texts of changeKindText, so both directions agree; the match is exact, case
// included.
std::optional<ChangeKind> parseChangeKind(const QString& text) {
    for (ChangeKind kind : {ChangeKind::Append, ChangeKind::Replace, ChangeKind::Delete}) {
        if (text == QLatin1String(changeKindText(kind))) {
            return kind;
        }
    }
    return std::nullopt;
}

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
    // The range is tested before narrowing, since converting a double beyond float's range is
    // undefined in C++: 1e39 gives nothing, 0.1 the nearest float.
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
    // An unknown shape text still passes and becomes Shape::None; only a null one fails.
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

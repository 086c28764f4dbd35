#pragma once

#include <QRgb>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <optional>

namespace platform {

// A colour written as 0x00BBGGRR (blue, green and red bytes), as stored colour values are.
QRgb bgrColour(std::uint32_t bbggrr);

// The default text form of a single-precision number: up to 7 significant digits, no
// trailing zeros, no leading blank, an exponent written as E+07 where one is needed.
// 120 gives "120", 120.5 gives "120.5", 117.13567 gives "117.1357".
QString singleToText(float value);

// A stored field's value as a box bound to it shows it: a single-precision number as the single
// it is, anything else as Qt turns it into text.
QString fieldText(const QVariant& value);

// Rounds to the nearest whole number, a value exactly halfway to the even neighbour
// (2.5 gives 2, 3.5 gives 4). Nothing for NaN, infinities and values beyond 64 bits.
std::optional<std::int64_t> roundHalfEven(double value);

}  // namespace platform

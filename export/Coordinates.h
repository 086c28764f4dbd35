#pragma once

#include "platform/MapUnits.h"

#include <QByteArray>
#include <QPointF>

namespace mapexport {

// Where a point in map units lies on the map picture, in pixels from the picture's top-left
// corner (x to the right, y downwards), to a thousandth of a pixel: exports give positions so.
QPointF picturePixels(platform::MapPoint point, const platform::UserScale& scale);
// A distance across in map units, in pixels, to a thousandth.
double pixelsAcross(double units, const platform::UserScale& scale);

// Appends a stored single-precision value as the shortest text that reads back as the same
// number ("100.5", "0.1", "1e-07").
void appendUnits(QByteArray& text, float value);
// Appends a map coordinate of a world file to 15 significant digits (a millimetre in a UTM
// zone, a ten-millionth of a second in degrees).
void appendMapCoordinate(QByteArray& text, double value);
// Appends a number of pixels as its shortest text ("83.647", "-12", "0"; never "-0").
void appendPixels(QByteArray& text, double value);

}  // namespace mapexport

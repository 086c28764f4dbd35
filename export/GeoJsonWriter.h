#pragma once

#include "mapdb/Mark.h"
#include "platform/MapUnits.h"

#include <QJsonObject>

class QIODevice;

namespace mapexport {

// A mark as a GeoJSON feature, in the picture's pixels with y given as a negative number (the
// picture's row 100 lies at y = -100), so that the marks lie over the picture in a GIS that
// shows a picture without georeferencing. A square is a Polygon (its four corners, the ring
// closed and counterclockwise), a circle too: a ring of kCirclePoints positions around its
// centre at the radius reopening the map draws it, with the properties "centre_x" and
// "centre_y" (its centre, as a position is given) and "radius" (in pixels), so that a file of
// squares and circles has one geometry type and every GIS format takes its properties. A
// mark of any other shape text is a Point where it starts. Properties: "key", "item", "area"
// and "shape" (the shape text as stored).
inline constexpr int kCirclePoints = 64;
QJsonObject markFeature(const mapdb::CheckedMark& mark, const platform::UserScale& scale = {});

// Writes a FeatureCollection one feature at a time, so that no more than one mark is held:
// begin(), a writeMark() for each mark, then end(). Each feature stands on a line of its own.
class GeoJsonWriter {
  public:
    explicit GeoJsonWriter(QIODevice& out, platform::UserScale scale = {});

    // Each false when the device refused the bytes.
    bool begin();
    bool writeMark(const mapdb::CheckedMark& mark);
    bool end();

  private:
    bool write(const QByteArray& bytes);

    QIODevice& out_;
    platform::UserScale scale_;
    bool first_ = true;
};

}  // namespace mapexport

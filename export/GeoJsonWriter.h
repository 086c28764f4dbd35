#pragma once

#include "export/Georeference.h"
#include "mapdb/Mark.h"
#include "platform/MapUnits.h"

#include <QJsonObject>

#include <optional>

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

// A mark of a map picture placed on the earth as a GeoJSON feature as RFC 7946 gives positions:
// longitude and latitude on WGS 84, in degrees to a billionth. Each corner of a square, and each
// point of a circle's ring (drawn around its centre in the picture's pixels, where the program
// draws it), is placed through the world file and the coordinate system; every ring runs
// counterclockwise. A circle's properties are "centre_lon" and "centre_lat" (its centre placed
// so too) and "radius_map" (the radius in the world file's units, such as metres). Nothing when
// a point cannot be placed.
std::optional<QJsonObject> markFeature(const mapdb::CheckedMark& mark,
                                       const platform::UserScale& scale,
                                       const Placement& placement);

// The member of a FeatureCollection of placed marks that names the coordinate system they
// were placed from ("EPSG:32633").
inline constexpr const char* kPlacedFrom = "placed_from_crs";

// Writes a FeatureCollection one feature at a time, so that no more than one mark is held:
// begin(), a writeMark() for each mark, then end(). Each feature stands on a line of its own.
// With a placement, the marks are placed on the earth (see above).
class GeoJsonWriter {
  public:
    explicit GeoJsonWriter(QIODevice& out, platform::UserScale scale = {},
                           std::optional<Placement> placement = std::nullopt);

    // Each false when the device refused the bytes, or (writeMark) when the mark could not be
    // placed on the earth: then unplaced() names its key.
    bool begin();
    bool writeMark(const mapdb::CheckedMark& mark);
    bool end();
    std::optional<qint64> unplaced() const { return unplaced_; }

  private:
    bool write(const QByteArray& bytes);

    QIODevice& out_;
    platform::UserScale scale_;
    std::optional<Placement> placement_;
    std::optional<qint64> unplaced_;
    bool first_ = true;
};

}  // namespace mapexport

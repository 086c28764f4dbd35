#pragma once

#include "export/WorldFile.h"
#include "platform/Failure.h"

#include <QPointF>
#include <QString>

#include <memory>
#include <optional>

namespace mapexport {

// Whether text names a coordinate system by its EPSG code as the command line takes it:
// "EPSG:" and digits ("EPSG:32633"), the prefix in any letter case.
bool isEpsgName(const QString& text);

// A coordinate system that cannot be used to place a map on the earth: where names the code
// given, why says what PROJ makes of it.
class CrsError : public platform::Failure {
  public:
    using platform::Failure::Failure;
};

// The way from a coordinate system named by its EPSG code to longitude and latitude on WGS 84
// (EPSG:4326, longitude first, as RFC 7946 gives positions), by PROJ: the same operation its
// cs2cs chooses between the two.
class LonLatTransform {
  public:
    // The transform from crs ("EPSG:NNNN"); a CrsError when crs is no EPSG code, when PROJ
    // knows no such coordinate system, when it is not one a map is drawn in (projected, or
    // geographic in two dimensions), or when there is no way from it to WGS 84.
    static std::unique_ptr<LonLatTransform> create(const QString& crs);
    ~LonLatTransform();
    LonLatTransform(const LonLatTransform&) = delete;
    LonLatTransform& operator=(const LonLatTransform&) = delete;

    // The coordinate system's name as PROJ gives it ("WGS 84 / UTM zone 33N").
    const QString& name() const { return name_; }
    // A point in the coordinate system as longitude (x) and latitude (y) in degrees; nothing
    // where it cannot be transformed (outside the area the projection covers).
    std::optional<QPointF> toLonLat(QPointF map) const;

  private:
    struct Proj;
    explicit LonLatTransform(std::unique_ptr<Proj> proj, QString name);

    std::unique_ptr<Proj> proj_;
    QString name_;
};

// A map picture placed on the earth: its world file, and the transform from the world file's
// coordinate system (crs) to longitude and latitude.
struct Placement {
    WorldFile world;
    QString crs;
    std::shared_ptr<const LonLatTransform> transform;

    // A position in the picture's pixels from its top-left corner, as longitude and latitude.
    std::optional<QPointF> lonLat(QPointF pixels) const;
    // How long a picture pixel is in the world file's units (the square root of the area a
    // pixel covers there, which is its side when pixels are square).
    double unitsPerPixel() const;
};

}  // namespace mapexport

#include "export/GeoJsonWriter.h"

#include "export/Coordinates.h"
#include "figures/MarkFigure.h"

#include <QIODevice>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

namespace mapexport {

namespace {

// A position in the picture's pixels, y turned upwards.
// A number of pixels to a thousandth, never "-0".
double rounded(double value) {
    const double r = std::round(value * 1000.0) / 1000.0;
    return r == 0.0 ? 0.0 : r;
}

QJsonArray position(QPointF pixels) {
    const double y = -pixels.y();
    return QJsonArray{pixels.x(), y == 0.0 ? 0.0 : y};
}

QJsonObject geometry(const char* type, const QJsonValue& coordinates) {
    return QJsonObject{{QStringLiteral("type"), QLatin1String(type)},
                       {QStringLiteral("coordinates"), coordinates}};
}

// The square with a and b (in pixels, y downwards) as opposite corners, as a closed ring that
// runs counterclockwise as the positions are given (y upwards).
QJsonArray squareRing(QPointF a, QPointF b) {
    QPointF corners[] = {a, QPointF(b.x(), a.y()), b, QPointF(a.x(), b.y())};
    // The sign of the ring's area with y upwards: that of the product with y downwards, turned.
    const double area = -(b.x() - a.x()) * (b.y() - a.y());
    if (area < 0) {
        std::swap(corners[1], corners[3]);
    }
    QJsonArray ring;
    for (const QPointF& corner : corners) {
        ring.append(position(corner));
    }
    ring.append(position(corners[0]));
    return ring;
}

// A circle as a closed ring of kCirclePoints positions around its centre (y upwards),
// counterclockwise, the first repeated at the end.
QJsonArray circleRing(QPointF centre, double radius) {
    QJsonArray ring;
    const QJsonArray middle = position(centre);
    const double x = middle[0].toDouble();
    const double y = middle[1].toDouble();
    for (int k = 0; k < kCirclePoints; ++k) {
        const double angle = 2.0 * M_PI * double(k) / double(kCirclePoints);
        ring.append(QJsonArray{rounded(x + radius * std::cos(angle)),
                               rounded(y + radius * std::sin(angle))});
    }
    ring.append(ring.first());
    return ring;
}

}  // namespace

namespace {

QJsonObject baseProperties(const mapdb::CheckedMark& mark) {
    return QJsonObject{{QStringLiteral("key"), mark.key},
                       {QStringLiteral("item"), mark.item},
                       {QStringLiteral("area"), mark.quantity},
                       {QStringLiteral("shape"), mark.shapeText}};
}

QJsonObject feature(const mapdb::CheckedMark& mark, const QJsonObject& shape,
                    const QJsonObject& properties) {
    return QJsonObject{{QStringLiteral("type"), QStringLiteral("Feature")},
                       {QStringLiteral("id"), mark.key},
                       {QStringLiteral("geometry"), shape},
                       {QStringLiteral("properties"), properties}};
}

// Where and how large reopening the map draws a circle, in map units (its radius is the
// horizontal distance between the two points, in whole units).
std::pair<platform::MapPoint, double> drawnCircle(const mapdb::CheckedMark& mark) {
    const std::optional<figures::Figure> figure = figures::storedFigure(mark);
    const platform::MapPoint centre =
        figure ? platform::MapPoint{float(figure->start.x()), float(figure->start.y())}
               : mark.start;
    const double units =
        figure ? figure->radius : std::abs(double(mark.end.x) - double(mark.start.x));
    return {centre, units};
}

// Degrees to a billionth (a tenth of a millimetre on the ground), never "-0".
double roundedDegrees(double value) {
    const double r = std::round(value * 1e9) / 1e9;
    return r == 0.0 ? 0.0 : r;
}

// A closed ring of positions in picture pixels (y downwards, exact), as longitude and latitude,
// turned to run counterclockwise; nothing when a corner cannot be placed.
std::optional<QJsonArray> placedRing(const std::vector<QPointF>& pixels,
                                     const Placement& placement) {
    std::vector<QPointF> ring;
    ring.reserve(pixels.size() + 1);
    for (const QPointF& at : pixels) {
        const std::optional<QPointF> placed = placement.lonLat(at);
        if (!placed) {
            return std::nullopt;
        }
        ring.emplace_back(roundedDegrees(placed->x()), roundedDegrees(placed->y()));
    }
    double area = 0;
    for (std::size_t k = 0; k < ring.size(); ++k) {
        const QPointF& a = ring[k];
        const QPointF& b = ring[(k + 1) % ring.size()];
        area += a.x() * b.y() - b.x() * a.y();
    }
    if (area < 0) {
        std::reverse(ring.begin() + 1, ring.end());
    }
    ring.push_back(ring.front());
    QJsonArray positions;
    for (const QPointF& at : ring) {
        positions.append(QJsonArray{at.x(), at.y()});
    }
    return positions;
}

}  // namespace

QJsonObject markFeature(const mapdb::CheckedMark& mark, const platform::UserScale& scale) {
    const QPointF start = picturePixels(mark.start, scale);
    QJsonObject properties = baseProperties(mark);
    QJsonObject shape;
    switch (mark.shape) {
        case mapdb::Shape::Square: {
            // Appended, not braced: clang takes QJsonArray{ring} for a copy of the ring itself.
            QJsonArray rings;
            rings.append(squareRing(start, picturePixels(mark.end, scale)));
            shape = geometry("Polygon", rings);
            break;
        }
        case mapdb::Shape::Circle: {
            const auto [centre, units] = drawnCircle(mark);
            const QPointF middle = picturePixels(centre, scale);
            const double radius = pixelsAcross(units, scale);
            QJsonArray rings;
            rings.append(circleRing(middle, radius));
            shape = geometry("Polygon", rings);
            // The centre as two numbers: a list cannot be a field of a shapefile.
            const QJsonArray at = position(middle);
            properties.insert(QStringLiteral("centre_x"), at[0]);
            properties.insert(QStringLiteral("centre_y"), at[1]);
            properties.insert(QStringLiteral("radius"), radius);
            break;
        }
        case mapdb::Shape::None:
            shape = geometry("Point", position(start));
            break;
    }
    return feature(mark, shape, properties);
}

std::optional<QJsonObject> markFeature(const mapdb::CheckedMark& mark,
                                       const platform::UserScale& scale,
                                       const Placement& placement) {
    QJsonObject properties = baseProperties(mark);
    QJsonObject shape;
    QJsonArray rings;
    switch (mark.shape) {
        case mapdb::Shape::Square: {
            const QPointF a = scale.toPixels(mark.start.toPointF());
            const QPointF b = scale.toPixels(mark.end.toPointF());
            std::optional<QJsonArray> ring =
                placedRing({a, QPointF(b.x(), a.y()), b, QPointF(a.x(), b.y())}, placement);
            if (!ring) {
                return std::nullopt;
            }
            rings.append(*ring);
            shape = geometry("Polygon", rings);
            break;
        }
        case mapdb::Shape::Circle: {
            // The ring is drawn around the centre in the picture's pixels, where the program
            // draws the circle, and each of its points placed on the earth.
            const auto [centre, units] = drawnCircle(mark);
            const QPointF middle = scale.toPixels(centre.toPointF());
            const double radius = units * scale.pixelsPerUnitX();
            std::vector<QPointF> points;
            points.reserve(kCirclePoints);
            for (int k = 0; k < kCirclePoints; ++k) {
                const double angle = 2.0 * M_PI * double(k) / double(kCirclePoints);
                points.emplace_back(middle.x() + radius * std::cos(angle),
                                    middle.y() - radius * std::sin(angle));
            }
            std::optional<QJsonArray> ring = placedRing(points, placement);
            const std::optional<QPointF> at = placement.lonLat(middle);
            if (!ring || !at) {
                return std::nullopt;
            }
            rings.append(*ring);
            shape = geometry("Polygon", rings);
            properties.insert(QStringLiteral("centre_lon"), roundedDegrees(at->x()));
            properties.insert(QStringLiteral("centre_lat"), roundedDegrees(at->y()));
            properties.insert(QStringLiteral("radius_map"),
                              rounded(radius * placement.unitsPerPixel()));
            break;
        }
        case mapdb::Shape::None: {
            const std::optional<QPointF> at =
                placement.lonLat(scale.toPixels(mark.start.toPointF()));
            if (!at) {
                return std::nullopt;
            }
            shape = geometry("Point", QJsonArray{roundedDegrees(at->x()), roundedDegrees(at->y())});
            break;
        }
    }
    return feature(mark, shape, properties);
}

GeoJsonWriter::GeoJsonWriter(QIODevice& out, platform::UserScale scale,
                             std::optional<Placement> placement)
    : out_(out), scale_(scale), placement_(std::move(placement)) {}

bool GeoJsonWriter::begin() {
    first_ = true;
    unplaced_.reset();
    if (placement_) {
        // Said once at the top, for whoever reads the file (and for the import, which takes
        // marks back only in the picture's pixels).
        const QByteArray member =
            QJsonDocument(QJsonObject{{QLatin1String(kPlacedFrom), placement_->crs}})
                .toJson(QJsonDocument::Compact);
        return write("{\"type\":\"FeatureCollection\"," + member.mid(1).chopped(1) +
                     ",\"features\":[");
    }
    return write("{\"type\":\"FeatureCollection\",\"features\":[");
}

bool GeoJsonWriter::writeMark(const mapdb::CheckedMark& mark) {
    QByteArray bytes = first_ ? QByteArray("\n") : QByteArray(",\n");
    first_ = false;
    if (placement_) {
        const std::optional<QJsonObject> placed = markFeature(mark, scale_, *placement_);
        if (!placed) {
            unplaced_ = mark.key;
            return false;
        }
        bytes += QJsonDocument(*placed).toJson(QJsonDocument::Compact);
    } else {
        bytes += QJsonDocument(markFeature(mark, scale_)).toJson(QJsonDocument::Compact);
    }
    return write(bytes);
}

bool GeoJsonWriter::end() {
    return write("\n]}\n");
}

bool GeoJsonWriter::write(const QByteArray& bytes) {
    return out_.write(bytes) == bytes.size();
}

}  // namespace mapexport

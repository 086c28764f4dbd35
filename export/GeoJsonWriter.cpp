#include "export/GeoJsonWriter.h"

#include "export/Coordinates.h"
#include "figures/MarkFigure.h"

#include <QIODevice>
#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>
#include <optional>
#include <utility>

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

QJsonObject markFeature(const mapdb::CheckedMark& mark, const platform::UserScale& scale) {
    const QPointF start = picturePixels(mark.start, scale);
    QJsonObject properties{{QStringLiteral("key"), mark.key},
                           {QStringLiteral("item"), mark.item},
                           {QStringLiteral("area"), mark.quantity},
                           {QStringLiteral("shape"), mark.shapeText}};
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
            // Where and how large reopening the map draws it (its radius is the horizontal
            // distance between the two points, in whole units).
            const std::optional<figures::Figure> figure = figures::storedFigure(mark);
            const platform::MapPoint centre =
                figure ? platform::MapPoint{float(figure->start.x()), float(figure->start.y())}
                       : mark.start;
            const double units =
                figure ? figure->radius : std::abs(double(mark.end.x) - double(mark.start.x));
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
    return QJsonObject{{QStringLiteral("type"), QStringLiteral("Feature")},
                       {QStringLiteral("id"), mark.key},
                       {QStringLiteral("geometry"), shape},
                       {QStringLiteral("properties"), properties}};
}

GeoJsonWriter::GeoJsonWriter(QIODevice& out, platform::UserScale scale)
    : out_(out), scale_(scale) {}

bool GeoJsonWriter::begin() {
    first_ = true;
    return write("{\"type\":\"FeatureCollection\",\"features\":[");
}

bool GeoJsonWriter::writeMark(const mapdb::CheckedMark& mark) {
    QByteArray bytes = first_ ? QByteArray("\n") : QByteArray(",\n");
    first_ = false;
    bytes += QJsonDocument(markFeature(mark, scale_)).toJson(QJsonDocument::Compact);
    return write(bytes);
}

bool GeoJsonWriter::end() {
    return write("\n]}\n");
}

bool GeoJsonWriter::write(const QByteArray& bytes) {
    return out_.write(bytes) == bytes.size();
}

}  // namespace mapexport

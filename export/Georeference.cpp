/*
 * Uses PROJ to take points from a named coordinate system to longitude and latitude.
 * LonLatTransform::create() checks the name, builds the operation and throws a CrsError at the
 * first step that fails, so a transform that exists has a usable operation. Placement then chains
 * two steps for each point: the world file takes pixels to map coordinates, and the transform
 * takes those to degrees.
 */
#include "export/Georeference.h"

#include <QRegularExpression>

#include <proj.h>

#include <cmath>

namespace mapexport {

// Owns the PROJ handles. The operation was made in the context, so it is destroyed first; it is
// still null when create() throws early.
struct LonLatTransform::Proj {
    PJ_CONTEXT* context = nullptr;
    PJ* operation = nullptr;
    ~Proj() {
        proj_destroy(operation);
        proj_context_destroy(context);
    }
};

namespace {

// PROJ's reason for its last failure in context, when it gives one.
QString reason(PJ_CONTEXT* context) {
    const int code = proj_context_errno(context);
    const char* text = code == 0 ? nullptr : proj_context_errno_string(context, code);
    return text ? QStringLiteral(": %1").arg(QString::fromUtf8(text)) : QString();
}

}  // namespace

bool isEpsgName(const QString& text) {
    static const QRegularExpression pattern(QStringLiteral("^EPSG:[0-9]{1,9}$"),
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern.match(text).hasMatch();
}

std::unique_ptr<LonLatTransform> LonLatTransform::create(const QString& crs) {
    if (!isEpsgName(crs)) {
        throw CrsError(QStringLiteral("\"%1\"").arg(crs),
                       QStringLiteral("names no coordinate system by its EPSG code, as EPSG:NNNN "
                                      "does"),
                       platform::Remedy::GiveKnownCrs);
    }
    // Upper case for PROJ and for the messages: "epsg:32633" is looked up as "EPSG:32633".
    const QByteArray code = crs.toUpper().toUtf8();
    auto proj = std::make_unique<Proj>();
    proj->context = proj_context_create();
    // PROJ would tell its failures on standard error itself; they are told in the message.
    proj_log_level(proj->context, PJ_LOG_NONE);
    PJ* source = proj_create(proj->context, code.constData());
    if (!source) {
        // The message is built, with PROJ's reason in it, before the throw destroys the context it
        // is read from.
        throw CrsError(QStringLiteral("The coordinate system %1").arg(QString::fromUtf8(code)),
                       QStringLiteral("is not known to PROJ%1").arg(reason(proj->context)),
                       platform::Remedy::GiveKnownCrs);
    }
    const PJ_TYPE type = proj_get_type(source);
    // Copied into a QString now, because PROJ's text belongs to source, which is destroyed before
    // the name is last used.
    const QString name = QString::fromUtf8(proj_get_name(source));
    if (type != PJ_TYPE_PROJECTED_CRS && type != PJ_TYPE_GEOGRAPHIC_2D_CRS) {
        proj_destroy(source);
        throw CrsError(
            QStringLiteral("The coordinate system %1 (%2)").arg(QString::fromUtf8(code), name),
            QStringLiteral("is not one a map is drawn in: a world file's is projected, "
                           "or geographic in two dimensions"),
            platform::Remedy::GiveKnownCrs);
    }
    PJ* target = proj_create(proj->context, "EPSG:4326");
    PJ* operation =
        target ? proj_create_crs_to_crs_from_pj(proj->context, source, target, nullptr, nullptr)
               : nullptr;
    // Neither end is needed once the operation exists, and both are released here whether or not
    // it could be made.
    proj_destroy(source);
    proj_destroy(target);
    // Longitude first, as GeoJSON gives positions (EPSG:4326 itself puts latitude first).
    proj->operation =
        operation ? proj_normalize_for_visualization(proj->context, operation) : nullptr;
    // Normalizing returns a new object, so the one it was made from is released separately.
    proj_destroy(operation);
    // Null here covers three failures: no target, no operation between the two, or no normalized
    // form of it.
    if (!proj->operation) {
        throw CrsError(
            QStringLiteral("The coordinate system %1 (%2)").arg(QString::fromUtf8(code), name),
            QStringLiteral("has no way to longitude and latitude on WGS 84 in PROJ%1")
                .arg(reason(proj->context)),
            platform::Remedy::GiveKnownCrs);
    }
    return std::unique_ptr<LonLatTransform>(new LonLatTransform(std::move(proj), name));
}

LonLatTransform::LonLatTransform(std::unique_ptr<Proj> proj, QString name)
    : proj_(std::move(proj)), name_(std::move(name)) {}

// Defined here, where Proj is complete; unique_ptr could not delete it from the header.
LonLatTransform::~LonLatTransform() = default;

std::optional<QPointF> LonLatTransform::toLonLat(QPointF map) const {
    const PJ_COORD to = proj_trans(proj_->operation, PJ_FWD, proj_coord(map.x(), map.y(), 0, 0));
    // PROJ marks a point it cannot transform with infinite coordinates, which must not pass for a
    // position.
    if (!std::isfinite(to.xy.x) || !std::isfinite(to.xy.y)) {
        return std::nullopt;
    }
    return QPointF(to.xy.x, to.xy.y);
}

std::optional<QPointF> Placement::lonLat(QPointF pixels) const {
    return transform->toLonLat(world.toMap(pixels));
}

double Placement::unitsPerPixel() const {
    // The determinant is negative when rows run down the map, hence the absolute value: a = 2, e =
    // -2, b = d = 0 gives -4, then 4, then 2.
    return std::sqrt(std::abs(world.a * world.e - world.b * world.d));
}

}  // namespace mapexport

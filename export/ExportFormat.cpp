/*
 * Maps a file name's extension to the export format, and gives the list of extensions for
 * messages.
 */
#include "export/ExportFormat.h"

#include <QFileInfo>

namespace mapexport {

std::optional<Format> formatOf(const QString& path) {
    // Only what follows the last dot counts: "a.b.CSV" gives "csv", and a name without a dot gives
    // an empty suffix, which matches nothing below.
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("csv")) {
        return Format::Csv;
    }
    if (suffix == QLatin1String("geojson")) {
        return Format::GeoJson;
    }
    if (suffix == QLatin1String("png") || suffix == QLatin1String("jpg") ||
        suffix == QLatin1String("jpeg") || suffix == QLatin1String("bmp")) {
        return Format::Picture;
    }
    return std::nullopt;
}

QString exportExtensions() {
    return QStringLiteral(".csv, .geojson, .png, .jpg or .bmp");
}

}  // namespace mapexport

#pragma once

#include <QString>

#include <optional>

namespace mapexport {

// What an export writes, chosen by the extension of the file it writes to.
enum class Format {
    Csv,      // .csv: a table, one line per mark
    GeoJson,  // .geojson: a FeatureCollection, one feature per mark
    Picture,  // .png, .jpg, .bmp: the map picture with the marks drawn in
};

// The format a file name's extension names, whatever its case; nothing for any other
// extension, and for a name without one.
std::optional<Format> formatOf(const QString& path);

// The extensions an export can be written as, for messages: ".csv, .geojson, .png, .jpg or
// .bmp".
QString exportExtensions();

}  // namespace mapexport

#pragma once

#include "mapdb/MarkStore.h"

#include <QString>

#include <functional>

namespace mapexport {

// One import: the marks of a file as an export writes it, appended to one map.
struct ImportRequest {
    QString file;         // .csv or .geojson, as the export writes them
    QString mapName;      // the map the marks are stored under
    bool dryRun = false;  // check every mark, store none
};

struct ImportOutcome {
    QString message;   // when refused: why, naming the file and the first bad line or feature
    qint64 marks = 0;  // marks stored (or, in a dry run, that would be)
    bool ok() const { return message.isEmpty(); }
};

// Told the number of marks read (and, unless a dry run, stored) now and then, and at the end.
using ImportProgress = std::function<void(qint64 done)>;

// Reads every mark of the file and appends them to the map in one transaction: all of them or
// none. A CSV file needs the export's columns item, area, shape, x, y, x2 and y2 (in map units;
// any other column, such as key, map_name and the pixel columns, is ignored; the columns may
// stand in any order); a GeoJSON file a FeatureCollection whose features have the properties
// item, area and shape, a square's corners being the first and third position of its ring,
// and a circle's centre and radius being its properties "centre_x", "centre_y" and "radius"
// (the picture's pixels, y negative). Each mark is checked (shape "Square" or "Circle", finite
// numbers that a single-precision number holds, texts of any characters); the first that fails is
// refused, naming its line (CSV, where its record begins) or feature number (GeoJSON, from 1), and
// nothing is stored.
ImportOutcome importMarks(mapdb::MarkStore& store, const ImportRequest& request,
                          const ImportProgress& progress = {});

}  // namespace mapexport

#pragma once

#include "export/CsvWriter.h"
#include "mapdb/MarkStore.h"
#include "platform/Failure.h"

#include <QString>

#include <functional>
#include <optional>

namespace mapexport {

// One export: every stored mark of one map, in stored order, written to a file in the format
// its extension names (see formatOf).
struct ExportRequest {
    QString file;
    QString mapName;  // exactly as the marks are stored under it (Cord "Map Name")
    // The map picture: for a picture, the one the marks are drawn on; for a table or GeoJSON,
    // the one whose world file (if it has one) places the marks: a table gains their map
    // coordinates, GeoJSON is given in longitude and latitude. A picture export writes that
    // world file beside itself.
    QString picture;
    bool replace = false;  // an existing file is replaced rather than refused
    // A table's texts: exactly as stored, or kept from running as formulas in a spreadsheet.
    CsvReader csvReader = CsvReader::Program;
    // Asked now and then while the marks are written: true stops the export, leaving no file.
    std::function<bool()> cancelled = {};
    // The map picture whose world file places the marks, when it is not picture: the window
    // draws on its working copy, a copy of the map picture without the world file beside it.
    QString mapPicture = {};
    // The coordinate system of that world file, "EPSG:NNNN": GeoJSON from a map picture with a
    // world file is written in longitude and latitude on WGS 84 (RFC 7946), so it needs one, and
    // is refused without it. Tables and pictures do not use it.
    QString crs = {};
};

enum class Problem {
    None,
    UnknownFormat,   // the extension names no format an export is written in
    FileExists,      // the file is there and is not to be replaced
    NotAFile,        // a link, a folder, a device or a pipe is there: never replaced
    StrayWorldFile,  // a world file beside a picture written from a map picture that has none
    UnknownMap,      // no mark is stored under the map name
    NoPicture,       // the map picture (or its world file) cannot be read
    NeedsCrs,        // GeoJSON of a map placed on the earth, without its coordinate system
    UnknownCrs,      // a coordinate system PROJ does not know, or given with no world file
    CannotPlace,     // a mark lies where its coordinate system cannot be turned into degrees
    WriteFailed,     // the file cannot be written
    Database,        // the marks cannot be read
    ReadFailed,      // reading the marks failed part way through
    Cancelled,       // stopped on the way, as asked
};

struct ExportOutcome {
    Problem problem = Problem::None;
    QString message;  // when refused: what the problem is, naming the file, map or database
    // When refused for a failure (a world file that cannot be read, a coordinate system that
    // cannot be used): the failure, shown as every failure is; message is then its text().
    std::optional<platform::Failure> failure = {};
    qint64 written = 0;  // marks written
    qint64 skipped = 0;  // stored marks that could not be read (or, for a picture, drawn)
};

// Told how far an export got now and then: the stage ("Exporting the marks", "Drawing the
// figures", "Drawing the labels"), the marks done so far and, where known, how many there are
// (else -1).
using Progress = std::function<void(const QString& stage, qint64 done, qint64 total)>;

// Writes the export. The file appears whole or not at all: it is written to a temporary file
// beside it and renamed into place once complete, so a refusal or a failure on the way leaves
// no file, and an existing one as it was. An existing file is refused before anything is read
// (unless replace), and so is anything at the path that is not a regular file (a symbolic link,
// a folder, a device, a pipe), even with replace; both are looked for again just before the
// rename, which replaces whatever stands there then rather than writing through it. The marks
// are read one at a time as they are written, so memory does not grow with their number: a
// picture holds the picture, and is drawn in two passes over the marks (the figures, then the
// labels over them). Needs a QApplication for a picture.
ExportOutcome exportMap(mapdb::MarkStore& store, const ExportRequest& request,
                        const Progress& progress = {});

// "No marks are stored under the map name ... in the database ...", with up to three stored map
// names close to it ("Did you mean ...?").
QString unknownMapMessage(mapdb::MarkStore& store, const QString& mapName);

}  // namespace mapexport

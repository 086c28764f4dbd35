#pragma once

#include "export/WorldFile.h"
#include "mapdb/Mark.h"
#include "platform/MapUnits.h"

#include <QByteArray>
#include <QString>

#include <optional>

class QIODevice;

namespace mapexport {

// Who reads the table, which decides how a text that a spreadsheet would run as a formula (one
// that begins with =, +, -, @, a tab or a carriage return) is written.
enum class CsvReader {
    Program,      // as it is stored, so that it reads back exactly
    Spreadsheet,  // with an apostrophe before it, which a spreadsheet shows as text
};

// A field of a CSV line as RFC 4180 quotes it: as it is, or between double quotes (each quote
// inside doubled) when it holds a comma, a quote, a line break or a carriage return. For a
// spreadsheet, a text that would be a formula gets an apostrophe first.
QString csvField(const QString& text, CsvReader reader = CsvReader::Program);

// Writes marks as CSV, UTF-8 without a byte-order mark, lines ending in CR LF: a header line,
// then one line per mark with its key, map name, item, area, shape text, its two points in map
// units as stored, and the same points in the picture's pixels (y downwards); for a map picture
// with a world file, then the same points in the world file's map coordinates too. The texts
// are written for the reader given (the numbers are numbers either way).
class CsvWriter {
  public:
    explicit CsvWriter(QIODevice& out, platform::UserScale scale = {},
                       CsvReader reader = CsvReader::Program,
                       std::optional<WorldFile> world = std::nullopt);

    // The header line's field names, in the order of each line's fields; placed: with the
    // columns of map coordinates, map_x, map_y, map_x2 and map_y2, at the end.
    static const QStringList& columns(bool placed = false);

    // False when the device refused the bytes.
    bool writeHeader();
    bool writeMark(const QString& mapName, const mapdb::CheckedMark& mark);

  private:
    bool writeLine();

    QIODevice& out_;
    platform::UserScale scale_;
    CsvReader reader_;
    std::optional<WorldFile> world_;
    QByteArray line_;  // the line being written, its room kept from line to line
};

}  // namespace mapexport

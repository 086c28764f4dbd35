#pragma once

#include "mapdb/Mark.h"
#include "platform/MapUnits.h"

#include <QByteArray>
#include <QString>

class QIODevice;

namespace mapexport {

// A field of a CSV line as RFC 4180 quotes it: as it is, or between double quotes (each quote
// inside doubled) when it holds a comma, a quote, a line break or a carriage return.
QString csvField(const QString& text);

// Writes marks as CSV, UTF-8 without a byte-order mark, lines ending in CR LF: a header line,
// then one line per mark with its key, map name, item, area, shape text, its two points in map
// units as stored, and the same points in the picture's pixels (y downwards).
class CsvWriter {
  public:
    explicit CsvWriter(QIODevice& out, platform::UserScale scale = {});

    // The header line's field names, in the order of each line's fields.
    static const QStringList& columns();

    // False when the device refused the bytes.
    bool writeHeader();
    bool writeMark(const QString& mapName, const mapdb::CheckedMark& mark);

  private:
    bool writeLine();

    QIODevice& out_;
    platform::UserScale scale_;
    QByteArray line_;  // the line being written, its room kept from line to line
};

}  // namespace mapexport

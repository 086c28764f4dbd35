/*
 * Builds each CSV line in line_ and sends it to the device in one write. writeHeader() and
 * writeMark() both fill line_ from empty and hand it to writeLine(), which ends it and reports
 * whether the device took it. Whether a world file was given decides the last four columns, in the
 * header and in the lines alike. The caller writes the header first and keeps the device alive as
 * long as the writer, which holds only a reference.
 */
#include "export/CsvWriter.h"

#include "export/Coordinates.h"

#include <QIODevice>
#include <QStringList>

namespace mapexport {

namespace {

bool needsQuotes(const QString& text) {
    for (const QChar c : text) {
        if (c == QLatin1Char(',') || c == QLatin1Char('"') || c == QLatin1Char('\n') ||
            c == QLatin1Char('\r')) {
            return true;
        }
    }
    return false;
}

// Whether a spreadsheet would take the text for a formula (or, for a tab or a carriage return
// first, let the character be dropped and then take what follows for one).
bool looksLikeFormula(const QString& text) {
    if (text.isEmpty()) {
        return false;
    }
    switch (text.front().unicode()) {
        case u'=':
        case u'+':
        case u'-':
        case u'@':
        case u'\t':
        case u'\r':
            return true;
        default:
            return false;
    }
}

void appendField(QByteArray& line, const QString& text, CsvReader reader) {
    // Chosen from the text as stored, before any quoting. For a spreadsheet even "-5" gets the
    // apostrophe, since a leading minus counts as a formula.
    const QByteArray apostrophe =
        reader == CsvReader::Spreadsheet && looksLikeFormula(text) ? "'" : "";
    if (!needsQuotes(text)) {
        line += apostrophe;
        line += text.toUtf8();
        return;
    }
    // The apostrophe goes inside the quotes, so that it is part of the field: =A1,B1 becomes
    // "'=A1,B1" for a spreadsheet.
    line += '"';
    line += apostrophe;
    // Doubling quotes after the conversion is sound because in UTF-8 the quote's byte never occurs
    // within a longer character.
    line += text.toUtf8().replace('"', "\"\"");
    line += '"';
}

}  // namespace

QString csvField(const QString& text, CsvReader reader) {
    QByteArray field;
    appendField(field, text, reader);
    return QString::fromUtf8(field);
}

CsvWriter::CsvWriter(QIODevice& out, platform::UserScale scale, CsvReader reader,
                     std::optional<WorldFile> world)
    : out_(out), scale_(scale), reader_(reader), world_(world) {}

const QStringList& CsvWriter::columns(bool placed) {
    static const QStringList names{
        QStringLiteral("key"),   QStringLiteral("map_name"), QStringLiteral("item"),
        QStringLiteral("area"),  QStringLiteral("shape"),    QStringLiteral("x"),
        QStringLiteral("y"),     QStringLiteral("x2"),       QStringLiteral("y2"),
        QStringLiteral("x_px"),  QStringLiteral("y_px"),     QStringLiteral("x2_px"),
        QStringLiteral("y2_px"),
    };
    // Built from names so that the map columns come last, where writeMark() appends them; a change
    // of order here needs the same change there.
    static const QStringList withMap =
        names + QStringList{QStringLiteral("map_x"), QStringLiteral("map_y"),
                            QStringLiteral("map_x2"), QStringLiteral("map_y2")};
    return placed ? withMap : names;
}

bool CsvWriter::writeHeader() {
    // The names hold no comma, quote or line break, so they are joined without appendField().
    line_ = columns(world_.has_value()).join(QLatin1Char(',')).toUtf8();
    return writeLine();
}

bool CsvWriter::writeMark(const QString& mapName, const mapdb::CheckedMark& mark) {
    const QPointF start = picturePixels(mark.start, scale_);
    const QPointF end = picturePixels(mark.end, scale_);
    line_.clear();
    line_ += QByteArray::number(mark.key);
    for (const QString* text : {&mapName, &mark.item, &mark.quantity, &mark.shapeText}) {
        line_ += ',';
        appendField(line_, *text, reader_);
    }
    // Kept as float: widened to double, a stored 0.1 would be written as 0.10000000149011612.
    for (const float units : {mark.start.x, mark.start.y, mark.end.x, mark.end.y}) {
        line_ += ',';
        appendUnits(line_, units);
    }
    for (const double pixels : {start.x(), start.y(), end.x(), end.y()}) {
        line_ += ',';
        appendPixels(line_, pixels);
    }
    if (world_) {
        // From the exact pixels, not the ones rounded for their columns.
        const QPointF from = world_->toMap(scale_.toPixels(mark.start.toPointF()));
        const QPointF to = world_->toMap(scale_.toPixels(mark.end.toPointF()));
        for (const double coordinate : {from.x(), from.y(), to.x(), to.y()}) {
            line_ += ',';
            appendMapCoordinate(line_, coordinate);
        }
    }
    return writeLine();
}

bool CsvWriter::writeLine() {
    line_ += "\r\n";
    // A failed write gives -1 and a partial one a smaller count, so both return false.
    return out_.write(line_) == line_.size();
}

}  // namespace mapexport

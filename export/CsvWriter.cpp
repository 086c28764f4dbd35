#include "export/CsvWriter.h"

#include "export/Coordinates.h"

#include <QIODevice>
#include <QStringList>

namespace mapexport {

QString csvField(const QString& text) {
    const bool quoted = text.contains(QLatin1Char(',')) || text.contains(QLatin1Char('"')) ||
                        text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'));
    if (!quoted) {
        return text;
    }
    QString field = text;
    field.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + field + QLatin1Char('"');
}

CsvWriter::CsvWriter(QIODevice& out, platform::UserScale scale) : out_(out), scale_(scale) {}

const QStringList& CsvWriter::columns() {
    static const QStringList names{
        QStringLiteral("key"),   QStringLiteral("map_name"), QStringLiteral("item"),
        QStringLiteral("area"),  QStringLiteral("shape"),    QStringLiteral("x"),
        QStringLiteral("y"),     QStringLiteral("x2"),       QStringLiteral("y2"),
        QStringLiteral("x_px"),  QStringLiteral("y_px"),     QStringLiteral("x2_px"),
        QStringLiteral("y2_px"),
    };
    return names;
}

bool CsvWriter::writeHeader() {
    return writeLine(columns().join(QLatin1Char(',')));
}

bool CsvWriter::writeMark(const QString& mapName, const mapdb::CheckedMark& mark) {
    const QPointF start = picturePixels(mark.start, scale_);
    const QPointF end = picturePixels(mark.end, scale_);
    const QLatin1Char comma(',');
    const QString line =
        QString::number(mark.key) + comma + csvField(mapName) + comma + csvField(mark.item) +
        comma + csvField(mark.quantity) + comma + csvField(mark.shapeText) + comma +
        unitText(mark.start.x) + comma + unitText(mark.start.y) + comma + unitText(mark.end.x) +
        comma + unitText(mark.end.y) + comma + pixelText(start.x()) + comma + pixelText(start.y()) +
        comma + pixelText(end.x()) + comma + pixelText(end.y());
    return writeLine(line);
}

bool CsvWriter::writeLine(const QString& line) {
    QByteArray bytes = line.toUtf8();
    bytes += "\r\n";
    return out_.write(bytes) == bytes.size();
}

}  // namespace mapexport

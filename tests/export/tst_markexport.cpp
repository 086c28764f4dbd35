/*
 * Exports marks from a temporary database to CSV, GeoJSON and picture files and checks the results
 * with readers that share no code with the writers: Python's csv module, Qt's JSON parser, GDAL's
 * command line tools and PROJ's cs2cs. A test stores marks through its own Fixture, keeps the
 * StoredMark each call returns, runs exportMap and pairs what it reads back with those marks by
 * position. The refusal tests also compare folder listings or file states from before and after,
 * so a half-written or stray file shows. Tests share no files or database; only the last one
 * changes something process-wide, the file size limit and a signal's handling, and it puts both
 * back before it checks anything.
 */
#include "support/DamagedDatabase.h"
#include "support/FileState.h"
#include "support/MarkFiles.h"
#include "support/Pictures.h"
#include "support/TempDataFolder.h"

#include "export/CsvWriter.h"
#include "export/GeoJsonWriter.h"
#include "export/Georeference.h"
#include "export/MapExport.h"
#include "export/MapNames.h"
#include "export/MarkedPicture.h"
#include "export/WorldFile.h"
#include "figures/MarkFigure.h"
#include "mapdb/SqliteMarkStore.h"
#include "platform/Database.h"
#include "platform/Failure.h"
#include "platform/PictureBox.h"
#include "platform/ReplacingFile.h"

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cmath>

using mapexport::ExportOutcome;
using mapexport::Problem;

namespace {

// The map name that marks are stored under and exports ask for, unless a test gives another. It is
// a name in the database, not a path: the picture to draw on is passed separately, and its file
// may be called something else, such as plan.png. Letter case counts, so "Town.png" is an unknown
// map here.
const QString kMap = QStringLiteral("town.png");

// A data folder with its database, and exports written beside it.
struct Fixture {
    // Declared before the store because members are built in the order they are declared, and the
    // store's path is taken from this folder. Destruction runs the other way round, so the store
    // is gone before its folder is.
    TempDataFolder data;
    mapdb::SqliteMarkStore store{mapdb::databasePath(data.folder())};

    // Stores one mark with the same map name for its start and its end. The coordinates are map
    // units, not pixels. The returned mark carries the key the database gave it, which the tests
    // look for in the exported rows and features.
    mapdb::StoredMark add(const QString& shape, float x, float y, float x2, float y2,
                          const QString& item = QStringLiteral("hotel"),
                          const QString& area = QStringLiteral("300m2"),
                          const QString& map = kMap) {
        return store.append(mapdb::NewMark{item, area, shape, map, map, {x, y}, {x2, y2}});
    }
    QString path(const QString& name) const { return data.filePath(name); }
    // An empty picture means that no map picture is given. A table or GeoJSON can be exported that
    // way, but with a picture that has a world file beside it the table gains map coordinates.
    // With replace left false, a file already at the target makes the export fail with FileExists.
    ExportOutcome run(const QString& file, const QString& map = kMap, const QString& picture = {},
                      bool replace = false) {
        // The braces fill the request's file, map, picture and replace in that order. The
        // coordinate system and the kind of CSV reader keep their defaults; a test that needs
        // either builds its own ExportRequest and sets the field afterwards.
        return mapexport::exportMap(store, {path(file), map, picture, replace});
    }
};

// Turns map units into picture pixels with a default UserScale, the yardstick for the pixel
// columns and the unplaced GeoJSON positions. Units (13, 38) come out as pixel (0, 0), the
// picture's top-left corner.
QPointF pixels(float x, float y) {
    return platform::UserScale{}.toPixels(QPointF(double(x), double(y)));
}

// The rows of a CSV file as Python's csv module reads them (strictly, as UTF-8).
QList<QStringList> pythonCsvRows(const QString& path) {
    QProcess python;
    // With newline='' Python leaves line breaks inside quoted fields as they are, so a lone
    // carriage return is not turned into a line feed before the comparison. strict=True makes
    // malformed quoting an error instead of a guess. The rows come back as JSON, which json.dump
    // writes in plain ASCII with escapes, so the encoding of Python's standard output does not
    // matter.
    python.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import csv, json, sys\n"
                                 "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
                                 "    json.dump(list(csv.reader(f, strict=True)), sys.stdout)\n"),
                  path});
    // A Python that cannot start, takes longer than 30 seconds or rejects the file gives an empty
    // list, with its error output in the test log. An empty list cannot be mistaken for an empty
    // table, since a table has at least its header row.
    if (!python.waitForFinished(30000) || python.exitCode() != 0) {
        qWarning("python3: %s", python.readAllStandardError().constData());
        return {};
    }
    QList<QStringList> rows;
    for (const QJsonValue& row : QJsonDocument::fromJson(python.readAllStandardOutput()).array()) {
        QStringList fields;
        for (const QJsonValue& field : row.toArray()) {
            fields << field.toString();
        }
        rows << fields;
    }
    return rows;
}

// A label's box on an exported picture: its corner is where the label is placed, and its
// border runs from there to the right and downwards.
QRect boxAt(const QImage& image, QPoint corner) {
    // Works on exact colour, so the image must not have gone through a lossy format. A corner
    // outside the image or of another colour gives a null rectangle, which isEmpty() reports to
    // the caller.
    const QRgb border = mapexport::MarkedPicture::kBoxBorder.rgb();
    if (!image.rect().contains(corner) || image.pixel(corner) != border) {
        return {};
    }
    int right = corner.x();
    // Follows the top edge to the right and then the left edge downwards for as long as the border
    // colour lasts. A box that runs off the picture ends at the last column, and the caller
    // recognises a cut-off box by right() being width() - 1.
    while (right + 1 < image.width() && image.pixel(right + 1, corner.y()) == border) {
        ++right;
    }
    int bottom = corner.y();
    while (bottom + 1 < image.height() && image.pixel(corner.x(), bottom + 1) == border) {
        ++bottom;
    }
    // Both corner points belong to the rectangle: from (10, 20) with right 59 and bottom 34 it is
    // 50 wide and 15 high.
    return QRect(corner, QPoint(right, bottom));
}

// Brightness from 0 for black to 255 for white, so that text pixels can be compared with the box's
// fill whatever shade smoothing gave them.
int luminance(QRgb pixel) {
    return qGray(pixel);
}

// A picture with a world file beside it (six numbers, as in the file), for a placed map.
QString placedPicture(const Fixture& f, const QString& numbers) {
    // The world file below must carry this picture's base name, plan, to be found beside it. Its
    // six numbers are written as given; the rows that use this function separate them with line
    // feeds or with spaces, and both are read.
    const QString picture = f.path(QStringLiteral("plan.png"));
    testMap(200, 150).save(picture);
    QFile world(f.path(QStringLiteral("plan.pgw")));
    if (world.open(QIODevice::WriteOnly)) {
        world.write(numbers.toUtf8());
    }
    return picture;
}

// Points run through PROJ's own cs2cs from one coordinate system to another, each as cs2cs
// prints it (for EPSG:4326: latitude, then longitude); empty when it failed.
QList<QPointF> cs2cs(const QString& from, const QString& to, const QList<QPointF>& points) {
    // One point per line, x before y in the axis order of the source system. Seventeen significant
    // digits are enough to bring any double back unchanged, so writing the input as text adds no
    // error of its own.
    QByteArray input;
    for (const QPointF& point : points) {
        input += QByteArray::number(point.x(), 'g', 17) + ' ' +
                 QByteArray::number(point.y(), 'g', 17) + '\n';
    }
    // Twelve decimals, because the default output is too coarse for the comparisons made with the
    // result: 1e-7 of a degree one way and a millimetre on the ground the other way.
    const ToolRun run = runTool(QStringLiteral("cs2cs"),
                                {QStringLiteral("-f"), QStringLiteral("%.12f"), from, to}, input);
    QList<QPointF> out;
    for (const QString& line : run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList numbers = line.simplified().split(QLatin1Char(' '));
        bool x = false;
        bool y = false;
        out << QPointF(numbers.value(0).toDouble(&x), numbers.value(1).toDouble(&y));
        if (!x || !y) {
            qWarning("cs2cs: %s", qPrintable(line));
            return {};
        }
    }
    // Callers pair results with their input by index, so a result of another length is treated as
    // a failure and not returned in part.
    if (!run.ok || out.size() != points.size()) {
        qWarning("cs2cs: %s", qPrintable(run.err));
        return {};
    }
    return out;
}

// A GeoJSON position holds longitude first, so x is longitude and y latitude here. cs2cs prints
// EPSG:4326 the other way round, and code that mixes the two has to swap them.
QPointF lonLatOf(const QJsonValue& position) {
    return {position.toArray().at(0).toDouble(), position.toArray().at(1).toDouble()};
}

}  // namespace

// Qt Test finds the private slots by name through the meta-object and runs them in the order
// declared. A slot ending in _data fills a table first, and the slot of the same name without the
// ending then runs once for each row, taking its columns with QFETCH. A new pair must keep that
// spelling, or the rows are never used.
class TestMarkExport : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void csvRoundTripsHostileTextsThroughPython();
    void csvFieldQuotesAsRfc4180Says_data();
    void csvFieldQuotesAsRfc4180Says();
    void geoJsonFeaturesMatchTheStoredMarks();
    void gdalTakesTheGeoJsonWhole();
    void worldFileIsFoundBesideThePicture_data();
    void worldFileIsFoundBesideThePicture();
    void worldFilePlacesTheTableAndThePicture();
    void aPicturesWorldFileGoesWithItOrNotAtAll_data();
    void aPicturesWorldFileGoesWithItOrNotAtAll();
    void placedGeoJsonIsLongitudeAndLatitudeAsProjGivesThem_data();
    void placedGeoJsonIsLongitudeAndLatitudeAsProjGivesThem();
    void placedGeoJsonIsRefusedWithoutAKnownCrs_data();
    void placedGeoJsonIsRefusedWithoutAKnownCrs();
    void closestNamesAreTheNearMisses_data();
    void closestNamesAreTheNearMisses();
    void pictureShowsEveryFigureAndEveryLabelInItsBox_data();
    void pictureShowsEveryFigureAndEveryLabelInItsBox();
    void pictureIsWrittenInTheFormatItsExtensionNames_data();
    void pictureIsWrittenInTheFormatItsExtensionNames();
    void refusalsNameTheProblemAndLeaveNoFile_data();
    void refusalsNameTheProblemAndLeaveNoFile();
    void anExistingFileIsReplacedOnlyWhenAsked();
    void whatIsNoFileIsNeverReplaced_data();
    void whatIsNoFileIsNeverReplaced();
    void aWriteThatFailsMidwayLeavesNoFile();
};

// Writes awkward texts into each text column, the map's name included, and expects Python to read
// back exactly what was stored. A second export, meant for spreadsheets, is then held against the
// first cell by cell.
void TestMarkExport::csvRoundTripsHostileTextsThroughPython() {
    Fixture f;
    const QStringList texts = hostileTexts();
    // The map's own name has a comma, quotes and a line break in it, so the map column needs
    // quoting in every row, also where the other texts are plain.
    const QString hostileMap = QStringLiteral("plan, \"north\"\nwing.png");
    std::vector<mapdb::StoredMark> stored;
    for (int i = 0; i < int(texts.size()); ++i) {
        // Each text once as an item and once as an area, beside a plain one.
        const float x = 20.5f + float(i) * 10.25f;
        // 61.234567 has no exact float, which tests that enough digits are written to get the same
        // float back.
        stored.push_back(f.add(QStringLiteral("Square"), x, 61.234567f, x + 30, 90.03125f, texts[i],
                               QStringLiteral("area %1").arg(i), hostileMap));
        // The same text goes into the shape and the area here, so over both marks it has passed
        // through item, shape and area. The negative start X gives number cells that begin with a
        // minus sign, needed for the spreadsheet check further down, and 1e-7 tests a value that
        // three decimals would turn into zero.
        stored.push_back(
            f.add(texts[i], -x, 0.1f, x, 1e-7f, QStringLiteral("item"), texts[i], hostileMap));
    }
    // This mark lies on the default map, "another map" being only its item text. If the export
    // took marks of other maps too, both the count of written marks and the number of rows would
    // be one too high.
    f.add(QStringLiteral("Square"), 1, 2, 3, 4, QStringLiteral("another map"));

    const ExportOutcome outcome = f.run(QStringLiteral("marks.csv"), hostileMap);
    QCOMPARE(outcome.problem, Problem::None);
    // The count covers marks only; the file has one row more, for the header.
    QCOMPARE(outcome.written, qint64(stored.size()));

    const QList<QStringList> rows = pythonCsvRows(f.path(QStringLiteral("marks.csv")));
    QCOMPARE(rows.size(), qsizetype(stored.size()) + 1);
    QCOMPARE(rows[0], mapexport::CsvWriter::columns());
    for (std::size_t i = 0; i < stored.size(); ++i) {
        const QStringList& row = rows[qsizetype(i) + 1];
        // checkMark turns a stored row into typed values and yields nothing for a row it cannot
        // read. The marks added here are all readable, so its result is used directly.
        const mapdb::CheckedMark mark = *mapdb::checkMark(stored[i]);
        // The columns in order: 0 the key, 1 the map, 2 to 4 the item, area and shape, 5 to 8 the
        // start and end in map units, 9 to 12 the same two points in pixels.
        QCOMPARE(row.size(), 13);
        QCOMPARE(row[0], QString::number(mark.key));
        QCOMPARE(row[1], hostileMap);
        QCOMPARE(row[2], mark.item);
        QCOMPARE(row[3], mark.quantity);
        QCOMPARE(row[4], mark.shapeText);
        // The units read back as the very numbers stored; the pixels to a thousandth.
        const float units[] = {mark.start.x, mark.start.y, mark.end.x, mark.end.y};
        for (int k = 0; k < 4; ++k) {
            // QCOMPARE would accept floats that are merely close, and a table that lost the last
            // digit would pass. The plain comparison requires the very float that was stored.
            QVERIFY2(row[5 + k].toFloat() == units[k], qPrintable(row[5 + k]));  // not fuzzy
        }
        const QPointF start = pixels(mark.start.x, mark.start.y);
        const QPointF end = pixels(mark.end.x, mark.end.y);
        const double expected[] = {start.x(), start.y(), end.x(), end.y()};
        for (int k = 0; k < 4; ++k) {
            // Half a thousandth is the most that rounding to three decimals can move a value.
            QVERIFY2(std::abs(row[9 + k].toDouble() - expected[k]) <= 0.0005,
                     qPrintable(row.join(QLatin1Char('|'))));
        }
    }

    // For a spreadsheet: the same table, but a text a spreadsheet would run has an apostrophe
    // before it; the numbers, negative ones too, stay numbers.
    mapexport::ExportRequest request{f.path(QStringLiteral("sheet.csv")), hostileMap, {}, false};
    // The request's braces do not reach this field, so it is set separately. Only the reader
    // differs from the first export, which makes any difference between the two tables the work of
    // the guard.
    request.csvReader = mapexport::CsvReader::Spreadsheet;
    QCOMPARE(mapexport::exportMap(f.store, request).problem, Problem::None);
    const QList<QStringList> sheet = pythonCsvRows(request.file);
    QCOMPARE(sheet.size(), rows.size());
    // A second statement of the guard's rule, kept apart from the writer: an apostrophe goes
    // before a text whose first character is one of = + - @, a tab or a carriage return. "=1+2"
    // becomes "'=1+2" while "a=b" stays. The check for an empty text comes first because front()
    // needs a character to return.
    const auto guarded = [](const QString& text) {
        const bool formula = !text.isEmpty() && QStringLiteral("=+-@\t\r").contains(text.front());
        return formula ? QLatin1Char('\'') + text : text;
    };
    int guardedCells = 0;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        for (int k = 0; k < 13; ++k) {
            // Row 0 is the header and columns 1 to 4 hold texts. Every other cell must be the same
            // in both tables, so a coordinate such as -20.5 stays a number although it starts with
            // a minus sign.
            const bool isText = i > 0 && k >= 1 && k <= 4;
            QCOMPARE(sheet[i][k], isText ? guarded(rows[i][k]) : rows[i][k]);
            guardedCells += sheet[i][k] != rows[i][k] ? 1 : 0;
        }
    }
    // Proves that the loop met guarded cells at all; with no formula among the hostile texts it
    // would pass without testing anything. Another text in hostileTexts() that begins with a
    // guarded character raises this number by three.
    QCOMPARE(guardedCells, 3);  // "=1+2" as an item, an area and a shape
}

void TestMarkExport::csvFieldQuotesAsRfc4180Says_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("forSpreadsheet");
    // A row without a fourth text expects the same field for both kinds of reader. Only texts that
    // begin like a formula give a separate form for spreadsheets.
    const auto row = [](const char* name, const char* text, const char* field,
                        const char* forSpreadsheet = nullptr) {
        QTest::newRow(name) << QString::fromUtf8(text) << QString::fromUtf8(field)
                            << QString::fromUtf8(forSpreadsheet ? forSpreadsheet : field);
    };
    row("plain", "hotel", "hotel");
    row("empty", "", "");
    // Quotes are put round a field only for a comma, a quote or a line break. Leading and trailing
    // spaces and the semicolon need none, and adding them would be a change of output.
    row("spaces and a semicolon stay bare", " a; b ", " a; b ");
    row("comma", "a,b", "\"a,b\"");
    // Each inner quote is written twice and the whole is then enclosed, which is why the field
    // ends in three quotes: two for the one after hi and one that closes the field.
    row("quotes doubled", "say \"hi\"", "\"say \"\"hi\"\"\"");
    row("line feed", "a\nb", "\"a\nb\"");
    row("carriage return", "a\rb", "\"a\rb\"");
    // What a spreadsheet would run as a formula: as it is, or after an apostrophe.
    row("equals sign", "=1+2", "=1+2", "'=1+2");
    row("plus", "+31 20 555", "+31 20 555", "'+31 20 555");
    row("minus", "-5m2", "-5m2", "'-5m2");
    row("at sign", "@SUM(A1:A9)", "@SUM(A1:A9)", "'@SUM(A1:A9)");
    row("tab first", "\t=1", "\t=1", "'\t=1");
    // Here both rules apply. The apostrophe belongs to the text, so it is put in first and lies
    // inside the quotes that the carriage return calls for. A leading tab, in the row before, gets
    // the apostrophe but no quotes.
    row("carriage return first", "\r=1", "\"\r=1\"", "\"'\r=1\"");
    row("a formula with quotes and commas", "=HYPERLINK(\"http://x.test\",\"y\")",
        "\"=HYPERLINK(\"\"http://x.test\"\",\"\"y\"\")\"",
        "\"'=HYPERLINK(\"\"http://x.test\"\",\"\"y\"\")\"");
    // Only the first character decides. A sign further on, or one after a space, leaves the text
    // as it is for both readers.
    row("the sign later on", "a=b-c", "a=b-c");
    row("a space first", " =1", " =1");
}

void TestMarkExport::csvFieldQuotesAsRfc4180Says() {
    QFETCH(QString, text);
    QFETCH(QString, field);
    QFETCH(QString, forSpreadsheet);
    // Called without a reader, csvField writes for a plain CSV parser and adds no apostrophes.
    QCOMPARE(mapexport::csvField(text), field);
    QCOMPARE(mapexport::csvField(text, mapexport::CsvReader::Spreadsheet), forSpreadsheet);
}

// Exports without a map picture, so positions are picture pixels with Y turned upwards. Every
// property and every position is compared with the stored mark, and each shape has its own
// geometry: a square a ring of four corners, a circle a ring of 64 points, any other shape text a
// single point.
void TestMarkExport::geoJsonFeaturesMatchTheStoredMarks() {
    Fixture f;
    std::vector<mapdb::StoredMark> marks;
    marks.push_back(f.add(QStringLiteral("Square"), 100.5f, 200.25f, 160, 240,
                          QStringLiteral("hotel \"Zur Post\""), QStringLiteral("300 m²")));
    // A mark on another map is neither exported nor counted as skipped; the one skipped mark below
    // is the unreadable row alone.
    f.add(QStringLiteral("Square"), 5, 5, 6, 6, QStringLiteral("elsewhere"), QStringLiteral("1"),
          QStringLiteral("harbour.png"));
    // Dragged up and to the left: the same square as from its other corner.
    marks.push_back(f.add(QStringLiteral("Square"), 400, 300, 350.75f, 210.5f));
    // The end X of 333.5 rounds up to 334, so the radius checked below is 34 units and would be
    // 33.5 if the rounding were lost.
    marks.push_back(f.add(QStringLiteral("Circle"), 300, 100, 333.5f, 120,
                          QStringLiteral("bar\nnew"), QStringLiteral("200m2")));
    // Kept out of the expected list but stored between marks that are in it, so leaving it out
    // must not shift or drop the ones that follow.
    const mapdb::StoredMark unreadable = f.add(QStringLiteral("Circle"), 1, 1, 2, 2);
    marks.push_back(f.add(QStringLiteral("Select shape"), 13, 38, 20, 40, QStringLiteral("Бар")));
    // A row made unreadable behind the program's back is left out, and told.
    {
        // Writes a text into a number column through a connection of its own. The block ends
        // before the export starts, so that connection is given up by the time the rows are read.
        auto c = f.store.openForWriting();
        c->exec(QStringLiteral("UPDATE \"Cord\" SET \"X Coordinates\" = 'here' WHERE id = ?"),
                {unreadable.key});
    }

    const ExportOutcome outcome = f.run(QStringLiteral("marks.geojson"));
    QCOMPARE(outcome.problem, Problem::None);
    QCOMPARE(outcome.written, qint64(marks.size()));
    QCOMPARE(outcome.skipped, qint64(1));

    QFile file(f.path(QStringLiteral("marks.geojson")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(document.object().value(QStringLiteral("type")).toString(),
             QStringLiteral("FeatureCollection"));
    const QJsonArray features = document.object().value(QStringLiteral("features")).toArray();
    QCOMPARE(features.size(), qsizetype(marks.size()));

    // Pixels count downwards and GeoJSON's Y upwards, so Y changes sign: pixel (10, 20) is
    // expected at (10, -20). The picture as a whole lies at and below zero.
    const auto position = [](float x, float y) {
        const QPointF p = pixels(x, y);
        return QPointF(p.x(), -p.y());
    };
    // True only for an array of exactly two numbers, each within the half thousandth that rounding
    // to three decimals allows.
    const auto near = [](const QJsonValue& value, QPointF expected) {
        const QJsonArray pair = value.toArray();
        return pair.size() == 2 && std::abs(pair[0].toDouble() - expected.x()) <= 0.0005 &&
               std::abs(pair[1].toDouble() - expected.y()) <= 0.0005;
    };
    // The features are expected in the order in which the marks were stored; that order is what
    // lets the index pair them.
    for (qsizetype i = 0; i < features.size(); ++i) {
        const mapdb::CheckedMark mark = *mapdb::checkMark(marks[std::size_t(i)]);
        const QJsonObject feature = features[i].toObject();
        const QJsonObject properties = feature.value(QStringLiteral("properties")).toObject();
        const QJsonObject geometry = feature.value(QStringLiteral("geometry")).toObject();
        const QString type = geometry.value(QStringLiteral("type")).toString();
        QCOMPARE(feature.value(QStringLiteral("type")).toString(), QStringLiteral("Feature"));
        QCOMPARE(properties.value(QStringLiteral("key")).toInteger(), mark.key);
        QCOMPARE(properties.value(QStringLiteral("item")).toString(), mark.item);
        QCOMPARE(properties.value(QStringLiteral("area")).toString(), mark.quantity);
        QCOMPARE(properties.value(QStringLiteral("shape")).toString(), mark.shapeText);
        const QJsonValue coordinates = geometry.value(QStringLiteral("coordinates"));
        if (mark.shape == mapdb::Shape::Square) {
            QCOMPARE(type, QStringLiteral("Polygon"));
            // A Polygon's coordinates are a list of rings, and the first is the outline. It has
            // five positions for four corners because the last repeats the first.
            const QJsonArray ring = coordinates.toArray().at(0).toArray();
            QCOMPARE(ring.size(), 5);
            QCOMPARE(ring.first(), ring.last());
            // Each corner of the square once, counterclockwise as given (y upwards).
            const QPointF corners[] = {
                position(mark.start.x, mark.start.y), position(mark.end.x, mark.start.y),
                position(mark.end.x, mark.end.y), position(mark.start.x, mark.end.y)};
            double area = 0;
            for (qsizetype k = 0; k < 4; ++k) {
                // The ring may begin at any corner, so each of its positions is looked up among
                // the four expected ones and must match exactly one. The signed area then settles
                // the direction.
                QVERIFY(std::count_if(std::begin(corners), std::end(corners),
                                      [&](QPointF c) { return near(ring[k], c); }) == 1);
                const QJsonArray a = ring[k].toArray();
                const QJsonArray b = ring[k + 1].toArray();
                // The cross products of neighbouring positions add up to twice the signed area,
                // positive when the ring runs counterclockwise with Y upwards. For the unit square
                // (0,0), (1,0), (1,1), (0,1) the terms are 0, 1, 1 and 0, which gives 2.
                area += a[0].toDouble() * b[1].toDouble() - b[0].toDouble() * a[1].toDouble();
            }
            QVERIFY2(area > 0, "the ring runs clockwise");
        } else if (mark.shape == mapdb::Shape::Circle) {
            // A ring of 64 positions around the centre where reopening draws it: X as stored,
            // Y rounded to whole units, the radius the distance to the end X rounded, rounded.
            QCOMPARE(type, QStringLiteral("Polygon"));
            const QPointF centre = position(mark.start.x, std::round(mark.start.y));
            // The radius is a distance along X only, so the mark's end Y of 120 takes no part in
            // it. The fixed 34 fits because this is the only readable circle in the test; a second
            // one with other numbers would need its own.
            const double radius = 34 * platform::UserScale{}.pixelsPerUnitX();  // |300 - 334|
            QVERIFY(std::abs(properties.value(QStringLiteral("centre_x")).toDouble() -
                             centre.x()) <= 0.0005);
            QVERIFY(std::abs(properties.value(QStringLiteral("centre_y")).toDouble() -
                             centre.y()) <= 0.0005);
            QVERIFY(std::abs(properties.value(QStringLiteral("radius")).toDouble() - radius) <=
                    0.0005);
            const QJsonArray ring = coordinates.toArray().at(0).toArray();
            QCOMPARE(ring.size(), 65);
            QCOMPARE(ring.first(), ring.last());
            double area = 0;
            for (qsizetype k = 0; k < 64; ++k) {
                const QJsonArray a = ring[k].toArray();
                const QJsonArray b = ring[k + 1].toArray();
                // The tolerance is wider than for a single value, since the position's X and Y are
                // both rounded to thousandths before the distance is taken.
                QVERIFY(std::abs(
                            std::hypot(a[0].toDouble() - centre.x(), a[1].toDouble() - centre.y()) -
                            radius) <= 0.002);
                // Neighbouring positions must differ, so that the 64 points do go round the circle
                // and are not one point repeated.
                QVERIFY(a != b);
                area += a[0].toDouble() * b[1].toDouble() - b[0].toDouble() * a[1].toDouble();
            }
            QVERIFY2(area > 0, "the ring runs clockwise");
            // The sum is twice the area, hence the half. A polygon of 64 points has 32 sin(2π/64),
            // about 3.1365, times the square of the radius, some 0.16 percent less than the circle
            // and well within the margin.
            QVERIFY(std::abs(area / 2 - M_PI * radius * radius) < 0.01 * area);
        } else {
            // A shape text that names neither a square nor a circle, like the "Select shape"
            // stored above, still gives a feature. It is a point at the mark's start, and it has
            // no radius property.
            QCOMPARE(type, QStringLiteral("Point"));
            QVERIFY(near(coordinates, position(mark.start.x, mark.start.y)));
            QVERIFY(properties.value(QStringLiteral("radius")).isUndefined());
        }
    }
}

// Lets GDAL judge the GeoJSON: first ogrinfo on the file as it is, then ogr2ogr into two other
// formats and back to GeoJSON, where each property must still have the value that was written.
void TestMarkExport::gdalTakesTheGeoJsonWhole() {
    Fixture f;
    QStringList texts = hostileTexts();
    QList<QJsonObject> expected;
    for (int i = 0; i < int(texts.size()); ++i) {
        // Gives each text its own place along X, with the square and the circle of one text far
        // apart in Y. Both shapes become polygons, so the file holds a single geometry type and
        // can be one layer.
        const float x = 20.5f + float(i) * 30.25f;
        f.add(QStringLiteral("Square"), x, 61.25f, x + 20, 90.5f, texts[i],
              QStringLiteral("area %1").arg(i));
        f.add(QStringLiteral("Circle"), x, 200.5f, x + 7.75f, 0, QStringLiteral("item %1").arg(i),
              texts[i]);
    }
    QVERIFY(f.run(QStringLiteral("marks.geojson")).problem == Problem::None);
    const QString geoJson = f.path(QStringLiteral("marks.geojson"));
    const QJsonArray written = featuresOf(readAll(geoJson));
    QCOMPARE(written.size(), 2 * texts.size());

    // One Polygon layer, every feature valid.
    const ToolRun info =
        runTool(QStringLiteral("ogrinfo"), {QStringLiteral("-so"), QStringLiteral("-al"), geoJson});
    QVERIFY2(info.ok, qPrintable(info.err));
    // The line break in the searched text makes the type end right after the word Polygon, so a
    // layer of mixed or otherwise extended geometry does not match.
    QVERIFY2(info.out.contains(QStringLiteral("Geometry: Polygon\n")), qPrintable(info.out));
    QVERIFY2(info.out.contains(QStringLiteral("Feature Count: %1\n").arg(written.size())),
             qPrintable(info.out));
    // The SQLite dialect provides ST_IsValid, which rejects rings that cross themselves, for
    // example. Both the tool's success and the printed zero are required, because a query that
    // fails prints no count.
    const ToolRun validity = runTool(
        QStringLiteral("ogrinfo"),
        {QStringLiteral("-dialect"), QStringLiteral("SQLite"), QStringLiteral("-sql"),
         QStringLiteral("SELECT count(*) AS invalid FROM marks WHERE NOT ST_IsValid(geometry) "
                        "OR GeometryType(geometry) <> 'POLYGON'"),
         geoJson});
    QVERIFY2(validity.ok && validity.out.contains(QStringLiteral("invalid (Integer) = 0")),
             qPrintable(validity.out + validity.err));

    // Converted to a shapefile and a GeoPackage without an error, every property kept.
    for (const QString& driver : {QStringLiteral("ESRI Shapefile"), QStringLiteral("GPKG")}) {
        const QString converted =
            f.path(driver == QLatin1String("GPKG") ? QStringLiteral("marks.gpkg")
                                                   : QStringLiteral("marks.shp"));
        // A shapefile's texts are Latin-1 unless it is told to keep them in UTF-8.
        QStringList arguments{QStringLiteral("-f"), driver, converted, geoJson};
        if (driver != QLatin1String("GPKG")) {
            arguments << QStringLiteral("-lco") << QStringLiteral("ENCODING=UTF-8");
        }
        const ToolRun to = runTool(QStringLiteral("ogr2ogr"), arguments);
        // ogr2ogr can warn and still succeed, for example when it shortens a field name to the ten
        // characters a shapefile allows. Requiring an empty error output turns such a silent loss
        // into a failure.
        QVERIFY2(to.ok && to.err.isEmpty(), qPrintable(driver + QLatin1String(": ") + to.err));
        // Reads the converted file back as GeoJSON written to standard output, so the same parser
        // serves both sides and the comparison is property against property.
        const ToolRun back =
            runTool(QStringLiteral("ogr2ogr"), {QStringLiteral("-f"), QStringLiteral("GeoJSON"),
                                                QStringLiteral("/vsistdout/"), converted});
        QVERIFY2(back.ok, qPrintable(back.err));
        const QJsonArray read = featuresOf(back.out.toUtf8());
        QCOMPARE(read.size(), written.size());
        for (qsizetype i = 0; i < read.size(); ++i) {
            const QJsonObject want =
                written[i].toObject().value(QStringLiteral("properties")).toObject();
            const QJsonObject got =
                read[i].toObject().value(QStringLiteral("properties")).toObject();
            // Goes through the properties that were written, not those that came back. A layer has
            // the same fields for every feature, so a square returns with an empty radius that it
            // never had, and that is no error.
            for (auto it = want.begin(); it != want.end(); ++it) {
                // A shapefile's table pads its texts with spaces, so it keeps neither spaces
                // around a text nor an empty text apart from no value.
                const bool asShapefileKeeps =
                    driver != QLatin1String("GPKG") && it.value().isString() &&
                    got.value(it.key()).toString() == it.value().toString().trimmed();
                QVERIFY2(got.value(it.key()) == it.value() || asShapefileKeeps,
                         qPrintable(QStringLiteral("%1, feature %2: %3 is %4, was %5")
                                        .arg(driver)
                                        .arg(i)
                                        .arg(it.key(),
                                             QJsonDocument(QJsonArray{got.value(it.key())})
                                                 .toJson(QJsonDocument::Compact),
                                             QJsonDocument(QJsonArray{it.value()})
                                                 .toJson(QJsonDocument::Compact))));
            }
        }
    }
}

void TestMarkExport::worldFileIsFoundBesideThePicture_data() {
    QTest::addColumn<QString>("picture");
    QTest::addColumn<QStringList>("files");  // beside the picture
    QTest::addColumn<QString>("found");      // the file read; empty: none
    QTest::addColumn<QString>("error");      // what the error says; empty: none
    QTest::newRow("png") << "plan.png" << QStringList{"plan.pgw"} << "plan.pgw"
                         << "";
    QTest::newRow("png, long") << "plan.png" << QStringList{"plan.pngw"} << "plan.pngw"
                               << "";
    // Both files hold usable numbers. The one named after the picture's extension wins over .wld,
    // whichever was made first.
    QTest::newRow("the usual one first")
        << "plan.png" << QStringList{"plan.wld", "plan.pgw"} << "plan.pgw"
        << "";
    QTest::newRow("jpeg, in capitals") << "plan.jpeg" << QStringList{"plan.JGW"} << "plan.JGW"
                                       << "";
    QTest::newRow("tiff") << "plan.tif" << QStringList{"plan.tfw"} << "plan.tfw"
                          << "";
    QTest::newRow("bmp") << "plan.bmp" << QStringList{"plan.bpw"} << "plan.bpw"
                         << "";
    QTest::newRow("any, .wld") << "plan.gif" << QStringList{"plan.wld"} << "plan.wld"
                               << "";
    QTest::newRow("another picture's") << "plan.png" << QStringList{"plan.jgw", "town.pgw"} << ""
                                       << "";
    // The file counts as found even though it cannot be used: its path is reported along with the
    // error, so the message can name it.
    QTest::newRow("five numbers") << "plan.png" << QStringList{"plan.pgw:1 0 0 -1 5"} << "plan.pgw"
                                  << "does not hold six numbers";
    QTest::newRow("not numbers") << "plan.png" << QStringList{"plan.pgw:1 0 0 -1 a b"} << "plan.pgw"
                                 << "does not hold six numbers";
    // The first four numbers give determinant 1 × 4 - 2 × 2 = 0. A step right and a step down then
    // lead in the same direction on the map, so the picture would collapse to a line.
    QTest::newRow("onto a line") << "plan.png" << QStringList{"plan.pgw:1 2 2 4 0 0"} << "plan.pgw"
                                 << "onto a line";
}

void TestMarkExport::worldFileIsFoundBesideThePicture() {
    QFETCH(QString, picture);
    QFETCH(QStringList, files);
    QFETCH(QString, found);
    QFETCH(QString, error);
    TempDataFolder folder;
    for (const QString& entry : files) {
        // An entry is a file name, optionally followed by a colon and the file's content. Without
        // a colon the file gets six good numbers, the ones that the positions at the end of the
        // test are worked out from.
        const QString name = entry.section(QLatin1Char(':'), 0, 0);
        const QString text = entry.contains(QLatin1Char(':'))
                                 ? entry.section(QLatin1Char(':'), 1)
                                 : QStringLiteral("2.5\n0\n0\n-2.5\n500001.25\n5299998.75\n");
        QFile file(folder.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text.toUtf8());
    }
    QString problem;
    QString read;
    std::optional<mapexport::WorldFile> world;
    try {
        // The path read is handed back through the second argument, also when the call throws,
        // which the handler and the checks after it rely on. A picture with no world file gives an
        // empty optional and no exception.
        world = mapexport::worldFileBeside(folder.filePath(picture), &read);
    } catch (const platform::FileError& failure) {
        // Named as the world file it is, with what to do about it.
        QCOMPARE(failure.where(), QStringLiteral("The world file \"%1\"").arg(read));
        QCOMPARE(failure.todo(), platform::remedy(platform::Remedy::FixWorldFile));
        problem = failure.text();
    }
    QCOMPARE(QFileInfo(read).fileName(), found);
    QVERIFY2(error.isEmpty() ? problem.isEmpty() : problem.contains(error), qPrintable(problem));
    QCOMPARE(world.has_value(), !found.isEmpty() && error.isEmpty());
    // The file's last two numbers place the centre of the first pixel. Half a pixel is 1.25, so
    // the corner lies at 500001.25 - 1.25 = 500000 and 5299998.75 + 1.25 = 5300000. From there
    // pixel (4, 2) is 4 × 2.5 = 10 to the east and 2 × 2.5 = 5 to the south.
    if (world) {
        // The corner of the first pixel, half a pixel out from the centre the file names.
        QCOMPARE(world->toMap(QPointF(0, 0)), QPointF(500000, 5300000));
        QCOMPARE(world->toMap(QPointF(4, 2)), QPointF(500010, 5299995));
    }
}

// A map picture with a world file (a UTM zone, 2.5 m to a pixel): a table gains the marks'
// map coordinates, and a picture export writes the world file beside itself.
void TestMarkExport::worldFilePlacesTheTableAndThePicture() {
    Fixture f;
    const QString picture = f.path(QStringLiteral("plan.png"));
    QVERIFY(testMap(200, 150).save(picture));
    const QByteArray world = "2.5\n0\n0\n-2.5\n500001.25\n5299998.75\n";
    QFile worldFile(f.path(QStringLiteral("plan.pgw")));
    QVERIFY(worldFile.open(QIODevice::WriteOnly));
    worldFile.write(world);
    // Closing writes out what the file object still holds in its buffer. The export opens the file
    // by its path and would otherwise find it empty.
    worldFile.close();
    const mapdb::StoredMark corner = f.add(QStringLiteral("Square"), 13, 38, 160, 240);
    const mapdb::StoredMark circle = f.add(QStringLiteral("Circle"), 100.5f, 60.25f, 120, 70);

    QCOMPARE(f.run(QStringLiteral("plan.csv"), kMap, picture).problem, Problem::None);
    const QList<QStringList> rows = pythonCsvRows(f.path(QStringLiteral("plan.csv")));
    QCOMPARE(rows.size(), 3);
    QCOMPARE(rows[0], mapexport::CsvWriter::columns(true));
    // The four extra columns follow the usual thirteen, so the pixel and unit columns keep their
    // positions with and without a world file.
    QCOMPARE(rows[0].mid(13), (QStringList{"map_x", "map_y", "map_x2", "map_y2"}));
    // Map units (13, 38) are the picture's top-left corner.
    QCOMPARE(rows[1].mid(13, 2), (QStringList{"500000", "5300000"}));
    // The table places the stored start and end as they are, for the circle too. Its start Y of
    // 60.25 is not rounded here, unlike the centre drawn for it in a picture or in GeoJSON.
    for (const mapdb::StoredMark& stored : {corner, circle}) {
        const mapdb::CheckedMark mark = *mapdb::checkMark(stored);
        const QStringList& row = rows[stored.key == corner.key ? 1 : 2];
        const QPointF from = pixels(mark.start.x, mark.start.y);
        const QPointF to = pixels(mark.end.x, mark.end.y);
        const double expected[] = {500000 + 2.5 * from.x(), 5300000 - 2.5 * from.y(),
                                   500000 + 2.5 * to.x(), 5300000 - 2.5 * to.y()};
        for (int k = 0; k < 4; ++k) {
            QVERIFY2(std::abs(row[13 + k].toDouble() - expected[k]) < 1e-6,
                     qPrintable(row.join(QLatin1Char(','))));
        }
    }

    QCOMPARE(f.run(QStringLiteral("out.png"), kMap, picture).problem, Problem::None);
    const std::optional<mapexport::WorldFile> written =
        mapexport::worldFileBeside(f.path(QStringLiteral("out.png")));
    QVERIFY(written);
    QCOMPARE(written->toMap(QPointF(0, 0)), QPointF(500000, 5300000));
    // The far corner shows that the written world file fits the whole picture: 200 × 2.5 = 500 to
    // the east and 150 × 2.5 = 375 to the south of the first corner.
    QCOMPARE(written->toMap(QPointF(200, 150)), QPointF(500500, 5299625));

    // From a map picture without a world file, a picture export writes none.
    const QString bare = f.path(QStringLiteral("bare.png"));
    QVERIFY(testMap(200, 150).save(bare));
    QCOMPARE(f.run(QStringLiteral("plain.png"), kMap, bare).problem, Problem::None);
    // The world file beside plan.png lies in this folder as well, and must not be taken for that
    // of bare.png.
    QVERIFY(!QFile::exists(f.path(QStringLiteral("plain.pgw"))));
}

void TestMarkExport::aPicturesWorldFileGoesWithItOrNotAtAll_data() {
    QTest::addColumn<bool>("placed");    // the map picture has a world file
    QTest::addColumn<QString>("there");  // beside out.png before: "", "old", "link" or "folder"
    QTest::addColumn<bool>("replace");
    QTest::addColumn<int>("problem");  // Problem::None: written
    QTest::newRow("placed, replacing an old world file")
        << true << "old" << true << int(Problem::None);
    // No row has an out.png beforehand, so this refusal can come only from the world file beside
    // it. One permission to replace covers both files.
    QTest::newRow("placed, an old world file not to be replaced")
        << true << "old" << false << int(Problem::FileExists);
    QTest::newRow("placed, a link where the world file goes")
        << true << "link" << true << int(Problem::NotAFile);
    QTest::newRow("placed, a folder where the world file goes")
        << true << "folder" << true << int(Problem::NotAFile);
    // Permission to replace does not help here: there is no new world file to write, and keeping
    // the old one would give the new picture a place it does not have.
    QTest::newRow("not placed, a world file beside the picture")
        << false << "old" << true << int(Problem::StrayWorldFile);
    QTest::newRow("not placed, nothing beside") << false << "" << false << int(Problem::None);
}

// A picture export writes the map picture's world file beside itself under the rules of the
// picture: a file there is replaced only when asked, and a link (never written through) or a
// folder never. A picture of a map picture without one is never left beside a world file that
// would place it where it does not lie. Refused, neither the picture nor a world file is written
// and what stood there is left as it was.
void TestMarkExport::aPicturesWorldFileGoesWithItOrNotAtAll() {
    QFETCH(bool, placed);
    QFETCH(QString, there);
    QFETCH(bool, replace);
    QFETCH(int, problem);
    Fixture f;
    f.add(QStringLiteral("Square"), 13, 38, 160, 240);
    const QString picture = f.path(QStringLiteral("plan.png"));
    QVERIFY(testMap(200, 150).save(picture));
    const QByteArray world = "2.5\n0\n0\n-2.5\n500001.25\n5299998.75\n";
    if (placed) {
        QFile worldFile(f.path(QStringLiteral("plan.pgw")));
        QVERIFY(worldFile.open(QIODevice::WriteOnly));
        worldFile.write(world);
    }
    const QString besideOut = f.path(QStringLiteral("out.pgw"));
    const QString victim = f.path(QStringLiteral("victim.txt"));
    // A usable world file with numbers of its own. It puts the first corner at (6.5, 9.5), so the
    // check at the end can tell whether it was replaced or merely left.
    const QByteArray old = "1\n0\n0\n-1\n7\n9\n";
    if (there == QLatin1String("old")) {
        QFile oldFile(besideOut);
        QVERIFY(oldFile.open(QIODevice::WriteOnly));
        oldFile.write(old);
    } else if (there == QLatin1String("link")) {
        QVERIFY(QFile::link(victim, besideOut));  // to nowhere: a write through it makes it
    } else if (there == QLatin1String("folder")) {
        QVERIFY(QDir().mkpath(besideOut));
    }

    const ExportOutcome outcome = f.run(QStringLiteral("out.png"), kMap, picture, replace);
    QCOMPARE(int(outcome.problem), problem);
    // Checked in every row, before the outcomes part ways. No row creates this file, so it can
    // exist only if an export wrote through the link.
    QVERIFY(!QFile::exists(victim));
    if (problem != int(Problem::None)) {
        // The message has to name the world file, since the user asked only for out.png and would
        // look for the trouble there. The picture must be missing as well: it may not be written
        // before the world file is known to be allowed.
        QVERIFY2(outcome.message.contains(QStringLiteral("out.pgw")), qPrintable(outcome.message));
        QVERIFY(!QFile::exists(f.path(QStringLiteral("out.png"))));
        if (there == QLatin1String("old")) {
            QCOMPARE(readAll(besideOut), old);
        }
        QCOMPARE(QFileInfo(besideOut).isSymLink(), there == QLatin1String("link"));
        QCOMPARE(QFileInfo(besideOut).isDir(), there == QLatin1String("folder"));
        return;
    }
    QVERIFY(QFile::exists(f.path(QStringLiteral("out.png"))));
    if (!placed) {
        QVERIFY(!QFile::exists(besideOut));
        return;
    }
    const std::optional<mapexport::WorldFile> written =
        mapexport::worldFileBeside(f.path(QStringLiteral("out.png")));
    QVERIFY(written);
    QCOMPARE(written->toMap(QPointF(0, 0)), QPointF(500000, 5300000));
}

void TestMarkExport::placedGeoJsonIsLongitudeAndLatitudeAsProjGivesThem_data() {
    QTest::addColumn<QString>("crs");
    QTest::addColumn<QString>("world");  // the world file's six numbers
    // Longitude is x and latitude y, growing northwards, so the first point of the rectangle is
    // its south-west corner and the second its north-east one. It is a coarse check that swapped
    // axes or a wrong zone would fail.
    QTest::addColumn<QRectF>("place");   // longitudes and latitudes the marks lie within
    // 2.5 m to a pixel in Austria, on the zone's central meridian.
    QTest::newRow("WGS 84 / UTM zone 33N") << "EPSG:32633"
                                           << "2.5\n0\n0\n-2.5\n500001.25\n5299998.75\n"
                                           << QRectF(QPointF(15.0, 47.84), QPointF(15.02, 47.86));
    // 4 m to a pixel near Hamburg, 2° east of the zone's meridian, on another datum.
    QTest::newRow("ETRS89 / UTM zone 32N") << "EPSG:25832"
                                           << "4\n0\n0\n-4\n566002\n5933998\n"
                                           << QRectF(QPointF(9.99, 53.53), QPointF(10.03, 53.56));
    // A plan turned against north, with its pixels 2.06 m across.
    QTest::newRow("turned") << "EPSG:32633"
                            << "2\n0.5\n0.5\n-2\n500001.25\n5299998.75\n"
                            << QRectF(QPointF(15.0, 47.84), QPointF(15.02, 47.86));
}

// GeoJSON of a map picture placed by its world file, with its coordinate system: every corner
// of a square and the centre of a circle are where PROJ's own cs2cs puts the same map
// coordinates (those the table gives), each ring runs counterclockwise, a circle's ring lies
// at its radius on the ground, and GDAL reads one Polygon layer on WGS 84 over that place.
void TestMarkExport::placedGeoJsonIsLongitudeAndLatitudeAsProjGivesThem() {
    QFETCH(QString, crs);
    QFETCH(QString, world);
    QFETCH(QRectF, place);
    Fixture f;
    const QString picture = placedPicture(f, world);
    f.add(QStringLiteral("Square"), 13, 38, 160, 240);
    f.add(QStringLiteral("Square"), 150.5f, 200.25f, 40, 90);  // drawn from its lower right
    const mapdb::StoredMark circle = f.add(QStringLiteral("Circle"), 100.5f, 60.25f, 120, 70);

    mapexport::ExportRequest table{f.path(QStringLiteral("plan.csv")), kMap, picture, false};
    QCOMPARE(mapexport::exportMap(f.store, table).problem, Problem::None);
    mapexport::ExportRequest request{f.path(QStringLiteral("plan.geojson")), kMap, picture, false};
    // Giving the coordinate system is what turns the positions into longitude and latitude. The
    // table above needs none, as it keeps the map's own coordinates.
    request.crs = crs;
    const ExportOutcome outcome = mapexport::exportMap(f.store, request);
    QVERIFY2(outcome.problem == Problem::None, qPrintable(outcome.message));
    const QByteArray text = readAll(request.file);
    // Compared as bytes and not as parsed JSON, because the order of the members matters here and
    // a parser does not keep it. The source system is recorded right at the start, as the
    // positions themselves no longer tell it.
    QVERIFY(text.startsWith("{\"type\":\"FeatureCollection\",\"placed_from_crs\":\"" +
                            crs.toLatin1() + "\","));
    const QJsonArray features = featuresOf(text);
    QCOMPARE(features.size(), 3);

    // The squares' corners: the table's map coordinates, through cs2cs.
    const QList<QStringList> rows = pythonCsvRows(table.file);
    // Collects start and end of the first square, then of the second, so square k has its corners
    // at indexes 2k and 2k + 1. The circle's centre is appended last, at index 4.
    QList<QPointF> corners;
    for (int row = 1; row <= 2; ++row) {
        corners << QPointF(rows[row][13].toDouble(), rows[row][14].toDouble())
                << QPointF(rows[row][15].toDouble(), rows[row][16].toDouble());
    }
    // The circle's centre, where the map draws it, by the world file.
    const figures::Figure drawn = *figures::storedFigure(*mapdb::checkMark(circle));
    const platform::UserScale scale;
    const mapexport::WorldFile placing = *mapexport::worldFileBeside(picture);
    // Goes the way the drawing goes: the figure's centre in map units, then pixels, then the world
    // file. The figure is used, not the stored mark, because drawing rounds the centre's Y.
    const QPointF centre = placing.toMap(scale.toPixels(drawn.start));
    const QList<QPointF> byCs2cs =
        cs2cs(crs, QStringLiteral("EPSG:4326"), QList<QPointF>(corners) << centre);
    QCOMPARE(byCs2cs.size(), 5);
    // Compares longitude with longitude although cs2cs gives latitude first, hence the crossed x
    // and y. The tolerance of 1e-7 degrees is about a centimetre on the ground along a meridian.
    const auto near = [](QPointF lonLat, QPointF latLon) {
        return std::abs(lonLat.x() - latLon.y()) <= 1e-7 &&
               std::abs(lonLat.y() - latLon.x()) <= 1e-7;
    };
    for (int k = 0; k < 3; ++k) {
        const QJsonObject feature = features[k].toObject();
        const QJsonObject geometry = feature[QStringLiteral("geometry")].toObject();
        QCOMPARE(geometry[QStringLiteral("type")].toString(), QStringLiteral("Polygon"));
        const QJsonArray ring = geometry[QStringLiteral("coordinates")].toArray()[0].toArray();
        QCOMPARE(ring.first(), ring.last());
        double area = 0;
        for (qsizetype i = 0; i + 1 < ring.size(); ++i) {
            const QPointF a = lonLatOf(ring[i]);
            const QPointF b = lonLatOf(ring[i + 1]);
            QVERIFY2(place.contains(a), qPrintable(QStringLiteral("%1 %2").arg(a.x()).arg(a.y())));
            // The same signed area as in the unplaced test. Longitude to the right and latitude
            // upwards make a positive sum counterclockwise, however the world file turns the plan.
            area += a.x() * b.y() - b.x() * a.y();
        }
        QVERIFY2(area > 0, "the ring runs clockwise");
        if (k < 2) {
            // The mark's first corner leads the ring, its other corner is opposite.
            QCOMPARE(ring.size(), 5);
            // Stricter than for unplaced marks: the ring must begin with the mark's own start. The
            // second square is drawn from its lower right, so this also shows that putting a ring
            // into counterclockwise order does not change its first corner.
            QVERIFY2(near(lonLatOf(ring[0]), byCs2cs[2 * k]),
                     qPrintable(QJsonDocument(ring).toJson(QJsonDocument::Compact)));
            QVERIFY(near(lonLatOf(ring[2]), byCs2cs[2 * k + 1]));
            continue;
        }
        const QJsonObject properties = feature[QStringLiteral("properties")].toObject();
        QVERIFY(near(QPointF(properties[QStringLiteral("centre_lon")].toDouble(),
                             properties[QStringLiteral("centre_lat")].toDouble()),
                     byCs2cs[4]));
        // The radius in metres: the picture's pixels are hypot(A, D) metres across.
        const double radius =
            drawn.radius * scale.pixelsPerUnitX() * std::hypot(placing.a, placing.d);
        // One pixel to the right moves A east and D north, so its length on the ground is hypot(A,
        // D): 2.5 in the first row, 4 in the second, about 2.06 for the turned plan. Taking A
        // alone would give a radius too small for the turned one.
        QVERIFY(std::abs(properties[QStringLiteral("radius_map")].toDouble() - radius) < 0.001);
        // Each point of the ring, taken back to the map's coordinates by cs2cs, lies at the
        // radius from the centre (to a millimetre).
        QCOMPARE(ring.size(), mapexport::kCirclePoints + 1);
        QList<QPointF> latLons;
        for (const QJsonValue& position : ring) {
            // Swapped back to latitude before longitude, the order in which cs2cs takes EPSG:4326.
            // Working in metres again lets the distance from the centre be measured directly,
            // which degrees would not allow.
            latLons << QPointF(lonLatOf(position).y(), lonLatOf(position).x());
        }
        const QList<QPointF> back = cs2cs(QStringLiteral("EPSG:4326"), crs, latLons);
        QCOMPARE(back.size(), latLons.size());
        for (const QPointF& point : back) {
            QVERIFY2(std::abs(std::hypot(point.x() - centre.x(), point.y() - centre.y()) - radius) <
                         0.001,
                     qPrintable(QStringLiteral("%1 %2").arg(point.x()).arg(point.y())));
        }
    }

    // ogrinfo: one Polygon layer in EPSG:4326, its extent that of the marks, on that place.
    const ToolRun info = runTool(QStringLiteral("ogrinfo"),
                                 {QStringLiteral("-so"), QStringLiteral("-al"), request.file});
    QVERIFY2(info.ok, qPrintable(info.err));
    QVERIFY2(info.out.contains(QStringLiteral("Geometry: Polygon\n")), qPrintable(info.out));
    // GeoJSON names no other system, so GDAL reads it as WGS 84. The source system must not leak
    // into the layer.
    QVERIFY2(info.out.contains(QStringLiteral("ID[\"EPSG\",4326]")), qPrintable(info.out));
    const QRegularExpression extentLine(
        QStringLiteral(R"(Extent: \(([-0-9.]+), ([-0-9.]+)\) - \(([-0-9.]+), ([-0-9.]+)\))"));
    const QRegularExpressionMatch extent = extentLine.match(info.out);
    QVERIFY2(extent.hasMatch(), qPrintable(info.out));
    // Each bound starts at the opposite end of its range, so the first position replaces all four.
    double west = 180, south = 90, east = -180, north = -90;
    for (const QJsonValue& feature : features) {
        const QJsonArray ring = feature[QStringLiteral("geometry")][QStringLiteral("coordinates")]
                                    .toArray()[0]
                                    .toArray();
        for (const QJsonValue& position : ring) {
            const QPointF at = lonLatOf(position);
            west = std::min(west, at.x());
            east = std::max(east, at.x());
            south = std::min(south, at.y());
            north = std::max(north, at.y());
        }
    }
    // In the order of the expression's groups: smallest longitude and latitude, then largest.
    // ogrinfo prints six decimals, so its rounding stays below the tolerance of 1e-6.
    const double reported[] = {west, south, east, north};
    for (int k = 0; k < 4; ++k) {
        QVERIFY2(std::abs(extent.captured(k + 1).toDouble() - reported[k]) <= 1e-6,
                 qPrintable(extent.captured(0)));
    }
    QVERIFY(place.contains(QPointF(west, south)) && place.contains(QPointF(east, north)));
}

void TestMarkExport::placedGeoJsonIsRefusedWithoutAKnownCrs_data() {
    QTest::addColumn<QString>("world");    // beside the map picture; "none": no world file
    QTest::addColumn<QString>("picture");  // "none": no map picture given
    QTest::addColumn<QString>("crs");
    QTest::addColumn<int>("problem");
    QTest::addColumn<QString>("named");
    const QString utm = QStringLiteral("2.5 0 0 -2.5 500001.25 5299998.75");
    // A placed picture without a coordinate system is refused, not written in map coordinates,
    // which a GeoJSON reader would take for degrees.
    QTest::newRow("no coordinate system")
        << utm << ""
        << "" << int(Problem::NeedsCrs) << "plan.pgw, and GeoJSON gives positions as longitude";
    QTest::newRow("a code PROJ does not know")
        << utm << ""
        << "EPSG:99999" << int(Problem::UnknownCrs)
        << "The coordinate system EPSG:99999 is not known to PROJ";
    QTest::newRow("a height, not a map")
        << utm << ""
        << "EPSG:5703" << int(Problem::UnknownCrs) << "EPSG:5703 (NAVD88 height)";
    QTest::newRow("no EPSG code") << utm << ""
                                  << "32633" << int(Problem::UnknownCrs)
                                  << "\"32633\" names no coordinate system";
    // A coordinate system that cannot be applied, for want of a world file here or of a picture in
    // the next row, is an error. Were it ignored, the file would hold pixel positions although the
    // user asked for places on the earth.
    QTest::newRow("no world file")
        << "none"
        << ""
        << "EPSG:32633" << int(Problem::UnknownCrs) << "has none beside it";
    QTest::newRow("no map picture") << "none"
                                    << "none"
                                    << "EPSG:32633" << int(Problem::UnknownCrs) << "no map picture";
    // The code is known and the world file is readable; only the position, a thousand million
    // metres out, has no longitude and latitude. This shows up while converting, and still no file
    // may remain.
    QTest::newRow("beyond the projection")
        << "2.5 0 0 -2.5 1e9 1e9"
        << ""
        << "EPSG:32633" << int(Problem::CannotPlace)
        << "EPSG:32633 (WGS 84 / UTM zone 33N) cannot be turned into longitude and latitude";
    QTest::newRow("a world file that cannot be read")
        << "2.5 0 0 -2.5"
        << ""
        << "EPSG:32633" << int(Problem::NoPicture) << "does not hold six numbers";
}

// Refused with a message naming the problem, and no file left.
void TestMarkExport::placedGeoJsonIsRefusedWithoutAKnownCrs() {
    QFETCH(QString, world);
    QFETCH(QString, picture);
    QFETCH(QString, crs);
    QFETCH(int, problem);
    QFETCH(QString, named);
    Fixture f;
    f.add(QStringLiteral("Square"), 13, 38, 160, 240);
    // Writes a world file in every row, for "none" one holding just that word, which is removed
    // again right after. plan.png stays in the folder even where no picture is passed.
    QString map = placedPicture(f, world);
    if (world == QLatin1String("none")) {
        QVERIFY(QFile::remove(f.path(QStringLiteral("plan.pgw"))));
    }
    if (picture == QLatin1String("none")) {
        map.clear();
    }
    // Listed after the setup, so a later difference is the export's doing. The listing covers the
    // database and the picture as well as the target, and comes sorted by name, so the two lists
    // can be compared directly.
    const QStringList before = QDir(f.data.path()).entryList(QDir::Files);
    mapexport::ExportRequest request{f.path(QStringLiteral("marks.geojson")), kMap, map, false};
    request.crs = crs;
    const ExportOutcome outcome = mapexport::exportMap(f.store, request);
    QCOMPARE(int(outcome.problem), problem);
    QVERIFY2(outcome.message.contains(named), qPrintable(outcome.message));
    QCOMPARE(QDir(f.data.path()).entryList(QDir::Files), before);
}

void TestMarkExport::closestNamesAreTheNearMisses_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("closest");
    QTest::newRow("a dash for a space")
        << "Seaside-town.png" << QStringList{"Seaside town.png", "Seaside town 2.png", "town.png"};
    // The order of the expected names is checked too. "town.png" differs in the case of three
    // letters, "Town.png" in that of four, and "town.jpg" has another extension and so comes last.
    QTest::newRow("letter case counts least")
        << "town.PNG" << QStringList{"town.png", "Town.png", "town.jpg"};
    QTest::newRow("no extension") << "harbour" << QStringList{"harbour.png"};
    QTest::newRow("two letters swapped") << "hrabour.png" << QStringList{"harbour.png"};
    QTest::newRow("nothing near") << "plan of the castle.tif" << QStringList{};
    // "Seaside town.png" contains the word as well but is a fourth candidate, and the list stops
    // at three.
    QTest::newRow("at most three") << "town" << QStringList{"town.jpg", "town.png", "Town.png"};
}

void TestMarkExport::closestNamesAreTheNearMisses() {
    QFETCH(QString, name);
    QFETCH(QStringList, closest);
    // Deliberately not in the expected order: "Town.png" is stored before "town.png" and yet has
    // to come after it, so a result that merely kept the stored order would fail.
    const QStringList stored{"Seaside town.png", "Town.png", "harbour.png",
                             "town.jpg",         "town.png", "Seaside town 2.png"};
    QCOMPARE(mapexport::closestNames(name, stored), closest);
}

void TestMarkExport::pictureShowsEveryFigureAndEveryLabelInItsBox_data() {
    // Dark, light and middling pictures, because a label must be readable on each. Its box brings
    // its own fill, border and text colour, and the checks below do not depend on what lies
    // beneath.
    QTest::addColumn<QRgb>("background");
    QTest::newRow("black") << qRgb(0, 0, 0);
    QTest::newRow("white") << qRgb(255, 255, 255);
    QTest::newRow("mid grey") << qRgb(128, 128, 128);
}

void TestMarkExport::pictureShowsEveryFigureAndEveryLabelInItsBox() {
    QFETCH(QRgb, background);
    Fixture f;
    // A plain background in a format without transparency. The picture is saved as PNG, which
    // loses nothing, so pixels can later be compared for equality.
    QImage map(500, 400, QImage::Format_RGB32);
    map.fill(background);
    const QString picture = f.path(QStringLiteral("map.png"));
    QVERIFY(map.save(picture));
    std::vector<mapdb::StoredMark> marks{
        f.add(QStringLiteral("Square"), 40.5f, 60.4f, 200, 180, QStringLiteral("hotel"),
              QStringLiteral("300m2")),
        f.add(QStringLiteral("Circle"), 380, 120.5f, 420, 130, QStringLiteral("conference hall"),
              QStringLiteral("2000 m² «Ёлка»")),
        f.add(QStringLiteral("Square"), 100, 300, 60, 260, QStringLiteral("bar, \"Anker\""),
              QStringLiteral("80m2")),
        // Its labels run off the picture's right edge.
        f.add(QStringLiteral("Square"), 505, 350, 515, 380, QStringLiteral("kiosk at the edge"),
              QStringLiteral("5m2")),
    };

    const ExportOutcome outcome = f.run(QStringLiteral("marked.png"), kMap, picture);
    QCOMPARE(outcome.problem, Problem::None);
    QCOMPARE(outcome.written, qint64(marks.size()));
    const QImage exported =
        QImage(f.path(QStringLiteral("marked.png"))).convertToFormat(QImage::Format_RGB32);
    QCOMPARE(exported.size(), map.size());

    // The figures as reopening draws them, pixel for pixel wherever no label lies.
    const QImage figures = drawnOn(map, [&](platform::PictureDocument& box) {
        for (const mapdb::StoredMark& stored : marks) {
            figures::drawFigure(box, *figures::storedFigure(*mapdb::checkMark(stored)),
                                figures::Pen::ByShape);
        }
    });
    // Makes sure that the reference does show figures. If the drawing did nothing, the last check
    // would still run, but against a bare background.
    QVERIFY(figures != map);

    // Each label's box at the place reopening puts the label.
    platform::PictureBox placement;
    QList<QRect> boxes;
    for (const mapdb::StoredMark& stored : marks) {
        const mapdb::CheckedMark mark = *mapdb::checkMark(stored);
        const figures::Figure figure = *figures::storedFigure(mark);
        const figures::LabelPlaces places = figures::labelPlaces(mark, figure);
        QRect itemBox, areaBox;
        for (const auto& [at, box] :
             {std::pair{places.item, &itemBox}, std::pair{places.area, &areaBox}}) {
            // The box turns units into a position on the widget, and its client origin has to be
            // taken off to get a pixel of the picture. Without that step the search would start
            // beside the label's corner.
            const QPoint corner = placement.unitsToWidget(at) - placement.clientOrigin();
            *box = boxAt(exported, corner);
            QVERIFY2(!box->isEmpty(),
                     qPrintable(
                         QStringLiteral("no label box at %1, %2").arg(corner.x()).arg(corner.y())));
            boxes << *box;
        }
        // The two labels do not hide each other.
        QVERIFY(!itemBox.intersects(areaBox));
        QVERIFY(itemBox.height() > 8);
        // A box cut off by the picture's edge has lost part of its text, so its ink is not
        // counted. Its place was already checked by finding the corner.
        if (itemBox.right() < exported.width() - 1) {
            // Inside the border, the light fill and dark text upon it.
            int ink = 0;
            const QRect inside = itemBox.adjusted(1, 1, -1, -1);
            for (int y = inside.top(); y <= inside.bottom(); ++y) {
                for (int x = inside.left(); x <= inside.right(); ++x) {
                    const QRgb pixel = exported.pixel(x, y);
                    // Smoothed letters give shades between fill and text, so anything darker than
                    // the fill is accepted. A lighter pixel would be something other than dark
                    // text on the fill, such as the picture showing through.
                    QVERIFY(pixel == mapexport::MarkedPicture::kBoxFill.rgb() ||
                            luminance(pixel) < luminance(mapexport::MarkedPicture::kBoxFill.rgb()));
                    ink += luminance(pixel) < 100 ? 1 : 0;
                }
            }
            // Asks for five dark pixels per character: "hotel" needs 25 and "conference hall" 75.
            // That is low enough for any usual font, yet an empty box or a few stray dots fail.
            QVERIFY2(ink >= 10 * mark.item.size() / 2, qPrintable(mark.item));
        }
    }
    // A longer text, a wider box.
    QVERIFY(boxes[2].width() > boxes[0].width());

    // Nothing drawn anywhere else: no text outside its box.
    for (int y = 0; y < exported.height(); ++y) {
        for (int x = 0; x < exported.width(); ++x) {
            // A pixel equal to the reference needs no further look. Every other one must lie in a
            // label box, which catches text that spills over its border as well as a figure drawn
            // differently.
            if (exported.pixel(x, y) == figures.pixel(x, y)) {
                continue;
            }
            const bool inBox = std::any_of(boxes.begin(), boxes.end(),
                                           [&](const QRect& box) { return box.contains(x, y); });
            QVERIFY2(inBox, qPrintable(QStringLiteral("pixel %1, %2 drawn outside every figure and "
                                                      "label box")
                                           .arg(x)
                                           .arg(y)));
        }
    }
}

void TestMarkExport::pictureIsWrittenInTheFormatItsExtensionNames_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("format");
    QTest::newRow("png") << "marked.png" << QByteArray("png");
    QTest::newRow("jpg, in capitals") << "marked.JPG" << QByteArray("jpeg");
    QTest::newRow("jpeg") << "marked.jpeg" << QByteArray("jpeg");
    QTest::newRow("bmp") << "marked.bmp" << QByteArray("bmp");
}

void TestMarkExport::pictureIsWrittenInTheFormatItsExtensionNames() {
    QFETCH(QString, file);
    QFETCH(QByteArray, format);
    Fixture f;
    const QString picture = f.path(QStringLiteral("map.png"));
    QVERIFY(testMap(300, 200).save(picture));
    f.add(QStringLiteral("Circle"), 100, 100, 130, 110);
    QCOMPARE(f.run(file, kMap, picture).problem, Problem::None);
    QImageReader reader(f.path(file));
    // Has the reader judge by the file's bytes. Going by the name, it could be swayed by the very
    // extension that is being tested.
    reader.setDecideFormatFromContent(true);
    QCOMPARE(reader.format(), format);
    QCOMPARE(reader.size(), QSize(300, 200));
}

void TestMarkExport::refusalsNameTheProblemAndLeaveNoFile_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("map");
    QTest::addColumn<QString>("picture");   // "none": no picture file; "text": not a picture
    QTest::addColumn<QString>("database");  // "damaged": not a database
    QTest::addColumn<int>("problem");
    QTest::addColumn<QString>("named");  // what the message names

    const int unknownFormat = int(Problem::UnknownFormat);
    QTest::newRow("unknown extension") << "marks.txt"
                                       << "town.png"
                                       << ""
                                       << "" << unknownFormat << ".txt";
    QTest::newRow("no extension") << "marks"
                                  << "town.png"
                                  << ""
                                  << "" << unknownFormat << "no extension";
    QTest::newRow("json is not geojson") << "marks.json"
                                         << "town.png"
                                         << ""
                                         << "" << unknownFormat << ".geojson";
    QTest::newRow("picture format that is not written") << "marks.gif"
                                                        << "town.png"
                                                        << ""
                                                        << "" << unknownFormat << ".gif";
    QTest::newRow("unknown map") << "marks.csv"
                                 << "harbour.png"
                                 << ""
                                 << "" << int(Problem::UnknownMap) << "\"harbour.png\"";
    QTest::newRow("a near miss") << "marks.csv"
                                 << "twon.png"
                                 << ""
                                 << "" << int(Problem::UnknownMap)
                                 << "\"twon.png\" in the database file \"";
    QTest::newRow("a near miss, named")
        << "marks.csv"
        << "twon.png"
        << ""
        << "" << int(Problem::UnknownMap) << "Did you mean \"town.png\"?";
    // Map names are matched exactly, unlike the file's extension, which is accepted in capitals in
    // the test above.
    QTest::newRow("map name in other case") << "marks.geojson"
                                            << "Town.png"
                                            << ""
                                            << "" << int(Problem::UnknownMap) << "\"Town.png\"";
    QTest::newRow("unknown map, picture") << "marks.png"
                                          << "harbour.png"
                                          << "map"
                                          << "" << int(Problem::UnknownMap) << "\"harbour.png\"";
    QTest::newRow("missing folder") << "gone/marks.csv"
                                    << "town.png"
                                    << ""
                                    << "" << int(Problem::WriteFailed) << "gone";
    QTest::newRow("missing folder, picture") << "gone/marks.png"
                                             << "town.png"
                                             << "map"
                                             << "" << int(Problem::WriteFailed) << "gone";
    // The path's last part is a single dot, so no format can be read from it and the export stops
    // there, before it considers what stands at the target.
    QTest::newRow("a folder where the file goes") << "folder/."
                                                  << "town.png"
                                                  << ""
                                                  << "" << unknownFormat << "folder";
    QTest::newRow("no picture file") << "marks.png"
                                     << "town.png"
                                     << "none"
                                     << "" << int(Problem::NoPicture) << "missing.png";
    QTest::newRow("not a picture") << "marks.png"
                                   << "town.png"
                                   << "text"
                                   << "" << int(Problem::NoPicture) << "notes.png";
    // The whole database file is replaced by other bytes, so it fails as a database. The rows
    // below damage only a later part, and the failure comes while marks are being read, which is a
    // different problem to report.
    QTest::newRow("damaged database") << "marks.csv"
                                      << "town.png"
                                      << ""
                                      << "damaged" << int(Problem::Database) << "DB1.sqlite";
    // The first marks read, then a damaged page: no file from marks read in part.
    for (const char* file : {"marks.csv", "marks.geojson", "marks.png"}) {
        QTest::newRow(qPrintable(QStringLiteral("database damaged part way, %1").arg(file)))
            << file << "town.png"
            << "map"
            << "damaged in part" << int(Problem::ReadFailed) << "database disk image is malformed";
    }
}

void TestMarkExport::refusalsNameTheProblemAndLeaveNoFile() {
    QFETCH(QString, file);
    QFETCH(QString, map);
    QFETCH(QString, picture);
    QFETCH(QString, database);
    QFETCH(int, problem);
    QFETCH(QString, named);
    Fixture f;
    if (database == QLatin1String("damaged in part")) {
        // Made before the store has opened anything.
        makeDamagedDatabase(mapdb::databasePath(f.data.folder()), kMap, 3000);
    } else {
        f.add(QStringLiteral("Square"), 20, 60, 80, 90);
    }
    QDir(f.data.path()).mkdir(QStringLiteral("folder"));
    QString picturePath;
    if (picture == QLatin1String("map")) {
        picturePath = f.path(QStringLiteral("map.png"));
        QVERIFY(testMap(200, 150).save(picturePath));
    } else if (picture == QLatin1String("none")) {
        // This file is never created; the message must name it.
        picturePath = f.path(QStringLiteral("missing.png"));
    } else if (picture == QLatin1String("text")) {
        picturePath = f.path(QStringLiteral("notes.png"));
        QFile text(picturePath);
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("not a picture\n");
    }
    if (database == QLatin1String("damaged")) {
        // Another file in its place.
        QFile db(mapdb::databasePath(f.data.folder()));
        QVERIFY(db.remove());
        QVERIFY(db.open(QIODevice::WriteOnly));
        // A SQLite file starts with a fixed header, which this content lacks. Removing the old
        // file first makes a new one, so a connection that still has the old file open is not
        // written into.
        db.write(QByteArray(8192, 'x'));
    }
    // Taken after any damage is done, so the comparison at the end shows that a failed export
    // leaves even a broken database as it found it.
    const FileState before = FileState::of(mapdb::databasePath(f.data.folder()));

    const ExportOutcome outcome = f.run(file, map, picturePath);
    QVERIFY2(int(outcome.problem) == problem, qPrintable(outcome.message));
    QVERIFY2(outcome.message.contains(named), qPrintable(outcome.message));
    // The row with "folder/." names something that exists and is a folder; in the other rows
    // nothing may be at the target.
    QVERIFY(!QFileInfo::exists(f.path(file)) || QFileInfo(f.path(file)).isDir());
    QCOMPARE(FileState::of(mapdb::databasePath(f.data.folder())), before);
}

void TestMarkExport::anExistingFileIsReplacedOnlyWhenAsked() {
    Fixture f;
    f.add(QStringLiteral("Square"), 20, 60, 80, 90, QStringLiteral("new"));
    for (const QString& name : {QStringLiteral("marks.csv"), QStringLiteral("marks.png")}) {
        const QString path = f.path(name);
        {
            // The block closes the file, and so writes its content, before its state is recorded.
            QFile old(path);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("kept\n");
        }
        const QString picture = f.path(QStringLiteral("map.png"));
        QVERIFY(testMap(200, 150).save(picture));
        // Recorded after the map picture is saved, because the state also covers the folder, and
        // the new picture would otherwise look like something the export left.
        const FileState before = FileState::of(path);
        const ExportOutcome refused = f.run(name, kMap, picture);
        QCOMPARE(refused.problem, Problem::FileExists);
        QVERIFY(refused.message.contains(name));
        QCOMPARE(FileState::of(path), before);

        QCOMPARE(f.run(name, kMap, picture, true).problem, Problem::None);
        QVERIFY(FileState::of(path).bytes != before.bytes);
        // The folder holds the same as before the replacement, so a temporary file used on the way
        // has been renamed or removed.
        QCOMPARE(FileState::of(path).folder, before.folder);  // no file beside it
    }
}

void TestMarkExport::whatIsNoFileIsNeverReplaced_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("said");
    // Three file types by four kinds of obstacle, since every writer has to follow the same rule
    // and not just the one that was tried first.
    for (const char* file : {"marks.csv", "marks.geojson", "marks.png"}) {
        const auto row = [&](const char* kind, const char* said) {
            QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(QLatin1String(kind), file)))
                << file << kind << said;
        };
        row("link to a file", "a symbolic link");
        row("link to nowhere", "a symbolic link");
        row("folder", "a folder");
        row("named pipe", "a named pipe");
    }
}

// A link, a folder or a pipe where the export goes is refused, with --force too, and is left as
// it was, as is what a link points to.
void TestMarkExport::whatIsNoFileIsNeverReplaced() {
    QFETCH(QString, file);
    QFETCH(QString, kind);
    QFETCH(QString, said);
    Fixture f;
    f.add(QStringLiteral("Square"), 20, 60, 80, 90);
    const QString picture = f.path(QStringLiteral("map.png"));
    QVERIFY(testMap(200, 150).save(picture));
    // What the links point to lies in a folder of its own, away from the target, so the victim's
    // state and the listing of the target's folder are checked independently.
    QVERIFY(QDir(f.data.path()).mkdir(QStringLiteral("elsewhere")));
    const QString victim = f.path(QStringLiteral("elsewhere/victim.txt"));
    const QString target = f.path(file);
    if (kind == QLatin1String("link to a file")) {
        QFile kept(victim);
        QVERIFY(kept.open(QIODevice::WriteOnly));
        kept.write("kept\n");
        kept.close();
        QVERIFY(QFile::link(victim, target));
    } else if (kind == QLatin1String("link to nowhere")) {
        QVERIFY(QFile::link(victim, target));
    } else if (kind == QLatin1String("folder")) {
        QVERIFY(QDir(f.data.path()).mkdir(file));
    } else {
        // Opening a pipe for writing waits until someone reads from it. The export must therefore
        // recognise the pipe before it opens it, or this test would hang instead of fail.
        QCOMPARE(::mkfifo(QFile::encodeName(target).constData(), 0600), 0);
    }
    const FileState before = FileState::of(victim);
    const platform::PathKind was = platform::pathKind(target);
    // Without force too, the answer is NotAFile and not FileExists, which would wrongly suggest
    // that asking for replacement could help.
    for (const bool force : {false, true}) {
        const ExportOutcome outcome = f.run(file, kMap, picture, force);
        QVERIFY2(outcome.problem == Problem::NotAFile, qPrintable(outcome.message));
        QVERIFY2(outcome.message.contains(target) &&
                     outcome.message.contains(QStringLiteral("it is ") + said),
                 qPrintable(outcome.message));
        QCOMPARE(platform::pathKind(target), was);
        QCOMPARE(FileState::of(victim), before);
        // A link to nowhere must still lead nowhere: had the export written through it, the
        // missing file would now exist.
        QCOMPARE(platform::pathKind(victim), kind == QLatin1String("link to a file")
                                                 ? platform::PathKind::RegularFile
                                                 : platform::PathKind::Missing);
    }
    // No temporary file was left beside it either.
    QCOMPARE(QDir(f.data.path())
                 .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
                 .filter(file),
             QStringList{file});
}

void TestMarkExport::aWriteThatFailsMidwayLeavesNoFile() {
    Fixture f;
    // The item texts alone run to 32 characters or more, so 2000 of them come to about 64 KiB, and
    // with the other columns each export is well past the limit set below.
    for (int i = 0; i < 2000; ++i) {
        f.add(QStringLiteral("Square"), float(i), 60, 80, 90,
              QStringLiteral("a rather long item text number %1").arg(i));
    }
    const QStringList before = QDir(f.data.path()).entryList(QDir::AllEntries | QDir::Hidden);
    // Files may grow to 64 KiB, far less than the table: the write fails past that.
    struct sigaction ignore {};
    // By default the system ends a process that exceeds its file size limit by this signal.
    // Ignored, it lets the write return an error, which is what the export has to handle.
    ignore.sa_handler = SIG_IGN;
    struct sigaction previous {};
    sigaction(SIGXFSZ, &ignore, &previous);
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    // Lowers only the soft limit. The hard limit keeps its value, since an ordinary process could
    // not raise it again and the rest of the run would stay restricted.
    const rlimit small{64 * 1024, limit.rlim_max};
    setrlimit(RLIMIT_FSIZE, &small);
    // Both exports run before either outcome is checked. A failing check returns from the function
    // at once and would leave the limit and the ignored signal in force for the whole process.
    const ExportOutcome csv = f.run(QStringLiteral("marks.csv"));
    const ExportOutcome geoJson = f.run(QStringLiteral("marks.geojson"));
    // The limit goes back before the signal's old handling does, so there is no moment at which a
    // large write could end the process.
    setrlimit(RLIMIT_FSIZE, &limit);
    sigaction(SIGXFSZ, &previous, nullptr);

    for (const ExportOutcome& outcome : {csv, geoJson}) {
        QCOMPARE(outcome.problem, Problem::WriteFailed);
        QVERIFY2(outcome.message.contains(QStringLiteral("Cannot write")),
                 qPrintable(outcome.message));
    }
    // Hidden files are listed too, so a temporary file that begins with a dot is noticed as well
    // as a partial export under its final name.
    QCOMPARE(QDir(f.data.path()).entryList(QDir::AllEntries | QDir::Hidden), before);
}

// Supplies main() with the application object that the drawing code's widgets need. The moc output
// is included after it because the test class is declared in a .cpp file, and without that
// meta-object code the slots could not be found.
QTEST_MAIN(TestMarkExport)
#include "tst_markexport.moc"

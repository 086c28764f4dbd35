/*
 * Checks that marks survive the way out to a CSV or GeoJSON file and back in, and that a file with
 * an error changes nothing. The tests work through a small fixture that owns a data folder, the
 * mark store in it and the files beside it. Files come from the exporter or are written byte for
 * byte, go through the importer, and the result is read from the outcome, from the store, or by
 * SQL straight from the database file. Refused files are tried both as a dry run and for real, and
 * must give the same message.
 */
#include "support/DbRows.h"
#include "support/MarkFiles.h"
#include "support/TempDataFolder.h"

#include "export/MapExport.h"
#include "export/MarkImport.h"
#include "mapdb/SqliteMarkStore.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using mapexport::ImportOutcome;

namespace {

// A database in a data folder of its own, and files written beside it.
struct Database {
    // Must stay declared before the store: members are built in this order and the store's path is
    // taken from this folder. They are destroyed in reverse, so the store goes before its folder.
    TempDataFolder data;
    mapdb::SqliteMarkStore store{mapdb::databasePath(data.folder())};

    QString path(const QString& name) const { return data.filePath(name); }
    // Opened without text mode, so the bytes reach the disk unchanged; the tests on line endings,
    // byte-order mark and bad UTF-8 depend on that.
    QString write(const QString& name, const QByteArray& bytes) const {
        QFile file(path(name));
        if (file.open(QIODevice::WriteOnly)) {
            file.write(bytes);
        }
        return path(name);
    }
    ImportOutcome import(const QString& file, const QString& map, bool dryRun = false) {
        return mapexport::importMarks(store, {file, map, dryRun});
    }
    // Returns the file's path on success and the error message otherwise. Callers check that a
    // file of that name exists, so a failed export shows its message in the test log.
    QString exported(const QString& name, const QString& map) {
        const mapexport::ExportOutcome outcome =
            mapexport::exportMap(store, {path(name), map, {}, false});
        return outcome.problem == mapexport::Problem::None ? path(name) : outcome.message;
    }
    // Counts with SQL on the file rather than through the store, so that the store's own view is
    // not what is trusted. With no row in the result, both value(0) calls fall back to defaults
    // and the count is 0.
    int marks() {
        return dbRows(store.path(), QStringLiteral("SELECT count(*) FROM \"Cord\""))
            .value(0)
            .value(0)
            .toInt();
    }
};

// A file's lines without the keys: the first field of each CSV line, the "id" and "key" of
// each GeoJSON feature.
QStringList withoutKeys(const QString& path) {
    const QByteArray bytes = readAll(path);
    QStringList lines;
    if (path.endsWith(QLatin1String(".csv"))) {
        // Lines of the file as written (a quoted line break stays inside its line).
        for (const QByteArray& line : bytes.split('\n')) {
            // Keeps the comma: "1,m,hotel" becomes ",m,hotel". Without a comma indexOf gives -1
            // and mid returns the whole line.
            lines << QString::fromUtf8(line.mid(line.indexOf(',')));
        }
        return lines;
    }
    for (const QByteArray& line : bytes.split('\n')) {
        // Each feature is expected on a line of its own; the comma that parts it from the next one
        // has to go before the line parses as JSON.
        QJsonObject feature =
            QJsonDocument::fromJson(line.chopped(line.endsWith(',') ? 1 : 0)).object();
        // Lines that are no complete object, such as the opening and the end of the collection,
        // are compared as they are written.
        if (feature.isEmpty()) {
            lines << QString::fromUtf8(line);
            continue;
        }
        // take gives a copy detached from the feature, so the edited properties have to be
        // inserted again below.
        QJsonObject properties = feature.take(QStringLiteral("properties")).toObject();
        properties.remove(QStringLiteral("key"));
        feature.remove(QStringLiteral("id"));
        feature.insert(QStringLiteral("properties"), properties);
        lines << QString::fromUtf8(QJsonDocument(feature).toJson(QJsonDocument::Compact));
    }
    return lines;
}

const QByteArray kHeader = "key,map_name,item,area,shape,x,y,x2,y2,x_px,y_px,x2_px,y2_px\r\n";

}  // namespace

// Qt Test runs the private slots as tests. A slot whose name ends in _data fills a table first,
// and the test of the same name then runs once for each row.
class TestMarkImport : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void exportImportExportGivesTheSameFileButForTheKeys_data();
    void exportImportExportGivesTheSameFileButForTheKeys();
    void aSpreadsheetsTableComesIn();
    void theFirstBadMarkIsNamedAndNothingIsStored_data();
    void theFirstBadMarkIsNamedAndNothingIsStored();
    void aDryRunCountsAndStoresNothing();
};

// The file name's ending is what selects the format, for the export as well as the import.
void TestMarkImport::exportImportExportGivesTheSameFileButForTheKeys_data() {
    QTest::addColumn<QString>("file");
    QTest::newRow("csv") << "marks.csv";
    QTest::newRow("geojson") << "marks.geojson";
}

void TestMarkImport::exportImportExportGivesTheSameFileButForTheKeys() {
    QFETCH(QString, file);
    const QStringList texts = hostileTexts();
    // An ordinary map name and two awkward ones, since the name goes through the queries and the
    // file too. hostileTexts must hold at least twelve entries for these indexes.
    for (const QString& map : {QStringLiteral("town.png"), texts[2], texts[11]}) {
        Database from;
        // Stored first on purpose: this mark of another map must stay out of the export, and it
        // shifts the keys of the marks that follow, so they differ from the keys given in the
        // empty second database.
        from.store.append({QStringLiteral("first"),
                           QString(),
                           QStringLiteral("Square"),
                           QStringLiteral("other.png"),
                           QStringLiteral("other.png"),
                           {1, 2},
                           {3, 4}});
        for (int i = 0; i < int(texts.size()); ++i) {
            // Steps of 30.25 from 20.5 are exact in a float: i = 2 gives 81. The values 61.234567f
            // and 1e-7f are the hard ones, which need enough digits in the file to come back as
            // the same float.
            const float x = 20.5f + float(i) * 30.25f;
            from.store.append({texts[i],
                               QStringLiteral("area %1").arg(i),
                               QStringLiteral("Square"),
                               map,
                               map,
                               {x, 61.234567f},
                               {x - 20, 1e-7f}});
            // The awkward text now sits in the area instead of the item, so both columns meet each
            // text once.
            from.store.append({QStringLiteral("item %1").arg(i),
                               texts[i],
                               QStringLiteral("Circle"),
                               map,
                               map,
                               {x, 200.5f},
                               {x + 7.75f, 0}});
        }
        const QString first = from.exported(file, map);
        QVERIFY2(QFile::exists(first), qPrintable(first));

        Database to;
        const ImportOutcome outcome = to.import(first, map);
        QVERIFY2(outcome.ok(), qPrintable(outcome.message));
        // Two marks per text; the mark on other.png would make it one more.
        QCOMPARE(outcome.marks, 2 * texts.size());
        const QString second = to.exported(file, map);
        QVERIFY2(QFile::exists(second), qPrintable(second));
        QCOMPARE(withoutKeys(second), withoutKeys(first));
        QVERIFY(readAll(second) != readAll(first));  // the keys differ: the check sees them
    }
}

// Columns in another order, others beside them, a byte-order mark, lines ending in LF alone,
// numbers as a spreadsheet writes them: what counts is the header's names.
void TestMarkImport::aSpreadsheetsTableComesIn() {
    Database db;
    // By the header, the last row reads y2 = 100 (from " 1E2 "), x2 = -3, an empty note, y = 0.1
    // and x = 7. The blank line between the rows is no mark, and the last two fields hold a quoted
    // line break and doubled quotes.
    const QString file = db.write(QStringLiteral("sheet.csv"),
                                  "\xEF\xBB\xBF"
                                  "shape,y2,x2,note,y,x,area,item\n"
                                  "Circle,40,30.5, kept out ,20,10,200m2,bar\n"
                                  "\n"
                                  "Square, 1E2 ,-3,,0.1,7,\"300\nm2\",\"hotel \"\"Post\"\"\"\n");
    const ImportOutcome outcome = db.import(file, QStringLiteral("plan.png"));
    QVERIFY2(outcome.ok(), qPrintable(outcome.message));
    QCOMPARE(outcome.marks, qint64(2));
    // Marks come back in the order of the file's rows, so index 1 is the square.
    const auto marks = db.store.marksOfMap(QStringLiteral("plan.png"));
    QCOMPARE(marks.size(), std::size_t(2));
    const auto checked = *mapdb::checkMark(marks[1]);
    QCOMPARE(checked.item, QStringLiteral("hotel \"Post\""));
    QCOMPARE(checked.quantity, QStringLiteral("300\nm2"));
    QCOMPARE(checked.shape, mapdb::Shape::Square);
    QCOMPARE(checked.start, (platform::MapPoint{7, 0.1f}));
    QCOMPARE(checked.end, (platform::MapPoint{-3, 100}));
    QCOMPARE(mapdb::checkMark(marks[0])->end, (platform::MapPoint{30.5f, 40}));
}

void TestMarkImport::theFirstBadMarkIsNamedAndNothingIsStored_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("named");

    const QByteArray good = "1,m,hotel,300m2,Square,1,2,3,4,0,0,0,0\r\n";
    QByteArray many = kHeader;
    for (int i = 0; i < 1000; ++i) {  // more marks than are written at once
        many += good;
    }
    QTest::newRow("a bad shape after many good marks")
        << "a.csv" << many + "1,m,hotel,300m2,square,1,2,3,4,0,0,0,0\r\n"
        << "line 1002: the shape";
    QTest::newRow("no number") << "a.csv" << kHeader + good + "1,m,a,b,Circle,1,two,3,4,0,0,0,0\r\n"
                               << "line 3: y is \"two\", not a finite number";
    QTest::newRow("not finite") << "a.csv" << kHeader + "1,m,a,b,Circle,1,2,nan,4,0,0,0,0\r\n"
                                << "line 2: x2 is \"nan\"";
    QTest::newRow("infinite") << "a.csv" << kHeader + "1,m,a,b,Circle,1,2,3,-inf,0,0,0,0\r\n"
                              << "line 2: y2";
    // 1e39 is finite as a double but above the largest float, about 3.4e38.
    QTest::newRow("beyond single precision")
        << "a.csv" << kHeader + "1,m,a,b,Circle,1e39,2,3,4,0,0,0,0\r\n"
        << "line 2: x is \"1e39\"";
    QTest::newRow("empty number") << "a.csv" << kHeader + "1,m,a,b,Circle,,2,3,4,0,0,0,0\r\n"
                                  << "line 2: x is \"\"";
    QTest::newRow("line breaks in texts count")
        << "a.csv" << kHeader + "1,m,\"a\r\nb\nc\",b,Square,1,2,3,4,0,0,0,0\r\n" + good.left(20)
        << "line 5: 5 fields where the first line names 13 columns";
    // The open quote swallows the rest of the file; the line named is the one where the record
    // began.
    QTest::newRow("a quote never closed") << "a.csv" << kHeader + good + "1,\"m,a\r\n"
                                          << "line 3: a quoted field is never closed";
    QTest::newRow("a stray quote") << "a.csv" << kHeader + "1,m\"x,a,b,Square,1,2,3,4,0,0,0,0\r\n"
                                   << "line 2: a double quote inside";
    // The byte E9 starts a three-byte sequence in UTF-8, but a comma follows it.
    QTest::newRow("not UTF-8") << "a.csv" << kHeader + "1,m,caf\xE9,b,Square,1,2,3,4,0,0,0,0\r\n"
                               << "line 2: the item is not UTF-8 text";
    // No data row is needed: the header alone is refused.
    QTest::newRow("a column missing")
        << "a.csv" << QByteArray("item,area,shape,x,y,x2\r\n") << "no column \"y2\"";
    QTest::newRow("empty csv") << "a.csv" << QByteArray() << "the file is empty";

    const auto collection = [](const QByteArray& features) {
        return "{\"type\":\"FeatureCollection\",\"features\":[" + features + "]}";
    };
    // A feature that passes; the cases below spoil one part of it. Where it stands first in a
    // collection, the message must name feature 2.
    const QByteArray square =
        "{\"type\":\"Feature\",\"geometry\":{\"type\":\"Polygon\",\"coordinates\":[[[1,-2],[3,-2],"
        "[3,-4],[1,-4],[1,-2]]]},\"properties\":{\"item\":\"a\",\"area\":\"b\",\"shape\":"
        "\"Square\"}}";
    QTest::newRow("not json") << "a.geojson" << QByteArray("{\"type\":") << "it is not JSON";
    QTest::newRow("not a collection")
        << "a.geojson" << QByteArray("{\"type\":\"Feature\"}") << "not a GeoJSON FeatureCollection";
    QTest::newRow("a feature of no known shape")
        << "a.geojson"
        << collection(square + "," + QByteArray(square).replace("\"Square\"", "\"Point\""))
        << "feature 2: the shape \"Point\" is neither";
    QTest::newRow("an item that is no text")
        << "a.geojson" << collection(QByteArray(square).replace("\"a\"", "7"))
        << "feature 1: its property \"item\" is missing or not a text";
    QTest::newRow("a circle without its centre")
        << "a.geojson"
        << collection(square + "," + QByteArray(square).replace("\"Square\"", "\"Circle\""))
        << "feature 2: a circle's \"centre_x\"";
    // The geometry still calls itself a Polygon, but its coordinates are a single point instead of
    // a list of rings.
    QTest::newRow("a square that is no polygon")
        << "a.geojson"
        << collection(
               QByteArray(square).replace("[[[1,-2],[3,-2],[3,-4],[1,-4],[1,-2]]]", "[1,-2]"))
        << "feature 1: a square's geometry";
    QTest::newRow("a picture") << "a.png" << QByteArray("x") << ".csv and .geojson";
}

void TestMarkImport::theFirstBadMarkIsNamedAndNothingIsStored() {
    QFETCH(QString, file);
    QFETCH(QByteArray, content);
    QFETCH(QString, named);
    Database db;
    // One mark is already on the same map, so the count of 1 below shows that the old mark stayed
    // and no new one joined it.
    db.store.append({QStringLiteral("hotel"),
                     QStringLiteral("1"),
                     QStringLiteral("Square"),
                     QStringLiteral("plan.png"),
                     QStringLiteral("plan.png"),
                     {1, 2},
                     {3, 4}});
    const QString path = db.write(file, content);
    for (const bool dryRun : {true, false}) {
        const ImportOutcome outcome = db.import(path, QStringLiteral("plan.png"), dryRun);
        QVERIFY(!outcome.ok());
        QVERIFY2(outcome.message.contains(named), qPrintable(outcome.message));
        QVERIFY2(outcome.message.contains(path), qPrintable(outcome.message));
        QVERIFY2(outcome.message.endsWith(QLatin1String("Nothing was stored.")),
                 qPrintable(outcome.message));
        QCOMPARE(outcome.marks, qint64(0));
        QCOMPARE(db.marks(), 1);
    }
}

void TestMarkImport::aDryRunCountsAndStoresNothing() {
    Database db;
    QByteArray content = kHeader;
    for (int i = 0; i < 300; ++i) {
        content += "1,m,hotel,300m2,Square,1,2,3,4,0,0,0,0\r\n";
    }
    const QString path = db.write(QStringLiteral("a.csv"), content);
    QList<qint64> told;
    // Called directly, because the fixture's import passes no progress function. The function is
    // given the running count, and its last call must carry the total.
    const ImportOutcome outcome = mapexport::importMarks(
        db.store, {path, QStringLiteral("plan.png"), true}, [&](qint64 n) { told << n; });
    QVERIFY2(outcome.ok(), qPrintable(outcome.message));
    QCOMPARE(outcome.marks, qint64(300));
    QCOMPARE(told.last(), qint64(300));
    // Has to come before the real import, which makes the file. The same input then stores the 300
    // marks that the dry run counted.
    QVERIFY(!QFile::exists(db.store.path()));  // not even a database file was made
    QCOMPARE(db.import(path, QStringLiteral("plan.png")).marks, qint64(300));
    QCOMPARE(db.marks(), 300);
}

// A core application without a GUI is enough here. The moc file is included because the class with
// Q_OBJECT is declared in this source file.
QTEST_GUILESS_MAIN(TestMarkImport)
#include "tst_markimport.moc"

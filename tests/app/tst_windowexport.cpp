/*
 * Runs app::WindowExport without a user. Answers for the file, yes/no and text dialogs are queued
 * in ScriptedDialogs first, run() consumes them, and the recorded questions and messages are
 * checked afterwards. Successful exports are judged by comparison: the same store is exported
 * again through mapexport::exportMap into a second file, and both must match byte for byte. The
 * other tests cover refusals, a cancelled progress dialog, and maps whose position comes from a
 * world file.
 */
#include "support/MarkFiles.h"
#include "support/Pictures.h"
#include "support/ScriptedDialogs.h"
#include "support/TempDataFolder.h"

#include "app/WindowExport.h"
#include "export/MapExport.h"
#include "export/WorldFile.h"
#include "mapdb/SqliteMarkStore.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProgressDialog>
#include <QTest>

using mapexport::Problem;

namespace {

const QString kMap = QStringLiteral("town.png");

// Member order matters: store and picture are both initialised from data, so data has to be
// declared before them. Destruction runs in reverse, so the store is gone before its folder object
// is.
struct Fixture {
    TempDataFolder data;
    mapdb::SqliteMarkStore store{mapdb::databasePath(data.folder())};
    ScriptedDialogs dialogs;
    QString picture = data.filePath(QStringLiteral("temp.png"));

    // Leaves a 320 by 240 picture and one mark for each hostile text, all under the map name kMap,
    // so an export of that map has to carry every awkward text.
    Fixture() {
        testMap(320, 240).save(picture);
        const QStringList texts = hostileTexts();
        for (int i = 0; i < int(texts.size()); ++i) {
            // Marks are 12 wide and start 15.25 apart, so they stand in a row without touching:
            // the first spans 20.5 to 32.5, the second 35.75 to 47.75. The fractions put
            // non-integer coordinates into the exports.
            const float x = 20.5f + float(i) * 15.25f;
            store.append({texts[i],
                          QStringLiteral("area %1").arg(i),
                          i % 2 ? QStringLiteral("Circle") : QStringLiteral("Square"),
                          kMap,
                          kMap,
                          {x, 60.5f},
                          {x + 12, 90}});
        }
    }
    QString path(const QString& name) const { return data.filePath(name); }

    // The file the map picture was opened from (the working copy is a copy of its pixels), with
    // a world file beside it: UTM zone 33N, 2.5 m to a pixel.
    QString placedMap() const {
        const QString map = data.filePath(QStringLiteral("maps/plan.png"));
        // QFile::copy makes no folders, so maps has to exist before the picture is copied into it.
        QDir().mkpath(QFileInfo(map).path());
        QFile::copy(picture, map);
        QFile world(data.filePath(QStringLiteral("maps/plan.pgw")));
        if (world.open(QIODevice::WriteOnly)) {
            // A world file gives the x scale, two rotation terms, the y scale, then the map
            // position of the centre of the top left pixel. The y scale is negative because rows
            // run down while northings run up.
            world.write("2.5\n0\n0\n-2.5\n500001.25\n5299998.75\n");
        }
        return map;
    }
};

}  // namespace

// Qt Test calls each private slot as a test and feeds it the rows of the slot with the same name
// plus _data. Every test builds its own Fixture, so unused answers and stored marks never reach
// the next row.
class TestWindowExport : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void writesWhatTheCommandLineWrites_data();
    void writesWhatTheCommandLineWrites();
    void refusalsAreToldInAMessage_data();
    void refusalsAreToldInAMessage();
    void cancellingLeavesNoFile();
    void theMapPicturesWorldFilePlacesTheMarks_data();
    void theMapPicturesWorldFilePlacesTheMarks();
    void geoJsonOfAPlacedMapAsksForItsCrs_data();
    void geoJsonOfAPlacedMapAsksForItsCrs();
};

void TestWindowExport::writesWhatTheCommandLineWrites_data() {
    QTest::addColumn<QString>("file");
    // The yes/no answer given during the export. The two csv rows share a file name and differ in
    // this alone.
    QTest::addColumn<bool>("forSpreadsheet");
    QTest::newRow("csv") << "out.csv" << false;
    QTest::newRow("csv for a spreadsheet") << "out.csv" << true;
    QTest::newRow("geojson") << "out.geojson" << false;
    QTest::newRow("png") << "out.png" << false;
}

void TestWindowExport::writesWhatTheCommandLineWrites() {
    QFETCH(QString, file);
    QFETCH(bool, forSpreadsheet);
    Fixture f;
    f.dialogs.saveAnswers.push_back(f.path(file));
    // Queued for every row but asked for only with a .csv file; the question count below checks
    // that the other formats leave it unused.
    f.dialogs.askAnswers.push_back(forSpreadsheet);
    app::WindowExport exporting(f.dialogs, f.picture);
    const auto outcome = exporting.run(nullptr, f.store, kMap);
    // QVERIFY returns from the test when it fails, so the outcome is not dereferenced when empty.
    QVERIFY(outcome);
    QCOMPARE(outcome->problem, Problem::None);
    QVERIFY2(f.dialogs.messages.isEmpty(), qPrintable(f.dialogs.messages.join(QLatin1Char('\n'))));
    // The dialog proposes the map's name as a table, and offers the three formats.
    QCOMPARE(f.dialogs.asked.size(), std::size_t(1));
    // The proposal comes from the map name town.png, not from the picture on disk, which is
    // temp.png.
    QCOMPARE(f.dialogs.asked[0].start, QStringLiteral("town.csv"));
    for (const char* pattern : {"*.csv", "*.geojson", "*.png"}) {
        QVERIFY(f.dialogs.asked[0].filter.contains(QLatin1String(pattern)));
    }
    QCOMPARE(f.dialogs.questions.size(), file.endsWith(QLatin1String(".csv")) ? 1 : 0);

    // The reference export goes to a name with cli- in front, so it does not touch the file being
    // judged.
    mapexport::ExportRequest request{f.path(QStringLiteral("cli-") + file), kMap, f.picture, false};
    if (forSpreadsheet) {
        request.csvReader = mapexport::CsvReader::Spreadsheet;
    }
    QCOMPARE(mapexport::exportMap(f.store, request).problem, Problem::None);
    const QByteArray written = readAll(f.path(file));
    QVERIFY(!written.isEmpty());
    QVERIFY(written == readAll(request.file));
    // An apostrophe before =1+2 makes a spreadsheet take the cell as text instead of a formula. It
    // must appear in the spreadsheet row and in none of the others, where the text is kept as it
    // is.
    QCOMPARE(written.contains("'=1+2"), forSpreadsheet);
}

void TestWindowExport::refusalsAreToldInAMessage_data() {
    QTest::addColumn<QString>("map");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("told");
    QTest::newRow("a map without marks") << "twon.png"
                                         << "out.csv"
                                         << "Did you mean \"town.png\"?";
    QTest::newRow("an unknown extension") << "town.png"
                                          << "out.txt"
                                          << "cannot be exported as .txt files";
    QTest::newRow("a missing folder") << "town.png"
                                      << "gone/out.geojson"
                                      << "does not exist";
    // With no map name the export is refused before a file is asked for, so the empty file name is
    // never used.
    QTest::newRow("no map name") << ""
                                 << ""
                                 << "There is no map to export";
}

void TestWindowExport::refusalsAreToldInAMessage() {
    QFETCH(QString, map);
    QFETCH(QString, file);
    QFETCH(QString, told);
    Fixture f;
    f.dialogs.saveAnswers.push_back(f.path(file));
    app::WindowExport(f.dialogs, f.picture).run(nullptr, f.store, map);
    QCOMPARE(f.dialogs.messages.size(), 1);
    QVERIFY2(f.dialogs.messages[0].contains(told), qPrintable(f.dialogs.messages[0]));
    // A refused export must not leave a file behind. The row without a file name has no output to
    // look for.
    QVERIFY(file.isEmpty() || !QFile::exists(f.path(file)));
    // The other refusals come only after the user has picked a file, so the file dialog has been
    // shown once by then.
    QCOMPARE(f.dialogs.asked.size(), std::size_t(map.isEmpty() ? 0 : 1));
}

// Cancel in the progress dialog stops the export: no file, and a file that was there stays.
void TestWindowExport::cancellingLeavesNoFile() {
    Fixture f;
    // These join the marks the fixture stored. The cancel is made from inside a progress report,
    // so the export has to report at least once for this test to pass.
    std::vector<mapdb::NewMark> many(5000, mapdb::NewMark{QStringLiteral("kiosk"),
                                                          QStringLiteral("5m2"),
                                                          QStringLiteral("Square"),
                                                          kMap,
                                                          kMap,
                                                          {20, 60},
                                                          {40, 80}});
    std::size_t next = 0;
    f.store.appendMarks(
        [&](mapdb::NewMark& mark) {
            // The store pulls marks one at a time: true means mark was filled, false ends the
            // series.
            if (next == many.size()) {
                return false;
            }
            mark = many[next++];
            return true;
        },
        {});
    for (const QString& file : {QStringLiteral("out.csv"), QStringLiteral("out.png")}) {
        QFile before(f.path(file));
        QVERIFY(before.open(QIODevice::WriteOnly));
        before.write("kept");
        before.close();
        f.dialogs.saveAnswers.push_back(f.path(file));
        // Counted afresh for each format. Exactly one step shows that the export stops at the
        // first report after which it finds itself cancelled.
        int steps = 0;
        app::WindowExport exporting(f.dialogs, f.picture, {}, {}, [&](QProgressDialog& progress) {
            ++steps;
            progress.cancel();
        });
        const auto outcome = exporting.run(nullptr, f.store, kMap);
        QVERIFY(outcome);
        // Cancelling the progress dialog still yields an outcome, marked Cancelled, and shows no
        // message. Cancelling the question for the coordinate system yields no outcome at all.
        QCOMPARE(outcome->problem, Problem::Cancelled);
        QCOMPARE(steps, 1);
        QCOMPARE(readAll(f.path(file)), QByteArray("kept"));
        QVERIFY(f.dialogs.messages.isEmpty());
    }
}

void TestWindowExport::theMapPicturesWorldFilePlacesTheMarks_data() {
    QTest::addColumn<QString>("file");
    QTest::newRow("csv") << "out.csv";
    QTest::newRow("geojson") << "out.geojson";
    QTest::newRow("png") << "out.png";
}

// The window draws on the working copy, which has no world file: the one beside the file the
// map picture was opened from places the marks, as --picture with that file does.
void TestWindowExport::theMapPicturesWorldFilePlacesTheMarks() {
    QFETCH(QString, file);
    Fixture f;
    const QString map = f.placedMap();
    f.dialogs.saveAnswers.push_back(f.path(file));
    // Spaces and small letters are deliberate: the code must come back as EPSG:32633, checked
    // through crs() below. Only the geojson row asks for it.
    f.dialogs.textAnswers.push_back(QStringLiteral(" epsg:32633 "));
    app::WindowExport exporting(f.dialogs, f.picture, map);
    const auto outcome = exporting.run(nullptr, f.store, kMap);
    QVERIFY(outcome);
    QVERIFY2(outcome->problem == Problem::None, qPrintable(outcome->message));
    QVERIFY(f.dialogs.messages.isEmpty());

    mapexport::ExportRequest request{f.path(QStringLiteral("cli-") + file), kMap, map, false};
    // A table or GeoJSON takes the opened file as its picture. A PNG is drawn on the working copy,
    // so the opened file is named separately as the source of the position.
    if (file.endsWith(QLatin1String(".png"))) {
        request.picture = f.picture;
        request.mapPicture = map;
    }
    if (file.endsWith(QLatin1String(".geojson"))) {
        // Asked once, naming the world file, with nothing proposed but the prefix.
        QCOMPARE(f.dialogs.textRequests.size(), 1);
        QVERIFY2(f.dialogs.textRequests[0].contains(QStringLiteral("world file plan.pgw")),
                 qPrintable(f.dialogs.textRequests[0]));
        // A recorded text request ends with a line break and the text proposed to the user.
        QVERIFY(f.dialogs.textRequests[0].endsWith(QStringLiteral("\nEPSG:")));
        QCOMPARE(exporting.crs(), QStringLiteral("EPSG:32633"));
        request.crs = QStringLiteral("EPSG:32633");
    } else {
        QVERIFY(f.dialogs.textRequests.isEmpty());
    }
    QCOMPARE(mapexport::exportMap(f.store, request).problem, Problem::None);
    const QByteArray written = readAll(f.path(file));
    QVERIFY(!written.isEmpty());
    QVERIFY(written == readAll(request.file));
    if (file.endsWith(QLatin1String(".png"))) {
        const std::optional<mapexport::WorldFile> world = mapexport::worldFileBeside(f.path(file));
        QVERIFY(world);
        // The world file names the centre of the first pixel, while (0, 0) is its outer corner,
        // half a pixel or 1.25 m away: 500001.25 - 1.25 = 500000 and 5299998.75 + 1.25 = 5300000.
        QCOMPARE(world->toMap(QPointF(0, 0)), QPointF(500000, 5300000));
    } else {
        // Map coordinates in the table, degrees in GeoJSON: never the pixels alone.
        QVERIFY(written.contains(file.endsWith(QLatin1String(".csv")) ? "map_x"
                                                                      : "\"placed_from_crs\""));
    }
}

void TestWindowExport::geoJsonOfAPlacedMapAsksForItsCrs_data() {
    QTest::addColumn<QString>("answer");  // "cancel": the question is cancelled
    QTest::addColumn<QString>("told");    // the message; empty: none
    QTest::newRow("cancelled") << "cancel"
                               << "";
    QTest::newRow("a code PROJ does not know")
        << "EPSG:99999"
        << "Nothing was written.\nThe coordinate system EPSG:99999 is not known to PROJ";
    QTest::newRow("no EPSG code") << "UTM 33"
                                  << "\"UTM 33\" names no coordinate system";
    // An empty text that was confirmed is an answer and is refused with a message, unlike a
    // cancelled question.
    QTest::newRow("nothing given") << ""
                                   << "must be named, as EPSG:NNNN";
}

// A cancelled question exports nothing; a code that is no known one is refused as the command
// line refuses it, and no file is left.
void TestWindowExport::geoJsonOfAPlacedMapAsksForItsCrs() {
    QFETCH(QString, answer);
    QFETCH(QString, told);
    Fixture f;
    f.dialogs.saveAnswers.push_back(f.path(QStringLiteral("out.geojson")));
    // An optional without a value stands for Cancel, which keeps it apart from the empty string of
    // the last row.
    f.dialogs.textAnswers.push_back(answer == QLatin1String("cancel") ? std::optional<QString>()
                                                                      : answer);
    app::WindowExport exporting(f.dialogs, f.picture, f.placedMap(), QStringLiteral("EPSG:25832"));
    const auto outcome = exporting.run(nullptr, f.store, kMap);
    // The coordinate system given last time is proposed.
    QCOMPARE(f.dialogs.textRequests.size(), 1);
    QVERIFY(f.dialogs.textRequests[0].endsWith(QStringLiteral("\nEPSG:25832")));
    // A refusal returns an outcome and shows one message; a cancelled question returns nothing and
    // stays silent. An empty told marks the cancelled row.
    QCOMPARE(outcome.has_value(), !told.isEmpty());
    QCOMPARE(f.dialogs.messages.size(), told.isEmpty() ? 0 : 1);
    if (!told.isEmpty()) {
        QVERIFY2(f.dialogs.messages[0].contains(told), qPrintable(f.dialogs.messages[0]));
    }
    QVERIFY(!QFile::exists(f.path(QStringLiteral("out.geojson"))));
}

QTEST_MAIN(TestWindowExport)
#include "tst_windowexport.moc"

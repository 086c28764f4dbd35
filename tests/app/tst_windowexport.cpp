#include "support/MarkFiles.h"
#include "support/Pictures.h"
#include "support/ScriptedDialogs.h"
#include "support/TempDataFolder.h"

#include "app/WindowExport.h"
#include "export/MapExport.h"
#include "mapdb/SqliteMarkStore.h"

#include <QApplication>
#include <QFile>
#include <QProgressDialog>
#include <QTest>

using mapexport::Problem;

namespace {

const QString kMap = QStringLiteral("town.png");

struct Fixture {
    TempDataFolder data;
    mapdb::SqliteMarkStore store{mapdb::databasePath(data.folder())};
    ScriptedDialogs dialogs;
    QString picture = data.filePath(QStringLiteral("temp.png"));

    Fixture() {
        testMap(320, 240).save(picture);
        const QStringList texts = hostileTexts();
        for (int i = 0; i < int(texts.size()); ++i) {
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
};

}  // namespace

class TestWindowExport : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void writesWhatTheCommandLineWrites_data();
    void writesWhatTheCommandLineWrites();
    void refusalsAreToldInAMessage_data();
    void refusalsAreToldInAMessage();
    void cancellingLeavesNoFile();
};

void TestWindowExport::writesWhatTheCommandLineWrites_data() {
    QTest::addColumn<QString>("file");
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
    f.dialogs.askAnswers.push_back(forSpreadsheet);
    app::WindowExport exporting(f.dialogs, f.picture);
    const auto outcome = exporting.run(nullptr, f.store, kMap);
    QVERIFY(outcome);
    QCOMPARE(outcome->problem, Problem::None);
    QVERIFY2(f.dialogs.messages.isEmpty(), qPrintable(f.dialogs.messages.join(QLatin1Char('\n'))));
    // The dialog proposes the map's name as a table, and offers the three formats.
    QCOMPARE(f.dialogs.asked.size(), std::size_t(1));
    QCOMPARE(f.dialogs.asked[0].start, QStringLiteral("town.csv"));
    for (const char* pattern : {"*.csv", "*.geojson", "*.png"}) {
        QVERIFY(f.dialogs.asked[0].filter.contains(QLatin1String(pattern)));
    }
    QCOMPARE(f.dialogs.questions.size(), file.endsWith(QLatin1String(".csv")) ? 1 : 0);

    mapexport::ExportRequest request{f.path(QStringLiteral("cli-") + file), kMap, f.picture, false};
    if (forSpreadsheet) {
        request.csvReader = mapexport::CsvReader::Spreadsheet;
    }
    QCOMPARE(mapexport::exportMap(f.store, request).problem, Problem::None);
    const QByteArray written = readAll(f.path(file));
    QVERIFY(!written.isEmpty());
    QVERIFY(written == readAll(request.file));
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
    QVERIFY(file.isEmpty() || !QFile::exists(f.path(file)));
    QCOMPARE(f.dialogs.asked.size(), std::size_t(map.isEmpty() ? 0 : 1));
}

// Cancel in the progress dialog stops the export: no file, and a file that was there stays.
void TestWindowExport::cancellingLeavesNoFile() {
    Fixture f;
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
        int steps = 0;
        app::WindowExport exporting(f.dialogs, f.picture, [&](QProgressDialog& progress) {
            ++steps;
            progress.cancel();
        });
        const auto outcome = exporting.run(nullptr, f.store, kMap);
        QVERIFY(outcome);
        QCOMPARE(outcome->problem, Problem::Cancelled);
        QCOMPARE(steps, 1);
        QCOMPARE(readAll(f.path(file)), QByteArray("kept"));
        QVERIFY(f.dialogs.messages.isEmpty());
    }
}

QTEST_MAIN(TestWindowExport)
#include "tst_windowexport.moc"

#include "support/MarkWalks.h"
#include "support/Pictures.h"
#include "support/ScriptedDialogs.h"
#include "support/TempDataFolder.h"

#include "display/StoredMapDisplay.h"
#include "export/MapExport.h"
#include "export/MarkedPicture.h"
#include "mapdb/SqliteMarkStore.h"
#include "platform/PictureBox.h"
#include "platform/PictureItem.h"
#include "shell/Form1.h"
#include "shell/MarkTextSlots.h"
#include "ui_form1.h"

#include <QDir>
#include <QPainter>
#include <QTest>

// The exported picture of a map is the window's picture of the same map, reopened with the
// same marks: the same figure pixels, and each label's box where the window's label stands.
class TestExportedPicture : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void exportShowsWhatTheWindowShows();
};

void TestExportedPicture::exportShowsWhatTheWindowShows() {
    ScriptedDialogs dialogs;
    TempDataFolder data;
    mapdb::SqliteMarkStore store(mapdb::databasePath(data.folder()));
    const QString map = QStringLiteral("town.png");
    struct Placed {
        const char* shape;
        float x, y, x2, y2;
        const char* item;
        const char* area;
    };
    // Fractional and halfway positions (rounded for the figure, kept for the labels), figures
    // over each other, and labels running off the right and bottom edges.
    for (const Placed& m : std::initializer_list<Placed>{
             {"Square", 40.5f, 60.5f, 200.25f, 180.75f, "hotel", "300m2"},
             {"Circle", 150.4f, 120.6f, 190.5f, 130, "conference hall", "2000 m2"},
             {"Square", 120, 100, 60, 260, "bar, \"Anker\"", "80m2"},
             {"Circle", 300, 250.5f, 330, 255, "cinema", "1000m2"},
             {"Square", 400, 330, 415, 345, "kiosk at the edge", "5m2"},
         }) {
        store.append({QString::fromUtf8(m.item),
                      QString::fromUtf8(m.area),
                      QString::fromLatin1(m.shape),
                      map,
                      map,
                      {m.x, m.y},
                      {m.x2, m.y2}});
    }
    QDir(data.path()).mkdir(QStringLiteral("maps"));
    const QString picture = data.filePath(QStringLiteral("maps/town.png"));
    QVERIFY(testMap(420, 360).save(picture));

    // The window reopens the map.
    shell::Form1 form(dialogs);
    shell::MarkTextSlots labels;
    display::StoredMapDisplay display(dialogs, store, labels);
    display.attach(form);
    dialogs.openAnswers.push_back(picture);
    QVERIFY(openStoredMap(display, store, dialogs));
    const platform::PictureBox& box = *form.ui().Picture1;
    const QList<platform::PictureItem*> shown = runtimeLabels(box);
    QCOMPARE(shown.size(), 10);

    // The export draws the same marks on the same picture.
    const QString file = data.filePath(QStringLiteral("town-marked.png"));
    const mapexport::ExportOutcome outcome =
        mapexport::exportMap(store, {file, map, picture, false});
    QCOMPARE(outcome.problem, mapexport::Problem::None);
    QCOMPARE(outcome.written, qint64(5));
    const QImage exported = QImage(file).convertToFormat(QImage::Format_RGB32);

    // The window's picture with its figures, and a label's box at each of its labels.
    QImage expected = box.document().image();
    {
        QPainter painter(&expected);
        painter.setFont(mapexport::MarkedPicture::labelFont());
        for (const platform::PictureItem* label : shown) {
            mapexport::MarkedPicture::paintLabel(painter, label->pixelRect().topLeft(),
                                                 label->pixelRect().size(), label->text());
        }
    }
    QVERIFY(expected != testMap(420, 360));
    QCOMPARE(exported.size(), expected.size());
    int differing = 0;
    for (int y = 0; y < expected.height(); ++y) {
        for (int x = 0; x < expected.width(); ++x) {
            differing += exported.pixel(x, y) != expected.pixel(x, y) ? 1 : 0;
        }
    }
    QCOMPARE(differing, 0);
}

QTEST_MAIN(TestExportedPicture)
#include "tst_exportedpicture.moc"

/*
 * Stores marks in a fresh database, opens a picture through a scripted file dialog and checks what
 * the main window then shows. Marks are found by the picture's file name; each readable one adds
 * two labels on the picture and a line to each of six text columns, and squares and circles add a
 * figure. A test stores its marks first, then reopens, then compares. Expected pictures are drawn
 * by drawnOn with plain drawing calls on the same map, so the comparison is exact to the pixel.
 * Other tests cover damaged rows, a damaged file, a cancelled dialog and unreadable pictures.
 */
#include "support/DamagedDatabase.h"
#include "support/DbRows.h"
#include "support/MarkWalks.h"
#include "support/Pictures.h"
#include "support/ScriptedDialogs.h"
#include "support/TempDataFolder.h"

#include "display/StoredMapDisplay.h"
#include "mapdb/SqliteMarkStore.h"
#include "platform/MultiLineBox.h"
#include "platform/PictureBox.h"
#include "shell/Form1.h"
#include "shell/MarkTextSlots.h"
#include "ui_form1.h"

#include <QDir>
#include <QFile>
#include <QStatusBar>
#include <QTest>
#include "platform/PictureItem.h"

using platform::PictureBox;
using platform::PictureDocument;

namespace {

// The map name comes first and the two texts last with defaults, so a test that only cares about
// shape and place can leave the texts out.
struct Mark {
    QString mapName;
    QString shape;
    float x, y, x2, y2;
    QString item = QStringLiteral("hotel");
    QString quantity = QStringLiteral("300m2");
};

// The main window and the reopening handler, with a picture file town.jpg in a folder of its
// own and a database to fill.
struct Fixture {
    // The order of the members is the order they are built in: form and display need dialogs, and
    // the database path needs data's folder.
    ScriptedDialogs dialogs;
    TempDataFolder data;
    shell::Form1 form{dialogs};
    shell::MarkTextSlots labels;
    mapdb::SqliteMarkStore marks{mapdb::databasePath(data.folder())};
    display::StoredMapDisplay display{dialogs, marks, labels};
    QImage map = testMap(420, 360);
    QString picturePath;

    // The picture lies in a subfolder while marks are stored under the bare name town.jpg, so
    // reopening must look them up without the folder. attach comes first, since display needs the
    // window before it can show a map.
    Fixture() {
        display.attach(form);
        QDir(data.path()).mkdir(QStringLiteral("maps"));
        picturePath = data.filePath(QStringLiteral("maps/town.jpg"));
        // Stored losslessly whatever the name says: the reader goes by the content.
        map.save(picturePath, "PNG");
    }
    Ui::Form1& ui() { return form.ui(); }
    QString db() const { return mapdb::databasePath(data.folder()); }

    // Has to run before reopen, which reads the marks once. The order of the list is the order
    // expected on screen.
    void store(const QList<Mark>& list) {
        for (const Mark& m : list) {
            marks.append(
                {m.item, m.quantity, m.shape, m.mapName, m.mapName, {m.x, m.y}, {m.x2, m.y2}});
        }
    }
    // Queues the dialog's answer first. Calling openStoredMap without a queued answer acts as
    // Cancel.
    void reopen(const QString& path) {
        dialogs.openAnswers.push_back(path);
        openStoredMap(display, marks, dialogs);
    }
    void reopen() { reopen(picturePath); }
    // Every line ends in a line break, so the split leaves one empty piece too many:
    // "10\r\n40\r\n" gives 10, 40 and an empty text. Only that last piece is dropped, which keeps
    // the lines of marks with empty texts; an empty box gives an empty list.
    QStringList column(platform::MultiLineBox* box) {
        QStringList lines = box->text().split(QStringLiteral("\r\n"));
        if (!lines.isEmpty() && lines.last().isEmpty()) {
            lines.removeLast();
        }
        return lines;
    }
    // The leading :: is needed, as the member hides the support function of the same name and
    // would otherwise be looked up instead.
    QList<platform::PictureItem*> runtimeLabels() { return ::runtimeLabels(*ui().Picture1); }
};

const QString kTown = QStringLiteral("town.jpg");

}  // namespace

class TestStoredMapDisplay : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void reopenedMapShowsItsMarkAgain();
    void namesMustMatchExactly();
    void everyMarkOfTheMapComesBackInOrder();
    void otherShapesGetLabelsAndLinesButNoFigure();
    void unreadableRowsAreSkippedAndCounted();
    void aReadThatFailsPartWaySaysTheMapIsNotWhole();
    void openingTwiceStacksLabelsAndRepeatsLines();
    void circlesUseTheHorizontalDistance();
    void roundingForDrawingOnly();
    void marksBeyondSixteenBitsAreDrawnClipped();
    void cancelAndUnreadablePictureChangeNothing();
    void awkwardTextsComeBackUnchanged();
};

// One square followed through everything it should produce: figure, labels, columns and map name.
void TestStoredMapDisplay::reopenedMapShowsItsMarkAgain() {
    Fixture f;
    f.store({{kTown, QStringLiteral("Square"), 100, 200, 160, 240}});
    f.reopen();

    QCOMPARE(f.dialogs.asked.back().title, QStringLiteral("Select a file to open"));
    QCOMPARE(f.ui().Picture1->document().image(), drawnOn(f.map, [](PictureDocument& box) {
                 box.setDrawWidth(1);
                 box.lineBox({100, 200}, {160, 240});
             }));
    const QList<platform::PictureItem*> labels = f.runtimeLabels();
    QCOMPARE(labels.size(), 2);
    QCOMPARE(labels[0]->text(), QStringLiteral("hotel"));
    // The labels sit 5 to the right of the mark's x, the first at its y and the second 20 below:
    // 100 and 200 give (105, 200) and (105, 220).
    QCOMPARE(labels[0]->position(), QPointF(105, 200));
    QCOMPARE(labels[1]->text(), QStringLiteral("300m2"));
    QCOMPARE(labels[1]->position(), QPointF(105, 220));
    QCOMPARE(f.ui().Text1->text(), QStringLiteral("hotel\r\n"));
    QCOMPARE(f.ui().Text2->text(), QStringLiteral("300m2\r\n"));
    QCOMPARE(f.ui().Text3->text(), QStringLiteral("100\r\n"));
    QCOMPARE(f.ui().Text4->text(), QStringLiteral("200\r\n"));
    QCOMPARE(f.ui().Text14->text(), QStringLiteral("160\r\n"));
    QCOMPARE(f.ui().Text15->text(), QStringLiteral("240\r\n"));
    QCOMPARE(f.ui().Text9->text(), kTown);
    QCOMPARE(f.ui().Text11->text(), kTown);
    // The form itself is never shown, so isVisible would be false for any control. isVisibleTo
    // asks whether the box would appear along with the form.
    QVERIFY(f.ui().Text11->isVisibleTo(&f.form));
    QCOMPARE(f.labels.item(0), labels[0]);
}

void TestStoredMapDisplay::namesMustMatchExactly() {
    Fixture f;
    // The names differ from town.jpg only in case, in the missing ending and in a trailing blank.
    // None may count as a match.
    f.store({{QStringLiteral("Town.jpg"), QStringLiteral("Square"), 1, 2, 3, 4},
             {QStringLiteral("town"), QStringLiteral("Square"), 1, 2, 3, 4},
             {QStringLiteral("town.jpg "), QStringLiteral("Square"), 1, 2, 3, 4}});
    // Typed text in this box must give way to the map's name even when no marks are found.
    f.ui().Text9->setText(QStringLiteral("typed name"));
    f.reopen();
    QCOMPARE(f.ui().Picture1->document().image(), f.map);
    QVERIFY(f.runtimeLabels().isEmpty());
    QCOMPARE(f.ui().Text1->text(), QString());
    // The map shown has no marks yet, but it is the map new marks go to.
    QCOMPARE(f.ui().Text9->text(), kTown);
    QVERIFY(f.ui().Text11->isVisibleTo(&f.form));
    QCOMPARE(f.ui().Text11->text(), kTown);
}

void TestStoredMapDisplay::everyMarkOfTheMapComesBackInOrder() {
    Fixture f;
    // Twelve marks of town.jpg, with other maps' marks before, between and after them.
    QList<Mark> marks;
    QStringList expectedX;
    for (int i = 0; i < 12; ++i) {
        // Adds another map's mark ahead of two out of three town marks, so the wanted rows are not
        // consecutive in the database and a missing name filter would show at once.
        if (i % 3 != 1) {
            marks.append({QStringLiteral("harbour.jpg"), QStringLiteral("Square"), 1, 1, 2, 2});
        }
        const float x = float(20 + i * 25);
        marks.append({kTown, QStringLiteral("Square"), x, 30.0f + float(i), x + 10, 50});
        expectedX << QString::number(20 + i * 25);
    }
    f.store(marks);
    f.reopen();
    QCOMPARE(f.column(f.ui().Text3), expectedX);
    QCOMPARE(f.column(f.ui().Text1).size(), 12);
    // Two labels for each of the 12 marks. Slot 11 below belongs to the last of them, as slots
    // count from 0.
    QCOMPARE(f.runtimeLabels().size(), 24);
    QVERIFY(f.labels.item(11) != nullptr);
    QCOMPARE(f.ui().Picture1->document().image(), drawnOn(f.map, [&](PictureDocument& box) {
                 for (const Mark& m : marks) {
                     if (m.mapName == kTown) {
                         box.lineBox({m.x, std::round(m.y)}, {m.x2, m.y2});
                     }
                 }
             }));
}

void TestStoredMapDisplay::otherShapesGetLabelsAndLinesButNoFigure() {
    Fixture f;
    // Shapes are compared with their case: "square" is no more a square than the untouched "Select
    // shape". Both still count as marks, hence four lines and eight labels but only two figures.
    f.store({{kTown, QStringLiteral("Square"), 10, 10, 40, 40},
             {kTown, QStringLiteral("Select shape"), 60, 60, 90, 90},
             {kTown, QStringLiteral("square"), 70, 70, 95, 95},
             {kTown, QStringLiteral("Square"), 110, 110, 150, 150}});
    f.reopen();
    QCOMPARE(f.column(f.ui().Text3), (QStringList{QStringLiteral("10"), QStringLiteral("60"),
                                                  QStringLiteral("70"), QStringLiteral("110")}));
    QCOMPARE(f.runtimeLabels().size(), 8);
    QCOMPARE(f.ui().Picture1->document().image(), drawnOn(f.map, [](PictureDocument& box) {
                 box.lineBox({10, 10}, {40, 40});
                 box.lineBox({110, 110}, {150, 150});
             }));
}

void TestStoredMapDisplay::unreadableRowsAreSkippedAndCounted() {
    Fixture f;
    f.store({{kTown, QStringLiteral("Square"), 10, 10, 40, 40},
             {kTown, QStringLiteral("Square"), 50, 50, 60, 60},
             {kTown, QStringLiteral("Square"), 70, 70, 80, 80},
             {kTown, QStringLiteral("Square"), 110, 110, 150, 150}});
    {
        // Damage three of the stored marks behind the program's back.
        auto raw = openSqliteFile(f.db());
        // Each statement spoils a different mark in a different table. The second gets an x that
        // is no number, the third a y2 far beyond what a float holds (about 3.4e38), and the
        // fourth loses its tbl_master row. Only the first stays readable.
        platform::Connection& connection = *raw;
        connection.exec(
            QStringLiteral("UPDATE Cord SET \"X Coordinates\" = 'abc' WHERE id = "
                           "(SELECT id FROM Cord ORDER BY id LIMIT 1 OFFSET 1)"));
        connection.exec(
            QStringLiteral("UPDATE third SET y2 = 1e300 WHERE id = "
                           "(SELECT id FROM third ORDER BY id LIMIT 1 OFFSET 2)"));
        connection.exec(
            QStringLiteral("DELETE FROM tbl_master WHERE id = "
                           "(SELECT max(id) FROM tbl_master)"));
    }
    // Taken after the damage and compared again after reopening: showing a map must not repair or
    // remove the rows it skips.
    const auto before = dbRows(f.db(), QStringLiteral("SELECT * FROM Cord ORDER BY id"));
    f.reopen();
    QCOMPARE(f.column(f.ui().Text3), QStringList{QStringLiteral("10")});
    // The message must give the number of skipped marks, here 3.
    QVERIFY2(f.form.statusBar()->currentMessage().contains(QLatin1String("3")),
             qPrintable(f.form.statusBar()->currentMessage()));
    QCOMPARE(dbRows(f.db(), QStringLiteral("SELECT * FROM Cord ORDER BY id")), before);
}

// Reopening and Refresh Map on a file damaged behind its first marks: what was read stays
// drawn, and the message names the file, the engine's reason, and that marks are missing.
void TestStoredMapDisplay::aReadThatFailsPartWaySaysTheMapIsNotWhole() {
    constexpr int kMarks = 3000;
    // Both ways of showing the map must name the map, the database file and the engine's reason. A
    // failed check leaves only this lambda, and the test goes on.
    const auto saysSo = [&](const QString& text, const QString& db) {
        QVERIFY2(text.contains(QStringLiteral("Not all stored marks of \"%1\"").arg(kTown)),
                 qPrintable(text));
        QVERIFY2(text.contains(db), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("database disk image is malformed")),
                 qPrintable(text));
    };
    {
        Fixture f;
        makeDamagedDatabase(f.db(), kTown, kMarks);
        f.reopen();
        // How many marks are read before the damage is not fixed, so the count is only bounded:
        // some, but not all. The later checks are measured against it.
        const qsizetype drawn = f.column(f.ui().Text1).size();
        QVERIFY2(drawn > 0 && drawn < kMarks, qPrintable(QString::number(drawn)));
        QCOMPARE(f.runtimeLabels().size(), 2 * drawn);
        // Reopening handles the failure itself, with one message that also tells how many marks
        // were drawn. Refresh Map below lets the exception out to its caller instead.
        QCOMPARE(f.dialogs.messages.size(), 1);
        saysSo(f.dialogs.messages.front(), f.db());
        QVERIFY(f.dialogs.messages.front().contains(QString::number(drawn)));
        QVERIFY2(f.form.statusBar()->currentMessage().startsWith(QStringLiteral("Not all")),
                 qPrintable(f.form.statusBar()->currentMessage()));
    }
    {
        Fixture f;
        makeDamagedDatabase(f.db(), kTown, kMarks);
        shell::MarkTextSlots boxes;
        try {
            showRefreshedMap(f.display, f.marks, kTown, f.map, boxes);
            // Reached only if nothing was thrown, which would mean a partly read map passed for a
            // complete one.
            QFAIL("Refresh Map read a damaged file as whole");
        } catch (const platform::DbError& error) {
            saysSo(platform::failureMessage(error, QStringLiteral("Refresh Map failed")), f.db());
        }
        // The marks read before the exception must stay on screen.
        const qsizetype drawn = f.column(f.ui().Text1).size();
        QVERIFY2(drawn > 0 && drawn < kMarks, qPrintable(QString::number(drawn)));
        qsizetype made = 0;
        for (const platform::PictureItem* item : f.ui().Picture1->document().items().all()) {
            // Refresh Map's text boxes are told from the document's other items by the start of
            // their name; each mark drawn makes two.
            made += item->name().startsWith(QLatin1String("cmdButton")) ? 1 : 0;
        }
        QCOMPARE(made, 2 * drawn);
    }
}

void TestStoredMapDisplay::openingTwiceStacksLabelsAndRepeatsLines() {
    Fixture f;
    f.store({{kTown, QStringLiteral("Square"), 100, 200, 160, 240}});
    f.reopen();
    // Nothing is cleared between the two openings: the columns get the line again, and a second
    // pair of labels lies exactly on the first.
    f.reopen();
    QCOMPARE(f.ui().Text1->text(), QStringLiteral("hotel\r\nhotel\r\n"));
    QCOMPARE(f.ui().Text15->text(), QStringLiteral("240\r\n240\r\n"));
    const QList<platform::PictureItem*> labels = f.runtimeLabels();
    QCOMPARE(labels.size(), 4);
    QCOMPARE(labels[2]->position(), labels[0]->position());
}

void TestStoredMapDisplay::circlesUseTheHorizontalDistance() {
    Fixture f;
    // The radius is the distance in x alone. 100 to 160 gives 60, while the second circle spans 50
    // in y but 0 in x and so leaves no trace.
    f.store({{kTown, QStringLiteral("Circle"), 100, 150, 160, 150},    // released to the right
             {kTown, QStringLiteral("Circle"), 300, 150, 300, 200}});  // radius 0: nothing
    f.reopen();
    QCOMPARE(f.ui().Picture1->document().image(), drawnOn(f.map, [](PictureDocument& box) {
                 box.setDrawWidth(50);
                 box.circle({100, 150}, 60);
             }));
    // The wide pen of a circle stays set after the map is shown, so whatever is drawn next starts
    // with it.
    QCOMPARE(f.ui().Picture1->document().pen().width, 50);
}

void TestStoredMapDisplay::roundingForDrawingOnly() {
    Fixture f;
    // All four values are exact in a float, so the columns can be compared as text. Three end in
    // .5 to tell rounding to even from rounding up: 120.5 gives 120, 160.5 gives 160 and 241.5
    // gives 242.
    f.store({{kTown, QStringLiteral("Square"), 100.25f, 120.5f, 160.5f, 241.5f}});
    f.reopen();
    QCOMPARE(f.ui().Text3->text(), QStringLiteral("100.25\r\n"));
    QCOMPARE(f.ui().Text4->text(), QStringLiteral("120.5\r\n"));
    QCOMPARE(f.ui().Text14->text(), QStringLiteral("160.5\r\n"));
    QCOMPARE(f.ui().Text15->text(), QStringLiteral("241.5\r\n"));
    // Drawn with Y, x2 and y2 rounded halfway to even; X as stored.
    QCOMPARE(f.ui().Picture1->document().image(), drawnOn(f.map, [](PictureDocument& box) {
                 box.lineBox({100.25, 120}, {160, 242});
             }));
    // The label uses the same mix as the figure: x as stored plus 5, y rounded.
    QCOMPARE(f.runtimeLabels().first()->position(), QPointF(105.25, 120));
}

void TestStoredMapDisplay::marksBeyondSixteenBitsAreDrawnClipped() {
    Fixture f;
    // Each mark has at least one coordinate outside the range of 16 bits, -32768 to 32767. They
    // are still valid floats, so they are drawn and listed, unlike the 1e300 of the damaged row.
    f.store({{kTown, QStringLiteral("Square"), 100, 100, 70000, 50000},
             {kTown, QStringLiteral("Circle"), 200, 150, 100200, 150},
             {kTown, QStringLiteral("Square"), -40000, -3e9f, 150, 200}});
    f.reopen();
    QCOMPARE(
        f.column(f.ui().Text14),
        (QStringList{QStringLiteral("70000"), QStringLiteral("100200"), QStringLiteral("150")}));
    QCOMPARE(f.ui().Text4->text().split(QStringLiteral("\r\n")).value(2), QStringLiteral("-3E+09"));
    QCOMPARE(f.ui().Picture1->document().image(), drawnOn(f.map, [](PictureDocument& box) {
                 box.lineBox({100, 100}, {70000, 50000});
                 box.setDrawWidth(50);
                 // The radius is 100200 - 200 = 100000. The pen goes back to 1 afterwards because
                 // the next mark is a square.
                 box.circle({200, 150}, 100000);
                 box.setDrawWidth(1);
                 box.lineBox({-40000, -3e9}, {150, 200});
             }));
    // Guards the comparison above, which would also hold if neither side had drawn anything.
    QVERIFY(f.ui().Picture1->document().image() != f.map);
    // No message means that none of the three marks was skipped.
    QVERIFY(f.form.statusBar()->currentMessage().isEmpty());
}

void TestStoredMapDisplay::cancelAndUnreadablePictureChangeNothing() {
    Fixture f;
    f.store({{kTown, QStringLiteral("Square"), 100, 200, 160, 240}});
    f.ui().Text9->setText(QStringLiteral("typed name"));
    openStoredMap(f.display, f.marks, f.dialogs);  // cancelled
    // After Cancel there is no picture, the map name box stays hidden and the typed name is kept.
    QVERIFY(!f.ui().Picture1->document().hasPicture());
    QVERIFY(!f.ui().Text11->isVisibleTo(&f.form));
    QCOMPARE(f.ui().Text9->text(), QStringLiteral("typed name"));

    const QString broken = f.data.filePath(QStringLiteral("maps/broken.jpg"));
    QFile file(broken);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("not a picture at all");
    file.close();
    f.reopen(broken);
    // Exactly one message in the whole test, so cancelling gave none and the broken file gave one
    // that names it.
    QCOMPARE(f.dialogs.messages.size(), 1);
    QVERIFY(f.dialogs.messages.first().contains(QLatin1String("broken.jpg")));
    QVERIFY(!f.ui().Picture1->document().hasPicture());
    QCOMPARE(f.ui().Text1->text(), QString());
    QCOMPARE(f.ui().Text9->text(), QStringLiteral("typed name"));
}

void TestStoredMapDisplay::awkwardTextsComeBackUnchanged() {
    // Quotes, text that reads like SQL, Greek, Chinese and an emoji, a null string and 10000
    // characters. None contains a line break, so each text takes exactly one line in its column.
    const QStringList texts = {
        QStringLiteral("it's \"quoted\""), QStringLiteral("'); DROP TABLE Cord; --"),
        QStringLiteral("ξενοδοχείο 旅館 🏨"), QString(), QString(10000, QLatin1Char('x'))};
    Fixture f;
    QList<Mark> marks;
    for (const QString& text : texts) {
        Mark m{kTown, QStringLiteral("Square"), 10, 10, 20, 20};
        m.item = text;
        m.quantity = text;
        marks << m;
    }
    f.store(marks);
    f.reopen();
    QCOMPARE(f.column(f.ui().Text1).size(), texts.size());
    // The null string comes back as an empty line and keeps its place between its neighbours.
    QCOMPARE(f.ui().Text1->text(), texts.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
    QCOMPARE(f.ui().Text2->text(), f.ui().Text1->text());
    // All three tables still hold five rows, so the SQL in the second text was stored as text and
    // not run.
    QCOMPARE(tableLengths(f.db()), (QList<int>{5, 5, 5}));
}

QTEST_MAIN(TestStoredMapDisplay)
#include "tst_storedmapdisplay.moc"

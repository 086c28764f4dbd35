/*
 * Takes single marks off a map already on screen, or gives them new texts, and checks that
 * picture, labels and text columns still agree. A Fixture writes a picture file and stores the
 * marks. The map is then shown by reopening that file or by showRefreshedMap, and the mark to
 * change is picked by the key the store returned. Expected pictures are never drawn by hand: they
 * come from a second Fixture holding only the remaining marks, from the bare map, or from the
 * picture before the change.
 */
#include "support/MarkWalks.h"
#include "support/Pictures.h"
#include "support/ScriptedDialogs.h"
#include "support/TempDataFolder.h"

#include "display/ShownMarkChanges.h"
#include "display/StoredMapDisplay.h"
#include "mapdb/SqliteMarkStore.h"
#include "platform/MultiLineBox.h"
#include "platform/PictureBox.h"
#include "platform/PictureItem.h"
#include "shell/Form1.h"
#include "shell/MarkTextSlots.h"
#include "ui_form1.h"

#include <QDir>
#include <QTest>

using platform::PictureItem;

namespace {

// Has to match the file name in Fixture::picturePath, because reopening finds a map's marks by
// that name.
const QString kTown = QStringLiteral("town.jpg");

// The field order matters, as the lists below fill it by position. For a circle, x and y are the
// centre and the distance from x to x2 is the radius: 180 to 120 gives 60.
struct Mark {
    QString shape;
    float x, y, x2, y2;
    QString item;
    QString quantity;
};

// Three overlapping marks: a square, a circle whose ring crosses it, and another square.
const QList<Mark> kThree = {
    {QStringLiteral("Square"), 100, 100, 220, 180, QStringLiteral("hotel"),
     QStringLiteral("300m2")},
    {QStringLiteral("Circle"), 180, 150, 120, 150, QStringLiteral("bar"), QStringLiteral("200m2")},
    {QStringLiteral("Square"), 150, 60, 300, 260, QStringLiteral("cinema"),
     QStringLiteral("500m2")},
};

// The main window showing the stored marks of town.jpg, reopened from its picture.
struct Fixture {
    // Members are built in this order and later ones are given earlier ones: form and display take
    // dialogs, marks opens its database in data's folder. Moving one up would hand over an object
    // not yet built.
    ScriptedDialogs dialogs;
    TempDataFolder data;
    shell::Form1 form{dialogs};
    shell::MarkTextSlots labels;
    mapdb::SqliteMarkStore marks{mapdb::databasePath(data.folder())};
    display::StoredMapDisplay display{dialogs, marks, labels};
    QImage map = testMap(420, 360);
    QString picturePath = data.filePath(QStringLiteral("town.jpg"));
    // keys[i] belongs to the i-th mark of the list given to the constructor, not to kThree[i].
    QList<qint64> keys;

    // The file holds PNG data under a .jpg name, so the pixels read back equal map exactly and
    // images can be compared without tolerance.
    explicit Fixture(const QList<Mark>& list) {
        display.attach(form);
        map.save(picturePath, "PNG");
        for (const Mark& m : list) {
            keys << marks
                        .append(
                            {m.item, m.quantity, m.shape, kTown, kTown, {m.x, m.y}, {m.x2, m.y2}})
                        .key;
        }
    }
    Ui::Form1& ui() { return form.ui(); }
    // The answer must be queued before openStoredMap asks for a file. A failing QVERIFY leaves
    // only this helper, so the calling test still runs on.
    void reopen() {
        dialogs.openAnswers.push_back(picturePath);
        QVERIFY(openStoredMap(display, marks, dialogs));
    }
    QImage image() { return ui().Picture1->document().image(); }
    // Skips hidden labels, so a label that is merely hidden counts as gone just like a deleted
    // one.
    QStringList visibleTexts() {
        QStringList texts;
        for (const PictureItem* label : runtimeLabels(*ui().Picture1)) {
            if (label->isVisible()) {
                texts << label->text();
            }
        }
        return texts;
    }
    // Gives item, quantity, x, y, x2 and y2 in that order. The texts are whole, so a leftover line
    // break shows up as a difference.
    QStringList columns() {
        QStringList all;
        for (const platform::MultiLineBox* box :
             {ui().Text1, ui().Text2, ui().Text3, ui().Text4, ui().Text14, ui().Text15}) {
            all << box->text();
        }
        return all;
    }
};

// What the window shows of `list` alone, reopened on a database holding only those marks.
QImage shownAlone(const QList<Mark>& list) {
    Fixture other(list);
    other.reopen();
    return other.image();
}

}  // namespace

class TestShownMarkChanges : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void takenOffMarkLeavesTheOthersAsIfNeverShown();
    void figureAlreadyOffThePictureIsNotDrawnBack_data();
    void figureAlreadyOffThePictureIsNotDrawnBack();
    void markShownTwiceGoesBothTimes();
    void relabelledMarkShowsItsNewTexts();
    void textBoxesOfRefreshMapChangeToo();
};

void TestShownMarkChanges::takenOffMarkLeavesTheOthersAsIfNeverShown() {
    Fixture f(kThree);
    f.reopen();
    // The circle is drawn with a wide pen and the squares with a thin one, so taking the circle
    // off needs another pen than the one left by the last square. These values show whether it was
    // put back.
    const int width = f.ui().Picture1->document().pen().width;
    const QRgb fill = f.ui().Picture1->document().pen().fillColor;

    // The result is the number of showings taken off: 1 here, 2 for a map opened twice, 0 for a
    // mark no longer shown. The middle mark is used because its ring crosses both squares, whose
    // pixels must come out right.
    QCOMPARE(display::takeMarkOff(f.form, f.keys[1]), 1);

    QCOMPARE(f.image(), shownAlone({kThree[0], kThree[2]}));
    QCOMPARE(f.visibleTexts(), QStringList({"hotel", "300m2", "cinema", "500m2"}));
    QCOMPARE(f.columns(),
             QStringList({"hotel\r\ncinema\r\n", "300m2\r\n500m2\r\n", "100\r\n150\r\n",
                          "100\r\n60\r\n", "220\r\n300\r\n", "180\r\n260\r\n"}));
    // The picture's pen stays as it was for the next figure.
    QCOMPARE(f.ui().Picture1->document().pen().width, width);
    QCOMPARE(f.ui().Picture1->document().pen().fillColor, fill);
    QCOMPARE(f.ui().Picture1->document().pen().mode, platform::DrawMode::Invert);

    // The lines moved up: the last mark is now the second one shown.
    QCOMPARE(display::takeMarkOff(f.form, f.keys[2]), 1);
    QCOMPARE(display::takeMarkOff(f.form, f.keys[0]), 1);
    QCOMPARE(f.image(), f.map);
    QVERIFY(f.visibleTexts().isEmpty());
    // Six truly empty texts: not even a line break may stay behind.
    QCOMPARE(f.columns(), QStringList(6, QString()));
    QCOMPARE(display::takeMarkOff(f.form, f.keys[0]), 0);
}

void TestShownMarkChanges::figureAlreadyOffThePictureIsNotDrawnBack_data() {
    QTest::addColumn<QString>("before");
    QTest::newRow("Undo after reopening") << "undo";
    QTest::newRow("kept in the layer, then Undo") << "keep+undo";
    QTest::newRow("a new picture") << "picture";
}

// The texts are still shown in all three cases, so one showing is always taken off. What differs
// is where the figure is by then, and the picture must end as the bare map each time.
void TestShownMarkChanges::figureAlreadyOffThePictureIsNotDrawnBack() {
    QFETCH(QString, before);
    Fixture f({kThree[0]});
    f.reopen();
    platform::PictureDocument& box = f.ui().Picture1->document();
    // The document is changed directly in this test, so each change is followed by the call that
    // tells this record about it.
    shell::ShownMarks& shown = f.form.shownMarks();
    if (before == QLatin1String("undo")) {
        box.cls();
        shown.drawingDropped();
    } else if (before == QLatin1String("keep+undo")) {
        // The figure became part of the picture layer (a drag or Save does so): Undo keeps it.
        box.setPicture(box.takeSnapshot());
        shown.drawingKept();
        // Clearing the drawing does not remove the figure here, since it now belongs to the
        // picture. takeMarkOff therefore still has a figure to remove, unlike in the other two
        // cases.
        box.cls();
        shown.drawingDropped();
    } else {
        box.setPicture(f.map);
        shown.figuresGone();
    }

    QCOMPARE(display::takeMarkOff(f.form, f.keys[0]), 1);
    QCOMPARE(f.image(), f.map);
    QVERIFY(f.visibleTexts().isEmpty());
}

void TestShownMarkChanges::markShownTwiceGoesBothTimes() {
    // Only two marks are stored, so keys[1] below is the cinema, kThree[2].
    Fixture f({kThree[0], kThree[2]});
    f.reopen();
    f.reopen();  // the same map again: figures drawn again over themselves, lines twice

    QCOMPARE(display::takeMarkOff(f.form, f.keys[0]), 2);
    QCOMPARE(f.visibleTexts(), QStringList({"cinema", "500m2", "cinema", "500m2"}));
    QCOMPARE(f.ui().Text1->text(), QStringLiteral("cinema\r\ncinema\r\n"));
    QCOMPARE(f.ui().Text3->text(), QStringLiteral("150\r\n150\r\n"));
    QCOMPARE(display::takeMarkOff(f.form, f.keys[1]), 2);
    QCOMPARE(f.image(), f.map);
}

void TestShownMarkChanges::relabelledMarkShowsItsNewTexts() {
    Fixture f(kThree);
    f.reopen();
    const QImage drawn = f.image();

    // The circle is relabelled, and its texts must change in place, between those of its
    // neighbours.
    QCOMPARE(display::relabelMark(f.form, f.keys[1], QStringLiteral("Museum"),
                                  QStringLiteral("1 000 m2")),
             1);
    QCOMPARE(f.visibleTexts(),
             QStringList({"hotel", "300m2", "Museum", "1 000 m2", "cinema", "500m2"}));
    QCOMPARE(f.ui().Text1->text(), QStringLiteral("hotel\r\nMuseum\r\ncinema\r\n"));
    QCOMPARE(f.ui().Text2->text(), QStringLiteral("300m2\r\n1 000 m2\r\n500m2\r\n"));
    QCOMPARE(f.ui().Text3->text(), QStringLiteral("100\r\n180\r\n150\r\n"));
    QCOMPARE(f.image(), drawn);  // the figure stays as it is

    // An empty text empties the line but keeps it, so the columns stay side by side.
    display::relabelMark(f.form, f.keys[0], QString(), QStringLiteral("x"));
    QCOMPARE(f.ui().Text1->text(), QStringLiteral("\r\nMuseum\r\ncinema\r\n"));
    // No shown mark has this key, so the result is 0 and the columns stay as they were.
    QCOMPARE(display::relabelMark(f.form, 9999, QStringLiteral("a"), QStringLiteral("b")), 0);
    QCOMPARE(f.ui().Text1->text(), QStringLiteral("\r\nMuseum\r\ncinema\r\n"));
}

void TestShownMarkChanges::textBoxesOfRefreshMapChangeToo() {
    Fixture f(kThree);
    // Kept apart from f.labels: Refresh Map puts its texts into text boxes instead of labels, and
    // this test never reopens the file.
    shell::MarkTextSlots boxes;
    showRefreshedMap(f.display, f.marks, kTown, f.map, boxes);
    const auto textBoxes = [&] {
        QStringList texts;
        // The document holds other items too, so only visible ones of the text box kind are
        // counted. Three marks with two texts each give 6.
        for (const PictureItem* item : f.ui().Picture1->document().items().all()) {
            if (item->kind() == PictureItem::Kind::TextBox && item->isVisible()) {
                texts << item->text();
            }
        }
        return texts;
    };
    QCOMPARE(textBoxes().size(), 6);

    display::relabelMark(f.form, f.keys[0], QStringLiteral("Bar"), QStringLiteral("200 m2"));
    display::takeMarkOff(f.form, f.keys[1]);
    QCOMPARE(textBoxes(), QStringList({"Bar", "200 m2", "cinema", "500m2"}));
    // The columns follow both changes as well: the first line is relabelled and the second, the
    // circle's, is gone.
    QCOMPARE(f.ui().Text2->text(), QStringLiteral("200 m2\r\n500m2\r\n"));
}

QTEST_MAIN(TestShownMarkChanges)
#include "tst_shownmarkchanges.moc"

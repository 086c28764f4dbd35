#include "support/DbRows.h"
#include "support/MarkWalks.h"
#include "support/Pictures.h"
#include "support/ScriptedDialogs.h"
#include "support/TempDataFolder.h"

#include "display/StoredMapDisplay.h"
#include "mapdb/SqliteMarkStore.h"
#include "platform/Database.h"
#include "platform/MultiLineBox.h"
#include "platform/PictureBox.h"
#include "platform/PictureItem.h"
#include "shell/Form1.h"
#include "shell/MarkTextSlots.h"
#include "ui_form1.h"

#include <QLineEdit>
#include <QPainter>
#include <QStatusBar>
#include <QTest>

#include <cmath>

using platform::PictureBox;
using platform::PictureDocument;
using platform::PictureItem;

namespace {

const QString kTown = QStringLiteral("town.jpg");

struct Mark {
    QString mapName;
    QString shape;
    float x, y, x2, y2;
    QString item = QStringLiteral("Hotel");
    QString quantity = QStringLiteral("300 m2");
};

// A main window as a rebuild leaves it, the display handler, a database to fill, and the
// working copy to show.
struct Fixture {
    ScriptedDialogs dialogs;
    TempDataFolder data;
    shell::Form1 form{dialogs};
    shell::MarkTextSlots labels;
    shell::MarkTextSlots boxes;  // the Modify Data window's slots
    mapdb::SqliteMarkStore marks{mapdb::databasePath(data.folder())};
    display::StoredMapDisplay display{dialogs, marks, labels};
    QImage workingCopy = testMap(420, 360);

    Fixture() { display.attach(form); }
    Ui::Form1& ui() { return form.ui(); }
    void store(const QList<Mark>& list) {
        for (const Mark& m : list) {
            marks.append(
                {m.item, m.quantity, m.shape, m.mapName, m.mapName, {m.x, m.y}, {m.x2, m.y2}});
        }
    }
    display::StoredMapDisplay::Outcome refresh(const QString& mapName = kTown) {
        return showRefreshedMap(display, marks, mapName, workingCopy, boxes);
    }
    QList<PictureItem*> textBoxes() {
        QList<PictureItem*> found;
        for (PictureItem* item : ui().Picture1->document().items().all()) {
            if (item->kind() == PictureItem::Kind::TextBox) {
                found << item;
            }
        }
        return found;
    }
    QStringList column(platform::MultiLineBox* box) {
        QStringList lines = box->text().split(QStringLiteral("\r\n"));
        lines.removeLast();
        return lines;
    }
};

// Pixels of an image rectangle that differ from a colour.
int pixelsOtherThan(const QImage& image, const QRect& rect, const QColor& colour) {
    int count = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            count += image.pixelColor(x, y) != colour ? 1 : 0;
        }
    }
    return count;
}

}  // namespace

// Refresh Map's walk: every stored mark of the map drawn again, as reopening does, but with
// text boxes in place of labels, the pen as the rebuilt window has it, and the keyboard in the
// last item box.
class TestRefreshedMap : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void markGetsItsTwoTextBoxes() {
        Fixture f;
        f.ui().Text11->setText(QStringLiteral("left as it was"));
        f.store({{kTown, QStringLiteral("Square"), 100, 200, 160, 240}});
        const int before = f.form.controls().count();
        const auto outcome = f.refresh();
        QCOMPARE(outcome.drawn, 1);

        QCOMPARE(f.ui().Picture1->document().picture(), f.workingCopy);
        QCOMPARE(f.ui().Picture1->document().image(),
                 drawnOn(f.workingCopy, [](PictureDocument& box) {
                     box.lineBox({100, 200}, {160, 240});
                 }));
        QCOMPARE(f.ui().Text9->text(), kTown);
        QCOMPARE(f.ui().Text11->text(), QStringLiteral("left as it was"));
        QVERIFY(!f.ui().Text11->isVisibleTo(&f.form));

        const QList<PictureItem*> boxes = f.textBoxes();
        QCOMPARE(boxes.size(), 2);
        const double height = display::StoredMapDisplay::boxHeight(*f.ui().Picture1);
        struct Expected {
            QString name;
            QPointF at;
            QString text;
            bool border;
            QColor background;
        };
        const Expected expected[] = {
            {QStringLiteral("cmdButton%1").arg(before),
             {100, 200},
             QStringLiteral("Hotel"),
             false,
             QColor(128, 128, 255)},
            {QStringLiteral("cmdButton%1").arg(before + 1),
             {100, 220},
             QStringLiteral("300 m2"),
             true,
             QColor(128, 255, 128)},
        };
        for (int i = 0; i < 2; ++i) {
            PictureItem* box = boxes[i];
            QCOMPARE(box->name(), expected[i].name);
            QCOMPARE(box->position(), expected[i].at);
            QCOMPARE(box->size(), QSizeF(60, height));
            QCOMPARE(box->text(), expected[i].text);
            QCOMPARE(box->hasBorder(), expected[i].border);
            QCOMPARE(box->background(), expected[i].background);
            QCOMPARE(box->alignment(), Qt::AlignCenter);
            QVERIFY(box->isVisible());
        }
        QVERIFY(boxes[0]->hasFocus());
        QCOMPARE(f.boxes.item(0), boxes[0]);
        QCOMPARE(f.boxes.area(0), boxes[1]);
        QVERIFY(f.labels.item(0) == nullptr);  // the main window's label slots are not used
        QCOMPARE(f.ui().Text1->text(), QStringLiteral("Hotel\r\n"));
        QCOMPARE(f.ui().Text2->text(), QStringLiteral("300 m2\r\n"));
        QCOMPARE(f.ui().Text3->text(), QStringLiteral("100\r\n"));
        QCOMPARE(f.ui().Text4->text(), QStringLiteral("200\r\n"));
        QCOMPARE(f.ui().Text14->text(), QStringLiteral("160\r\n"));
        QCOMPARE(f.ui().Text15->text(), QStringLiteral("240\r\n"));
    }

    // A box is as wide as its text needs, never narrower than its laid-out 60 units: "Ann's
    // hotel" and a long area show whole, a short text keeps the usual width.
    void boxesAreAsWideAsTheirText() {
        Fixture f;
        Mark ann{kTown, QStringLiteral("Square"), 100, 200, 160, 240};
        ann.item = QStringLiteral("Ann's hotel and spa by the harbour");
        ann.quantity = QStringLiteral("1000m2");
        f.store({ann});
        QCOMPARE(f.refresh().drawn, 1);
        const QList<PictureItem*> boxes = f.textBoxes();
        QCOMPARE(boxes.size(), 2);
        const QFontMetrics metrics = f.ui().Picture1->fontMetrics();
        // The text fits inside the box less its border and margins.
        QVERIFY2(boxes[0]->pixelRect().width() >= metrics.horizontalAdvance(ann.item) + 6,
                 qPrintable(QString::number(boxes[0]->pixelRect().width())));
        QVERIFY(boxes[0]->size().width() > display::kBoxWidth);
        QCOMPARE(boxes[1]->size().width(), display::kBoxWidth);
    }

    // No pass limit: twelve marks of the map all come back, between other maps' marks, past a
    // mark of no shape (boxes and lines, no figure) and a row that cannot be read (skipped and
    // counted). The keyboard ends in the last item box.
    void everyMarkComesBack() {
        Fixture f;
        QList<Mark> marks;
        QStringList expectedX;
        for (int i = 0; i < 12; ++i) {
            marks.append({QStringLiteral("harbour.jpg"), QStringLiteral("Square"), 1, 1, 2, 2});
            const float x = float(20 + i * 25);
            const QString shape =
                i == 4 ? QStringLiteral("Select shape") : QStringLiteral("Square");
            marks.append({kTown, shape, x, 30.0f + float(i), x + 10, 50});
            expectedX << QString::number(20 + i * 25);
        }
        marks.append({kTown, QStringLiteral("Square"), 500, 10, 510, 20});
        f.store(marks);
        openSqliteFile(mapdb::databasePath(f.data.folder()))
            ->exec(QStringLiteral("UPDATE Cord SET \"Y Coordinates\" = 'high' WHERE "
                                  "\"X Coordinates\" = 500"));
        const auto outcome = f.refresh();
        QCOMPARE(outcome.drawn, 12);
        QCOMPARE(outcome.skipped, 1);
        QVERIFY(f.form.statusBar()->currentMessage().contains(QLatin1String("1 stored mark")));
        QCOMPARE(f.column(f.ui().Text3), expectedX);
        QCOMPARE(f.column(f.ui().Text1).size(), 12);
        const QList<PictureItem*> boxes = f.textBoxes();
        QCOMPARE(boxes.size(), 24);
        QCOMPARE(boxes[8]->position(), QPointF(120, 34));  // the mark of no shape
        QCOMPARE(
            f.ui().Picture1->document().image(), drawnOn(f.workingCopy, [&](PictureDocument& box) {
                for (const Mark& m : marks) {
                    if (m.mapName == kTown && m.shape == QLatin1String("Square") && m.x != 500) {
                        box.lineBox({m.x, std::round(m.y)}, {m.x2, m.y2});
                    }
                }
            }));
        for (int i = 0; i < boxes.size(); ++i) {
            QCOMPARE(boxes[i]->hasFocus(), i == 22);
        }
        QCOMPARE(f.boxes.item(11), boxes[22]);
    }

    // The pen is the picture's as it is: neither a square's nor a circle's width is set.
    void penIsLeftAsItIs() {
        Fixture f;
        f.ui().Picture1->document().setDrawWidth(3);
        f.store({{kTown, QStringLiteral("Circle"), 100, 150, 60, 150},
                 {kTown, QStringLiteral("Square"), 200, 100, 260, 140}});
        f.refresh();
        QCOMPARE(f.ui().Picture1->document().image(),
                 drawnOn(f.workingCopy, [](PictureDocument& box) {
                     box.setDrawWidth(3);
                     box.circle({100, 150}, 40);
                     box.lineBox({200, 100}, {260, 140});
                 }));
        QCOMPARE(f.ui().Picture1->document().pen().width, 3);
    }

    void noMarkLeavesTheKeyboardWhereItWas() {
        Fixture f;
        f.store({{QStringLiteral("harbour.jpg"), QStringLiteral("Square"), 1, 1, 2, 2}});
        f.form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.form));
        f.ui().Text10->setFocus();
        QCOMPARE(f.refresh(QString()).drawn, 0);  // an empty map name matches no stored name
        QVERIFY(f.textBoxes().isEmpty());
        QCOMPARE(f.form.focusWidget(), f.ui().Text10);
    }

    // The boxes are tall enough to show their text whole: every pixel of the text, as it is
    // drawn unclipped, is inside the box. The item box with the keyboard is shown by a real
    // editor over it, of the same place and size.
    void boxesShowTheirTextWhole() {
        Fixture f;
        f.store({{kTown, QStringLiteral("Square"), 100, 100, 150, 150, QStringLiteral("Hotel"),
                  QStringLiteral("300 m2")},
                 {kTown, QStringLiteral("Square"), 250, 100, 300, 150, QStringLiteral("Bar"),
                  QStringLiteral("1000 m2")}});
        f.form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.form));
        f.refresh();
        PictureBox& picture = *f.ui().Picture1;
        const QImage shot = picture.grab().toImage();
        const QList<PictureItem*> boxes = f.textBoxes();
        QCOMPARE(boxes.size(), 4);
        for (int i : {0, 1, 3}) {  // the last item box (2) has the editor over it
            const PictureItem& box = *boxes[i];
            const QRect rect = picture.pictureToWidget(box.pixelRect());
            const QRect inside = box.hasBorder() ? rect.adjusted(1, 1, -1, -1) : rect;
            QImage alone(200, 60, QImage::Format_RGB32);
            alone.fill(box.background());
            {
                QPainter painter(&alone);
                painter.setFont(picture.font());
                painter.setPen(picture.palette().color(QPalette::Text));
                painter.drawText(alone.rect(), Qt::AlignCenter, box.text());
            }
            const int ink = pixelsOtherThan(alone, alone.rect(), box.background());
            QVERIFY(ink > 20);
            QCOMPARE(pixelsOtherThan(shot, inside, box.background()), ink);
        }
        auto* editor = picture.findChild<QLineEdit*>(QStringLiteral("pictureItemEditor"));
        QVERIFY(editor && editor->isVisible() && editor->hasFocus());
        QCOMPARE(editor->geometry(), picture.pictureToWidget(boxes[2]->pixelRect()));
        QCOMPARE(editor->text(), QStringLiteral("Bar"));
        QVERIFY(editor->height() >= editor->fontMetrics().height() + 2);
        // In the item box's own colour, with no border.
        const QImage shown = editor->grab().toImage();
        QCOMPARE(shown.pixelColor(0, 0), boxes[2]->background());
        QCOMPARE(shown.pixelColor(shown.width() - 1, shown.height() - 1), boxes[2]->background());
    }
};

QTEST_MAIN(TestRefreshedMap)
#include "tst_refreshedmap.moc"

#include "support/DbRows.h"
#include "support/Pictures.h"
#include "support/ScriptedDialogs.h"
#include "support/TempDataFolder.h"

#include "display/ShownMarkChanges.h"
#include "mapdb/SqliteMarkStore.h"
#include "mapdb/StoreWorker.h"
#include "placement/Placement.h"
#include "platform/Convert.h"
#include "platform/Database.h"
#include "platform/MultiLineBox.h"
#include "platform/PictureBox.h"
#include "shell/Form1.h"
#include "shell/MarkTextSlots.h"
#include "shell/ShownMarks.h"
#include "ui_form1.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include "platform/PictureItem.h"

#include <cstring>
#include <iostream>

using platform::MapPoint;
using platform::PictureBox;
using platform::PictureDocument;

namespace {

constexpr const char* kWritingChild = "--writing-child";

// Another copy of the program on the same data folder: stores marks without waiting a moment
// for the database.
int runWritingChild(const QString& path) {
    try {
        mapdb::SqliteMarkStore store(path, 0);
        for (int i = 0; i < 5; ++i) {
            store.append({QStringLiteral("bar"),
                          QStringLiteral("100m2"),
                          QStringLiteral("Circle"),
                          QStringLiteral("town.jpg"),
                          QStringLiteral("town.jpg"),
                          {1, 2},
                          {3, 4}});
        }
        std::cout << "stored" << std::endl;
        return 0;
    } catch (const platform::DbError& error) {
        std::cout << "error " << error.text().toStdString() << std::endl;
        return 1;
    }
}

// The main window with a map open and the pickers set, and the placement handler on it.
struct Fixture {
    ScriptedDialogs dialogs;
    TempDataFolder data;
    shell::Form1 form{dialogs};
    shell::MarkTextSlots labels;
    QPoint pointer{512, 384};
    mapdb::StoreThread store{
        std::make_unique<mapdb::SqliteMarkStore>(mapdb::databasePath(data.folder()))};
    placement::Placement placement{dialogs, store, labels, [this] { return pointer; },
                                   &display::takeMarkOff};
    QImage map = testMap(400, 320);

    explicit Fixture(const QString& shape = QStringLiteral("Square")) {
        placement.attach(form);
        ui().Picture1->document().setPicture(map);
        ui().Text9->setText(QStringLiteral("town.jpg"));
        ui().Combo1->setCurrentText(shape);
        ui().Combo7->setCurrentText(QStringLiteral("hotel"));
        ui().Combo8->setCurrentText(QStringLiteral("300m2"));
    }
    Ui::Form1& ui() { return form.ui(); }
    QString db() const { return mapdb::databasePath(data.folder()); }
    QStringList columns() {
        QStringList texts;
        for (auto* box :
             {ui().Text1, ui().Text2, ui().Text3, ui().Text4, ui().Text14, ui().Text15}) {
            texts << box->text();
        }
        return texts;
    }
    QList<platform::PictureItem*> runtimeLabels() { return ::runtimeLabels(*ui().Picture1); }
    // A drag, and then (unless told not to) a wait for its write.
    void drag(MapPoint from, MapPoint to, Qt::MouseButton button = Qt::LeftButton,
              bool wait = true) {
        placement.mouseDown(button, from);
        placement.mouseMove(button, to);
        placement.mouseUp(button, to);
        if (wait) {
            store.settle();
        }
    }
};

}  // namespace

class TestPlacement : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void oneMarkFromStartToEnd();
    void rightButtonStoresWithoutLabelsOrFigure();
    void labelSlots();
    void anchorFollowsThePointerUntilThePress();
    void squarePreviewShowsOneRectangle();
    void circlePreviewRadiusIsTheHorizontalDistance_data();
    void circlePreviewRadiusIsTheHorizontalDistance();
    void penSettingsStayForLaterDrawing();
    void cursorReadoutOnEveryMove();
    void everyReleaseHasItsPress();
    void unusableDatabaseTakesBackTheMark();
    void refusedMarkIsTakenBackWhole();
    void nothingHoldsTheDatabaseDuringADrag();
    void theWindowGoesOnWhileTheDatabaseIsLocked();
    void aFailedWriteTakesBackOnlyItsOwnMark();
    void lostReleaseStoresTheFigureShown_data();
    void lostReleaseStoresTheFigureShown();
    void escapeCancelsTheMark();
    void typedTextsAreStoredAsTheControlsHoldThem();
    void storedMarksAreShownUnderTheirKeys();
    void mapNameChangedDuringTheDragGoesToTheEndRowOnly();
};

void TestPlacement::oneMarkFromStartToEnd() {
    Fixture f;
    const int countBefore = f.form.controls().count();
    f.placement.mouseDown(Qt::LeftButton, {100, 200});

    // The snapshot holds the map as it was at the press.
    QCOMPARE(f.ui().Picture18->document().heldSnapshot().image(), f.map);
    const QList<platform::PictureItem*> labels = f.runtimeLabels();
    QCOMPARE(labels.size(), 2);
    QCOMPARE(labels[0]->text(), QStringLiteral("hotel"));
    QCOMPARE(labels[1]->text(), QStringLiteral("300m2"));
    QCOMPARE(labels[0]->position(), QPointF(105, 205));
    QCOMPARE(labels[1]->position(), QPointF(105, 225));
    QCOMPARE(labels[0]->name(), QStringLiteral("cmdButton%1").arg(countBefore));
    QCOMPARE(labels[1]->name(), QStringLiteral("cmdButton%1").arg(countBefore + 1));
    QVERIFY(labels[0]->isVisible());
    QVERIFY(labels[0]->isTransparent());
    QCOMPARE(f.columns(), (QStringList{"hotel\r\n", "300m2\r\n", "100\r\n", "200\r\n", "", ""}));
    // Nothing is written before the release.
    QVERIFY(!QFile::exists(f.db()));

    f.placement.mouseMove(Qt::LeftButton, {160, 240});
    f.placement.mouseUp(Qt::LeftButton, {160, 240});
    f.store.settle();

    QCOMPARE(dbRows(f.db(),
                    QStringLiteral("SELECT Quantity, Item, \"Map Name\", shape FROM tbl_master")),
             (QList<QVariantList>{{"300m2", "hotel", "town.jpg", "Square"}}));
    QCOMPARE(
        dbRows(f.db(), QStringLiteral(
                           "SELECT \"X Coordinates\", \"Y Coordinates\", \"Map Name\" FROM Cord")),
        (QList<QVariantList>{{100.0, 200.0, "town.jpg"}}));
    QCOMPARE(dbRows(f.db(), QStringLiteral("SELECT x2, y2, \"Map Name\" FROM third")),
             (QList<QVariantList>{{160.0, 240.0, "town.jpg"}}));
    QCOMPARE(f.columns(),
             (QStringList{"hotel\r\n", "300m2\r\n", "100\r\n", "200\r\n", "160\r\n", "240\r\n"}));
    // The last rectangle stays on the picture.
    const QImage expected = drawnOn(f.map, [](PictureDocument& box) {
        box.setDrawWidth(1);
        box.lineBox({100, 200}, {160, 240});
    });
    QCOMPARE(f.ui().Picture1->document().image(), expected);
    QVERIFY(!f.placement.markPending());
}

void TestPlacement::rightButtonStoresWithoutLabelsOrFigure() {
    Fixture f;
    f.drag({50, 60}, {90, 100}, Qt::RightButton);
    QVERIFY(f.runtimeLabels().isEmpty());
    QVERIFY(f.ui().Picture18->document().heldSnapshot().isNull());
    QCOMPARE(f.ui().Picture1->document().image(), f.map);
    QCOMPARE(tableLengths(f.db()), (QList<int>{1, 1, 1}));
    QCOMPARE(f.columns(),
             (QStringList{"hotel\r\n", "300m2\r\n", "50\r\n", "60\r\n", "90\r\n", "100\r\n"}));
}

void TestPlacement::labelSlots() {
    Fixture f;
    QCOMPARE(f.placement.labelSlot(), 0);
    f.drag({10, 20}, {30, 40});
    QCOMPARE(f.placement.labelSlot(), 11);
    QVERIFY(f.labels.item(0) != nullptr);
    f.drag({50, 60}, {70, 80});
    QVERIFY(f.labels.item(11) != nullptr);
    QVERIFY(f.labels.item(0) != f.labels.item(11));
    // Earlier labels stay on the picture.
    QCOMPARE(f.runtimeLabels().size(), 4);
}

void TestPlacement::anchorFollowsThePointerUntilThePress() {
    Fixture f(QStringLiteral("Select shape"));
    const auto anchor = [&] { return f.placement.anchor().toPointF(); };
    f.placement.mouseMove(Qt::NoButton, {30, 40});
    QCOMPARE(anchor(), QPointF(0, 0));  // no shape chosen: the anchor stays

    f.ui().Combo1->setCurrentText(QStringLiteral("Square"));
    struct Move {
        Qt::MouseButtons held;
        MapPoint to;
    };
    const Move moves[] = {
        {Qt::NoButton, {30, 40}},
        {Qt::RightButton, {35, 45}},
        {Qt::LeftButton | Qt::RightButton, {36, 46}},
        {Qt::MiddleButton, {37, 47}},
    };
    for (const Move& move : moves) {
        f.placement.mouseMove(move.held, move.to);
        QCOMPARE(anchor(), move.to.toPointF());
    }
    // Lower-case "square" is not a shape.
    f.ui().Combo1->setCurrentText(QStringLiteral("square"));
    f.placement.mouseMove(Qt::NoButton, {90, 90});
    QCOMPARE(anchor(), QPointF(37, 47));

    // The press sets the anchor even when no move came before it, and it stays there for the
    // whole drag, whatever buttons join in: the stored start is the figure's corner.
    f.ui().Combo1->setCurrentText(QStringLiteral("Square"));
    f.placement.mouseDown(Qt::LeftButton, {120, 130});
    QCOMPARE(anchor(), QPointF(120, 130));
    f.placement.mouseMove(Qt::LeftButton | Qt::RightButton, {150, 150});
    f.placement.mouseMove(Qt::LeftButton | Qt::MiddleButton, {160, 155});
    QCOMPARE(anchor(), QPointF(120, 130));
    f.placement.mouseMove(Qt::LeftButton, {170, 160});
    f.placement.mouseUp(Qt::LeftButton, {170, 160});
    f.store.settle();
    QCOMPARE(dbRows(f.db(), QStringLiteral("SELECT \"X Coordinates\", \"Y Coordinates\", x2, y2 "
                                           "FROM Cord JOIN third USING (id)")),
             (QList<QVariantList>{{120.0, 130.0, 170.0, 160.0}}));
    QCOMPARE(f.ui().Picture1->document().image(), drawnOn(f.map, [](PictureDocument& box) {
                 box.lineBox({120, 130}, {170, 160});
             }));
}

void TestPlacement::squarePreviewShowsOneRectangle() {
    Fixture f;
    f.placement.mouseMove(Qt::NoButton, {100, 100});
    f.placement.mouseDown(Qt::LeftButton, {100, 100});
    f.placement.mouseMove(Qt::LeftButton, {150, 120});
    QCOMPARE(f.ui().Picture1->document().image(), drawnOn(f.map, [](PictureDocument& box) {
                 box.lineBox({100, 100}, {150, 120});
             }));
    f.placement.mouseMove(Qt::LeftButton, {180, 90});
    QCOMPARE(f.ui().Picture1->document().image(), drawnOn(f.map, [](PictureDocument& box) {
                 box.lineBox({100, 100}, {180, 90});
             }));
    // The figure lies in the drawing over the snapshot, which is the picture layer now.
    QCOMPARE(f.ui().Picture1->document().picture(), f.map);
}

void TestPlacement::circlePreviewRadiusIsTheHorizontalDistance_data() {
    QTest::addColumn<QPointF>("pointer");
    QTest::addColumn<double>("radius");
    QTest::newRow("left of the anchor") << QPointF(160, 40) << 40.0;
    QTest::newRow("right of the anchor") << QPointF(260, 150) << 60.0;
    QTest::newRow("at the anchor") << QPointF(200, 150) << 0.0;
    QTest::newRow("a fraction") << QPointF(200.75, 150) << 0.75;
}

void TestPlacement::circlePreviewRadiusIsTheHorizontalDistance() {
    QFETCH(QPointF, pointer);
    QFETCH(double, radius);
    Fixture f(QStringLiteral("Circle"));
    f.placement.mouseDown(Qt::LeftButton, {200, 150});
    f.placement.mouseMove(Qt::LeftButton, {float(pointer.x()), float(pointer.y())});
    const QImage expected = drawnOn(f.map, [&](PictureDocument& box) {
        box.setDrawWidth(50);
        box.circle({200, 150}, radius);
    });
    QCOMPARE(f.ui().Picture1->document().image(), expected);
    if (radius == 0) {
        QCOMPARE(f.ui().Picture1->document().image(), f.map);
    }
}

void TestPlacement::penSettingsStayForLaterDrawing() {
    Fixture f(QStringLiteral("Circle"));
    PictureDocument& box = f.ui().Picture1->document();
    f.drag({100, 100}, {140, 100});
    QCOMPARE(box.pen().fillColor, platform::bgrColour(0xFF0000));
    QCOMPARE(box.pen().width, 50);
    f.ui().Combo1->setCurrentText(QStringLiteral("Square"));
    f.drag({10, 10}, {40, 40});
    QCOMPARE(box.pen().width, 1);
    QCOMPARE(box.pen().fillColor, platform::bgrColour(0xFF0000));
    QCOMPARE(box.pen().mode, platform::DrawMode::Invert);
    QCOMPARE(box.pen().fillStyle, platform::FillStyle::HorizontalLine);
}

void TestPlacement::cursorReadoutOnEveryMove() {
    Fixture f(QStringLiteral("Select shape"));
    f.pointer = QPoint(-5, 20);
    f.placement.mouseMove(Qt::NoButton, {1, 1});
    QCOMPARE(f.ui().Label1->text(), QStringLiteral("-5 = X  ,  Y = 20"));
}

void TestPlacement::everyReleaseHasItsPress() {
    Fixture f;
    f.placement.mouseUp(Qt::LeftButton, {10, 10});  // a release with no press stores nothing
    QVERIFY(!QFile::exists(f.db()));

    // A second button pressed during a drag belongs to that drag: one mark.
    f.placement.mouseDown(Qt::LeftButton, {10, 10});
    f.placement.mouseDown(Qt::RightButton, {12, 12});
    f.placement.mouseUp(Qt::RightButton, {14, 14});
    f.store.settle();
    QVERIFY(f.placement.markPending());
    f.placement.mouseUp(Qt::LeftButton, {20, 20});
    f.store.settle();
    QCOMPARE(tableLengths(f.db()), (QList<int>{1, 1, 1}));
    QCOMPARE(dbRows(f.db(), QStringLiteral("SELECT x2, y2 FROM third")),
             (QList<QVariantList>{{20.0, 20.0}}));

    // The second press of a double-click is a press of its own (the picture box reports it
    // as one): two marks.
    f.drag({30, 30}, {30, 30});
    f.drag({30, 30}, {30, 30});
    QCOMPARE(tableLengths(f.db()), (QList<int>{3, 3, 3}));
}

// A database that cannot be used: the press still shows its labels and column lines at
// once; the release says why the mark could not be stored, naming the file, and takes it all
// back, leaving the file as it was.
void TestPlacement::unusableDatabaseTakesBackTheMark() {
    Fixture f;
    QFile notADatabase(f.db());
    QVERIFY(notADatabase.open(QIODevice::WriteOnly));
    notADatabase.write("these are my notes, not a database\n");
    notADatabase.close();

    f.placement.mouseDown(Qt::LeftButton, {100, 200});
    QCOMPARE(f.runtimeLabels().size(), 2);
    QCOMPARE(f.columns(), (QStringList{"hotel\r\n", "300m2\r\n", "100\r\n", "200\r\n", "", ""}));
    QVERIFY(f.dialogs.messages.isEmpty());
    f.placement.mouseMove(Qt::LeftButton, {160, 240});
    f.placement.mouseUp(Qt::LeftButton, {160, 240});
    f.store.settle();

    QCOMPARE(f.dialogs.messages.size(), 1);
    QVERIFY2(f.dialogs.messages.first().contains(f.db()), qPrintable(f.dialogs.messages.first()));
    QVERIFY2(f.dialogs.messages.first().contains(QStringLiteral("not a database")),
             qPrintable(f.dialogs.messages.first()));
    QVERIFY(f.runtimeLabels().isEmpty());
    QCOMPARE(f.columns(), QStringList(6, QString()));
    QVERIFY(!f.placement.markPending());
    QCOMPARE(f.placement.labelSlot(), 10);
    QVERIFY(f.ui().Picture1->document().image() == f.map);
    QVERIFY(notADatabase.open(QIODevice::ReadOnly));
    QCOMPARE(notADatabase.readAll(), QByteArray("these are my notes, not a database\n"));
}

void TestPlacement::refusedMarkIsTakenBackWhole() {
    Fixture f;
    f.drag({10, 10}, {20, 20});  // one good mark first
    const QStringList columnsBefore = f.columns();
    dbRows(f.db(), QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON third BEGIN SELECT "
                                  "RAISE(ABORT, 'disk refused the row'); END"));
    f.placement.mouseDown(Qt::LeftButton, {100, 200});
    f.placement.mouseMove(Qt::LeftButton, {160, 240});
    f.placement.mouseUp(Qt::LeftButton, {160, 240});
    f.store.settle();

    QCOMPARE(f.dialogs.messages.size(), 1);
    QVERIFY(f.dialogs.messages.first().contains(QLatin1String("disk refused the row")));
    QCOMPARE(tableLengths(f.db()), (QList<int>{1, 1, 1}));
    QCOMPARE(f.columns(), columnsBefore);
    QCOMPARE(f.runtimeLabels().size(), 2);  // the first mark's labels only
    // The preview of the mark that was not stored is gone; the first mark's figure stays.
    QCOMPARE(f.ui().Picture1->document().image(), drawnOn(f.map, [](PictureDocument& box) {
                 box.lineBox({10, 10}, {20, 20});
             }));
}

// Between press and release nothing holds the database: another copy of the program stores
// marks meanwhile without waiting, and both copies' marks are kept.
void TestPlacement::nothingHoldsTheDatabaseDuringADrag() {
    Fixture f;
    f.drag({10, 10}, {20, 20});  // the file exists
    f.placement.mouseDown(Qt::LeftButton, {100, 200});
    f.placement.mouseMove(Qt::LeftButton, {150, 220});

    QProcess other;
    other.start(QCoreApplication::applicationFilePath(), {QLatin1String(kWritingChild), f.db()});
    QVERIFY(other.waitForFinished(60000));
    const QByteArray said = other.readAllStandardOutput();
    QVERIFY2(other.exitCode() == 0, said.constData());

    f.placement.mouseUp(Qt::LeftButton, {160, 240});
    f.store.settle();
    QVERIFY(f.dialogs.messages.isEmpty());
    QCOMPARE(tableLengths(f.db()), (QList<int>{7, 7, 7}));
    QCOMPARE(dbRows(f.db(), QStringLiteral("SELECT Item FROM tbl_master ORDER BY id DESC LIMIT 1")),
             (QList<QVariantList>{{"hotel"}}));
}

// Another program holds the write lock: each release still shows its mark whole at once and
// returns; the writes wait on the store's thread, the window says so after a moment, and once
// the lock goes both marks are stored, in order, each once.
void TestPlacement::theWindowGoesOnWhileTheDatabaseIsLocked() {
    Fixture f;
    f.drag({10, 10}, {20, 20});  // the file exists
    auto other = openSqliteFile(f.db());
    rowsOf(*other, QStringLiteral("BEGIN IMMEDIATE"));
    QSignalSpy busy(&f.store, &mapdb::StoreThread::busyChanged);

    QElapsedTimer released;
    released.start();
    f.drag({100, 200}, {160, 240}, Qt::LeftButton, false);
    f.drag({30, 40}, {60, 70}, Qt::LeftButton, false);
    QVERIFY(released.elapsed() < 1000);
    QCOMPARE(f.placement.marksBeingStored(), 2);
    QCOMPARE(f.columns()[4], QStringLiteral("20\r\n160\r\n60\r\n"));
    QCOMPARE(f.runtimeLabels().size(), 6);
    QCOMPARE(tableLengths(f.db()), (QList<int>{1, 1, 1}));

    QVERIFY(busy.wait(5000));
    const QString said = busy.last().at(0).toString();
    QVERIFY2(said.contains(QLatin1String("Storing the mark")) && said.contains(f.db()),
             qPrintable(said));
    rowsOf(*other, QStringLiteral("COMMIT"));
    QTRY_COMPARE(f.placement.marksBeingStored(), 0);
    QTRY_VERIFY(busy.last().at(0).toString().isEmpty());
    QCOMPARE(dbRows(f.db(), QStringLiteral("SELECT \"X Coordinates\" FROM Cord ORDER BY id")),
             (QList<QVariantList>{{10.0}, {100.0}, {30.0}}));
    QCOMPARE(dbRows(f.db(), QStringLiteral("SELECT count(*) FROM mark_changes")),
             (QList<QVariantList>{{3}}));
    QVERIFY(f.dialogs.messages.isEmpty());
}

// Of two marks waiting for their writes, the first is refused: only its figure, labels and
// column lines go (the figure drawn again in invert mode), with the one message; the second
// mark stays where it is and is stored.
void TestPlacement::aFailedWriteTakesBackOnlyItsOwnMark() {
    Fixture f;
    f.drag({10, 10}, {20, 20});
    dbRows(f.db(), QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON tbl_master WHEN "
                                  "NEW.Item = 'doomed' BEGIN SELECT RAISE(ABORT, 'refused by the "
                                  "test'); END"));
    auto other = openSqliteFile(f.db());
    rowsOf(*other, QStringLiteral("BEGIN IMMEDIATE"));
    f.ui().Combo7->setCurrentText(QStringLiteral("doomed"));
    f.drag({100, 200}, {160, 240}, Qt::LeftButton, false);
    f.ui().Combo7->setCurrentText(QStringLiteral("bar"));
    f.drag({130, 210}, {190, 250}, Qt::LeftButton, false);  // over the doomed one
    QCOMPARE(f.runtimeLabels().size(), 6);
    rowsOf(*other, QStringLiteral("COMMIT"));
    QTRY_COMPARE(f.placement.marksBeingStored(), 0);

    QCOMPARE(f.dialogs.messages.size(), 1);
    QVERIFY2(f.dialogs.messages.first().contains(QLatin1String("refused by the test")),
             qPrintable(f.dialogs.messages.first()));
    QCOMPARE(f.columns(), (QStringList{"hotel\r\nbar\r\n", "300m2\r\n300m2\r\n", "10\r\n130\r\n",
                                       "10\r\n210\r\n", "20\r\n190\r\n", "20\r\n250\r\n"}));
    // The labels are hidden (a later mark's labels are named after the controls' count).
    QStringList labels;
    for (const platform::PictureItem* label : f.runtimeLabels()) {
        if (label->isVisible()) {
            labels << label->text();
        }
    }
    QCOMPARE(labels, (QStringList{"hotel", "300m2", "bar", "300m2"}));
    QCOMPARE(f.ui().Picture1->document().image(), drawnOn(f.map, [](PictureDocument& box) {
                 box.lineBox({10, 10}, {20, 20});
                 box.lineBox({130, 210}, {190, 250});
             }));
    QCOMPARE(dbRows(f.db(), QStringLiteral("SELECT Item FROM tbl_master ORDER BY id")),
             (QList<QVariantList>{{"hotel"}, {"bar"}}));
    QCOMPARE(f.placement.labelSlot(), placement::kSlotAfterStoring);
}

void TestPlacement::lostReleaseStoresTheFigureShown_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("told by the picture") << QStringLiteral("told");
    QTest::newRow("a move without the button") << QStringLiteral("move");
    QTest::newRow("the next press of the button") << QStringLiteral("press");
}

// A drag whose release never comes is finished at the last point its preview showed: the
// stored mark is the figure on the screen. A release that comes late changes nothing.
void TestPlacement::lostReleaseStoresTheFigureShown() {
    QFETCH(QString, how);
    Fixture f;
    f.placement.mouseDown(Qt::LeftButton, {100, 200});
    f.placement.mouseMove(Qt::LeftButton, {150, 230});
    f.placement.mouseMove(Qt::LeftButton, {170, 250});
    f.placement.mouseMove(Qt::LeftButton | Qt::RightButton, {190, 260});  // no preview there
    if (how == QLatin1String("told")) {
        f.placement.releaseLost();
    } else if (how == QLatin1String("move")) {
        f.placement.mouseMove(Qt::NoButton, {300, 300});
    } else {
        f.placement.mouseDown(Qt::LeftButton, {300, 300});
    }
    f.store.settle();
    const auto shown = drawnOn(f.map, [](PictureDocument& box) {
        box.lineBox({100, 200}, {170, 250});
    });
    QCOMPARE(dbRows(f.db(), QStringLiteral("SELECT \"X Coordinates\", \"Y Coordinates\", x2, y2 "
                                           "FROM Cord JOIN third USING (id)")),
             (QList<QVariantList>{{100.0, 200.0, 170.0, 250.0}}));
    QCOMPARE(f.columns().mid(4), (QStringList{"170\r\n", "250\r\n"}));
    if (how == QLatin1String("press")) {
        QVERIFY(f.placement.markPending());  // the new press began a mark of its own
        f.placement.mouseUp(Qt::LeftButton, {300, 300});
        f.store.settle();
        QCOMPARE(tableLengths(f.db()), (QList<int>{2, 2, 2}));
        return;
    }
    QVERIFY(!f.placement.markPending());
    QCOMPARE(f.ui().Picture1->document().image(), shown);
    f.placement.mouseUp(Qt::LeftButton, {400, 400});
    f.store.settle();
    QCOMPARE(tableLengths(f.db()), (QList<int>{1, 1, 1}));
    QVERIFY(f.dialogs.messages.isEmpty());
}

// Escape during a drag takes the mark back: figure, labels and column lines go, and nothing is
// stored, not even by the release that follows.
void TestPlacement::escapeCancelsTheMark() {
    Fixture f;
    f.drag({10, 10}, {20, 20});
    const QStringList columnsBefore = f.columns();
    const QImage before = f.ui().Picture1->document().image();
    f.placement.mouseDown(Qt::LeftButton, {100, 200});
    f.placement.mouseMove(Qt::LeftButton, {150, 230});
    QTest::keyClick(f.ui().Combo7, Qt::Key_Escape);
    QVERIFY(!f.placement.markPending());
    QCOMPARE(f.columns(), columnsBefore);
    QCOMPARE(f.runtimeLabels().size(), 2);
    QCOMPARE(f.ui().Picture1->document().image(), before);
    f.placement.mouseUp(Qt::LeftButton, {150, 230});
    f.store.settle();
    QCOMPARE(tableLengths(f.db()), (QList<int>{1, 1, 1}));
    // Escape with no drag is left to the window.
    QVERIFY(!f.placement.cancelMark());
}

void TestPlacement::typedTextsAreStoredAsTheControlsHoldThem() {
    Fixture f(QStringLiteral("Select shape"));
    f.ui().Combo7->setCurrentText(QStringLiteral("Select"));
    f.ui().Combo8->setCurrentText(QStringLiteral(" kiosk; 'x' "));
    f.ui().Text9->clear();
    f.drag({1.5, 2.25}, {117.13567f, -3});
    QCOMPARE(dbRows(f.db(),
                    QStringLiteral("SELECT Quantity, Item, \"Map Name\", shape FROM tbl_master")),
             (QList<QVariantList>{{" kiosk; 'x' ", "Select", "", "Select shape"}}));
    QCOMPARE(f.columns(), (QStringList{"Select\r\n", " kiosk; 'x' \r\n", "1.5\r\n", "2.25\r\n",
                                       "117.1357\r\n", "-3\r\n"}));
    QCOMPARE(f.ui().Picture1->document().image(), f.map);  // no shape: no figure
}

void TestPlacement::storedMarksAreShownUnderTheirKeys() {
    Fixture f(QStringLiteral("Circle"));
    f.drag({100, 200}, {130, 210});
    f.placement.mouseDown(Qt::LeftButton, {50, 60});  // a click: no figure
    f.placement.mouseUp(Qt::LeftButton, {50, 60});
    f.drag({10, 20}, {30, 40}, Qt::MiddleButton);  // no labels and no figure
    f.placement.mouseDown(Qt::LeftButton, {70, 80});
    f.placement.cancelMark();  // not stored: not shown as a stored mark

    const std::vector<shell::ShownMark>& shown = f.form.shownMarks().marks();
    QCOMPARE(shown.size(), std::size_t(3));
    const QList<QVariantList> keys =
        dbRows(f.db(), QStringLiteral("SELECT id FROM tbl_master ORDER BY id"));
    const QList<platform::PictureItem*> labels = f.runtimeLabels();
    QCOMPARE(labels.size(), 4);
    for (std::size_t i = 0; i < shown.size(); ++i) {
        QCOMPARE(shown[i].key, keys[int(i)][0].toLongLong());
    }
    QVERIFY(shown[0].figure);
    QCOMPARE(shown[0].figure->shape, mapdb::Shape::Circle);
    QCOMPARE(shown[0].figure->start, QPointF(100, 200));
    QCOMPARE(shown[0].figure->radius, 30.0);
    QCOMPARE(shown[0].pen.width, 50);
    QCOMPARE(shown[0].item.data(), labels[0]);
    QCOMPARE(shown[0].area.data(), labels[1]);
    QVERIFY(!shown[1].figure);
    QCOMPARE(shown[1].item.data(), labels[2]);
    QVERIFY(!shown[2].figure);
    QVERIFY(!shown[2].item);

    // A later drag's preview makes the earlier figures part of the picture layer.
    QVERIFY(f.form.shownMarks().inDrawing(shown[0]));
    f.drag({200, 200}, {220, 210});
    QVERIFY(!f.form.shownMarks().inDrawing(shown[0]));
    QVERIFY(f.form.shownMarks().inDrawing(shown[3]));
}

// The press rows take the map name as it was at the press, the end row (third) as it is at the
// release.
void TestPlacement::mapNameChangedDuringTheDragGoesToTheEndRowOnly() {
    Fixture f;
    f.placement.mouseDown(Qt::LeftButton, {100, 200});
    f.placement.mouseMove(Qt::LeftButton, {130, 220});
    f.ui().Text9->setText(QStringLiteral("city.png"));
    f.placement.mouseMove(Qt::LeftButton, {160, 240});
    f.placement.mouseUp(Qt::LeftButton, {160, 240});
    f.store.settle();
    QCOMPARE(dbRows(f.db(), QStringLiteral("SELECT \"Map Name\" FROM tbl_master UNION ALL "
                                           "SELECT \"Map Name\" FROM Cord UNION ALL "
                                           "SELECT \"Map Name\" FROM third")),
             (QList<QVariantList>{{"town.jpg"}, {"town.jpg"}, {"city.png"}}));
}

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], kWritingChild) == 0) {
        QCoreApplication app(argc, argv);
        return runWritingChild(QString::fromLocal8Bit(argv[2]));
    }
    QApplication app(argc, argv);
    TestPlacement test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_placement.moc"

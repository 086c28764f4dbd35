/*
 * Runs the whole program against a temporary data folder and drives the Marks window through keys,
 * its chooser and its model, then checks the outcome in the database tables, the window's own
 * model and the main window's picture, labels and text columns. A fresh fixture in each test
 * stores five marks over two maps and reopens one map, so the counts expected throughout start
 * from three rows shown and five stored. Changes reach the database asynchronously: tests either
 * call sumNow before reading the results or poll with the QTRY macros. Two tests hold a lock from
 * a second connection to delay a deletion or make it fail.
 */
#include "support/DbRows.h"
#include "support/Pictures.h"
#include "support/ScriptedDialogs.h"
#include "support/TempDataFolder.h"

#include "app/Program.h"
#include "display/ShownMarkChanges.h"
#include "editor/MarksWindow.h"
#include "mapdb/SqliteMarkStore.h"
#include "platform/Database.h"
#include "platform/MultiLineBox.h"
#include "platform/PictureBox.h"
#include "platform/PictureDocument.h"
#include "platform/PictureItem.h"
#include "shell/Form1.h"
#include "ui_form1.h"
#include "ui_markswindow.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScrollBar>
#include <QStatusBar>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <algorithm>

using platform::PictureItem;

namespace {

const QString kTown = QStringLiteral("town.png");
const QString kOther = QStringLiteral("other.png");

// Each mark is a 30 by 30 square, 60 units right of the one before, so no two overlap and every
// expected text follows from k. Mark 2 with at = 0 runs from (140, 60) to (170, 90) and has the
// area "200m2"; at shifts both coordinates alike.
mapdb::NewMark markNumber(int k, const QString& map = kTown, float at = 0) {
    const float x = at + float(20 + 60 * k);
    const float y = at + 60;
    return {QStringLiteral("item %1").arg(k),
            QStringLiteral("%1m2").arg(k * 100),
            QStringLiteral("Square"),
            map,
            map,
            {x, y},
            {x + 30, y + 30}};
}

// The program with town.png reopened, and the Marks window opened from Edit > Find Marks...
struct Fixture {
    // The dialogs and the folder are handed to the program's constructor, so they must be declared
    // before it; being destroyed in reverse order, they also outlive it.
    ScriptedDialogs dialogs;
    TempDataFolder data;
    app::Program program;
    QImage map;
    QString mapPath;
    // Keys of the three town.png marks in the order stored, so keys[1] belongs to "item 1". The
    // marks of other.png are not recorded here.
    std::vector<qint64> keys;

    // busyTimeoutMs: how long the database file waits for another program's lock.
    explicit Fixture(QSize size = QSize(300, 200), float at = 0,
                     int busyTimeoutMs = mapdb::SqliteMarkStore::kBusyTimeoutMs)
        : program(dialogs, data.folder(),
                  std::make_unique<mapdb::SqliteMarkStore>(mapdb::databasePath(data.folder()),
                                                           busyTimeoutMs),
                  app::Program::Sources{}),
          map(testMap(size.width(), size.height())) {
        program.start(QString());
        QDir(data.path()).mkdir(QStringLiteral("maps"));
        mapPath = data.filePath(QStringLiteral("maps/town.png"));
        // The picture has to be on disk before the reopen command below is given its path.
        map.save(mapPath);
        for (int k = 0; k < 3; ++k) {
            keys.push_back(program.store().append(markNumber(k, kTown, at)).key);
        }
        // Two marks of a second map: they make five rows in each table, and show whether a view or
        // a count is kept to one map.
        program.store().append(markNumber(0, kOther));
        program.store().append(markNumber(1, kOther));
        // The answer is queued before the command is triggered, because the command asks for the
        // file while it runs.
        dialogs.openAnswers.push_back(mapPath);
        ui().Loads->trigger();
        QTRY_VERIFY(!program.drawingMarks());  // the marks come in slices
    }
    // Looked up afresh on each call: Clear Form replaces the main window, and a reference kept
    // from before would point into the old one.
    Ui::Form1& ui() { return program.mainWindow().ui(); }
    editor::MarksWindow& findMarks() {
        ui().FindMarks->trigger();
        editor::MarksWindow& window = program.marksWindow();
        // Brings the sums up to date, so that a test may read the status text straight after
        // opening the window.
        window.sumNow();
        return window;
    }
    // The texts of the labels now visible on the picture, an item and an area for each mark;
    // hidden labels are passed over, so a deleted mark must not appear here.
    QStringList visibleLabels() {
        QStringList texts;
        for (const PictureItem* item : runtimeLabels(*ui().Picture1)) {
            if (item->isVisible()) {
                texts << item->text();
            }
        }
        return texts;
    }
    // Once the row has come (the marks stored by the fixture read the table again a moment
    // later), through the selection model: selectRow would extend the selection when a
    // modifier key was left pressed by a key sequence before.
    void select(editor::MarksWindow& window, int row) {
        QTRY_VERIFY(window.model().markAt(row));
        window.ui().table->selectionModel()->setCurrentIndex(
            window.model().index(row, 0),
            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    void press(editor::MarksWindow& window, QKeySequence sequence) {
        // Qt matches window shortcuts against the active window, so the Marks window is made
        // active before the keys are sent to its table.
        QApplication::setActiveWindow(&window);
        QTest::keySequence(window.ui().table, sequence);
    }
};

}  // namespace

// The Marks window in the whole program: opened from the main window, its changes shown on the
// main window at once, undone, and jumping to a mark.
class TestMarksWindow : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void findMarksOpensOnTheMapShown() {
        Fixture f;
        QCOMPARE(f.ui().FindMarks->text(), QStringLiteral("Find Marks..."));
        QCOMPARE(f.ui().FindMarks->shortcut(), QKeySequence(QStringLiteral("Ctrl+F")));
        editor::MarksWindow& window = f.findMarks();
        QVERIFY(window.isVisible());
        QVERIFY(window.isWindow());
        QCOMPARE(window.windowTitle(), QStringLiteral("Marks"));
        QCOMPARE(window.chosenMap(), std::optional(kTown));
        QCOMPARE(window.model().rowCount(), 3);
        QComboBox& chooser = *window.ui().mapChooser;
        // One entry for all maps, then one for each map with its number of marks; other.png comes
        // before town.png although its marks were stored later.
        QCOMPARE(chooser.count(), 3);
        QCOMPARE(chooser.itemText(0), QStringLiteral("All maps"));
        QCOMPARE(chooser.itemText(1), QStringLiteral("other.png (2)"));
        QCOMPARE(chooser.itemText(2), QStringLiteral("town.png (3)"));
        QCOMPARE(window.statusText(),
                 QStringLiteral("3 of 3 marks\nitem 0: 1 mark, 0 m2; item 1: 1 mark, 100 m2; "
                                "item 2: 1 mark, 200 m2"));

        // Typed into the filter, shown at once.
        QTest::keyClicks(window.ui().filterBox, QStringLiteral("M 2"));
        // The filter ignores case: "M 2" is found in "item 2" but in neither "item 0" nor "item
        // 1".
        QTRY_COMPARE(window.model().rowCount(), 1);
        window.sumNow();
        QVERIFY(window.statusText().startsWith(QStringLiteral("1 of 3 marks\n")));
        // Entry 0 is all maps. The filter stays in force, and other.png holds only items 0 and 1,
        // so there is still one row; clearing the filter then gives 3 + 2 = 5.
        chooser.setCurrentIndex(0);
        QTRY_COMPARE(window.model().rowCount(), 1);
        window.ui().filterBox->clear();
        QTRY_COMPARE(window.model().rowCount(), 5);

        // It is the program's window: Clear Form leaves it, Escape closes it.
        QPointer<editor::MarksWindow> same = &window;
        f.ui().Delet->trigger();
        // Carries out pending deleteLater calls now. Had Clear Form scheduled the Marks window for
        // deletion, the QPointer would be null in the next check.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(same && same->isVisible());
        f.press(window, QKeySequence(Qt::Key_Escape));
        QVERIFY(!window.isVisible());
    }

    void deletedMarksLeaveTheMainWindowAndComeBackOnUndo() {
        Fixture f;
        const QImage shown = f.ui().Picture1->document().image();
        editor::MarksWindow& window = f.findMarks();
        f.select(window, 1);
        f.press(window, QKeySequence(Qt::Key_Delete));
        window.sumNow();

        // One mark has a row in each of the three tables, so deleting it takes every length from 5
        // to 4.
        QCOMPARE(tableLengths(mapdb::databasePath(f.data.folder())), (QList<int>{4, 4, 4}));
        QCOMPARE(window.model().rowCount(), 2);
        QCOMPARE(f.visibleLabels(), QStringList({"item 0", "0m2", "item 2", "200m2"}));
        QCOMPARE(f.ui().Text1->text(), QStringLiteral("item 0\r\nitem 2\r\n"));
        QCOMPARE(f.ui().Text3->text(), QStringLiteral("20\r\n140\r\n"));
        // The expected picture is built from the clean map and the squares of marks 0 and 2, so a
        // trace left by the deleted square would fail the comparison.
        const QImage without = drawnOn(f.map, [&](platform::PictureDocument& box) {
            for (const int k : {0, 2}) {
                const mapdb::NewMark m = markNumber(k);
                box.lineBox(m.start.toPointF(), m.end.toPointF());
            }
        });
        QCOMPARE(f.ui().Picture1->document().image(), without);

        f.press(window, QKeySequence(Qt::CTRL | Qt::Key_Z));
        window.sumNow();
        QCOMPARE(tableLengths(mapdb::databasePath(f.data.folder())), (QList<int>{5, 5, 5}));
        QCOMPARE(window.model().rowCount(), 3);
        // Undo brings the mark back under its old key and in its old row, not as a new mark at the
        // end.
        QCOMPARE(window.model().markAt(1)->key, f.keys[1]);
        QCOMPARE(f.ui().Picture1->document().image(), shown);
        // Shown again, its lines at the end of the columns.
        QCOMPARE(f.ui().Text1->text(), QStringLiteral("item 0\r\nitem 2\r\nitem 1\r\n"));

        f.press(window, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
        window.sumNow();
        QCOMPARE(window.model().rowCount(), 2);
        QCOMPARE(f.ui().Picture1->document().image(), without);
        // Refresh Map shows the same.
        QCOMPARE(f.program.store().marksOfMap(kTown).size(), std::size_t(2));
    }

    // With the file locked by another program, the window goes on answering while a deletion
    // waits, says what it waits for, and the deletion is done once the lock is let go of.
    void aDeletionWaitsForALockWithoutFreezingTheWindow() {
        Fixture f;
        editor::MarksWindow& window = f.findMarks();
        const QString path = mapdb::databasePath(f.data.folder());
        std::unique_ptr<platform::Connection> lock = openSqliteFile(path);
        // BEGIN IMMEDIATE takes SQLite's write lock at once. Other connections can still read,
        // which is why the table lengths can be checked while the deletion waits.
        rowsOf(*lock, QStringLiteral("BEGIN IMMEDIATE"));
        f.select(window, 1);
        f.press(window, QKeySequence(Qt::Key_Delete));

        QElapsedTimer clock;
        clock.start();
        qint64 last = 0;
        // The longest time between two ticks, the first being measured from the start of the
        // clock. A blocked event loop delivers no ticks, so a freeze shows up as a long gap.
        qint64 longestGap = 0;
        QTimer ticker;
        ticker.setInterval(20);
        connect(&ticker, &QTimer::timeout, this, [&] {
            longestGap = std::max(longestGap, clock.elapsed() - last);
            last = clock.elapsed();
        });
        ticker.start();
        // Runs the event loop, which the ticker needs. The wait must stay shorter than the store's
        // default busy timeout, or the deletion would fail instead of still waiting.
        QTest::qWait(800);
        ticker.stop();
        // Both conditions are needed: a freeze of 300 ms in the middle gives a gap over 200, while
        // one lasting to the end gives no later tick to measure it and is caught by the time of
        // the last tick.
        QVERIFY2(
            last > 700 && longestGap < 200,
            qPrintable(
                QStringLiteral("last tick at %1 ms, longest gap %2 ms").arg(last).arg(longestGap)));
        // The deletion is still counted as waiting, and the row and the main window's text stay
        // until the database has carried it out.
        QCOMPARE(window.model().waiting(), 1);
        QCOMPARE(tableLengths(path), (QList<int>{5, 5, 5}));
        QCOMPARE(window.model().rowCount(), 3);
        QCOMPARE(f.ui().Text1->text(), QStringLiteral("item 0\r\nitem 1\r\nitem 2\r\n"));
        QVERIFY2(f.program.mainWindow().statusBar()->currentMessage().startsWith(
                     QStringLiteral("Delete mark %1 in the database").arg(f.keys[1])),
                 qPrintable(f.program.mainWindow().statusBar()->currentMessage()));

        // Frees the lock without changing anything, so the drop from 5 to 4 rows can come only
        // from the waiting deletion.
        rowsOf(*lock, QStringLiteral("ROLLBACK"));
        QTRY_COMPARE(tableLengths(path), (QList<int>{4, 4, 4}));
        QTRY_COMPARE(f.ui().Text1->text(), QStringLiteral("item 0\r\nitem 2\r\n"));
        QTRY_COMPARE(window.model().rowCount(), 2);
        QVERIFY(window.undoStack().canUndo());
        QVERIFY(f.dialogs.messages.isEmpty());
    }

    // A deletion the database refuses (the file stays locked) is told in a message in the shape
    // of every failure, naming the deletion; nothing of it is done, and nothing is to be undone.
    void aRefusedDeletionIsToldAndLeavesEverything() {
        // A busy timeout of 200 ms lets the deletion give up well within the five seconds that
        // QTRY_COMPARE waits by default.
        Fixture f(QSize(300, 200), 0, 200);
        editor::MarksWindow& window = f.findMarks();
        const QString path = mapdb::databasePath(f.data.folder());
        const QImage shown = f.ui().Picture1->document().image();
        std::unique_ptr<platform::Connection> lock = openSqliteFile(path);
        rowsOf(*lock, QStringLiteral("BEGIN IMMEDIATE"));
        f.select(window, 1);
        f.press(window, QKeySequence(Qt::Key_Delete));
        QTRY_COMPARE(f.dialogs.messages.size(), 1);
        // The lock is let go of only after the message has come; released sooner, it could let the
        // deletion succeed.
        rowsOf(*lock, QStringLiteral("ROLLBACK"));
        const QStringList lines = f.dialogs.messages.at(0).split(QLatin1Char('\n'));
        // The message has three lines: the step that failed, the database's reason and what the
        // user can do.
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines[0], QStringLiteral("Delete mark %1 failed.").arg(f.keys[1]));
        QVERIFY2(lines[1].contains(QStringLiteral("locked")), qPrintable(lines[1]));
        QCOMPARE(lines[2], platform::remedy(platform::Remedy::WaitForOther));
        window.sumNow();
        QCOMPARE(tableLengths(path), (QList<int>{5, 5, 5}));
        QCOMPARE(window.model().rowCount(), 3);
        QVERIFY(!window.undoStack().canUndo());
        QCOMPARE(f.ui().Text1->text(), QStringLiteral("item 0\r\nitem 1\r\nitem 2\r\n"));
        QCOMPARE(f.ui().Picture1->document().image(), shown);
    }

    void editsRelabelTheMainWindow() {
        Fixture f;
        editor::MarksWindow& window = f.findMarks();
        editor::MarksModel& model = window.model();
        QTRY_VERIFY(model.markAt(2));
        // "big" holds no number, so it is stored and shown as typed, but the sum counts the mark
        // as one without a number.
        QVERIFY(model.setData(model.index(2, int(mapdb::MarkColumn::Area)), QStringLiteral("big")));
        window.sumNow();
        QCOMPARE(f.visibleLabels(),
                 QStringList({"item 0", "0m2", "item 1", "100m2", "item 2", "big"}));
        QCOMPARE(f.ui().Text2->text(), QStringLiteral("0m2\r\n100m2\r\nbig\r\n"));
        window.sumNow();
        QVERIFY(window.statusText().contains(QStringLiteral("item 2: 1 mark, 1 without a number")));
        f.press(window, QKeySequence(Qt::CTRL | Qt::Key_Z));
        window.sumNow();
        QCOMPARE(f.ui().Text2->text(), QStringLiteral("0m2\r\n100m2\r\n200m2\r\n"));
    }

    void enterJumpsToTheMarkOnAScrolledMap() {
        // The map is larger than its view, and the marks are moved 1200 units in from the top
        // left, so the view can centre on one without the scroll bars stopping at an end.
        Fixture f(QSize(2400, 1800), 1200);
        f.program.mainWindow().show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.program.mainWindow()));
        QVERIFY(f.ui().HScroll1->maximum() > 0);
        const QImage shown = f.ui().Picture1->document().image();
        editor::MarksWindow& window = f.findMarks();
        QTRY_VERIFY(window.model().markAt(2));
        window.ui().table->setCurrentIndex(window.model().index(2, 0));
        f.press(window, QKeySequence(Qt::Key_Return));

        // The square's middle stands in the middle of the map's view.
        const mapdb::NewMark m = markNumber(2, kTown, 1200);
        // For mark 2, from (1340, 1260) to (1370, 1290), the middle is (1355, 1275).
        const QPointF middle = (m.start.toPointF() + m.end.toPointF()) / 2;
        const QPoint at =
            f.ui().Picture1->mapTo(f.ui().mapArea, f.ui().Picture1->unitsToWidget(middle));
        const QPoint centre = f.ui().mapArea->rect().center();
        // Two pixels of tolerance, since positions and scroll bars are in whole pixels.
        QVERIFY2((at - centre).manhattanLength() <= 2,
                 qPrintable(QStringLiteral("%1,%2 centre %3,%4 bars %5/%6 %7/%8")
                                .arg(at.x())
                                .arg(at.y())
                                .arg(centre.x())
                                .arg(centre.y())
                                .arg(f.ui().HScroll1->value())
                                .arg(f.ui().HScroll1->maximum())
                                .arg(f.ui().VScroll1->value())
                                .arg(f.ui().VScroll1->maximum())));
        // Its figure flashes, and the map ends as it was.
        QVERIFY(f.ui().Picture1->document().image() != shown);
        // The time allowed follows the flash's own constants, with half a second to spare; the
        // picture must end equal to the one taken before the jump.
        QTRY_COMPARE_WITH_TIMEOUT(f.ui().Picture1->document().image(), shown,
                                  display::kFlashDraws * display::kFlashStepMs + 500);

        // A mark of another map is not jumped to: the status line says where it is.
        window.ui().mapChooser->setCurrentIndex(1);
        QTRY_VERIFY(window.model().markAt(0));
        window.ui().table->setCurrentIndex(window.model().index(0, 0));
        // Taken before the key press, to show that the refused jump leaves the map's scroll
        // position alone.
        const int scrolled = f.ui().HScroll1->value();
        f.press(window, QKeySequence(Qt::Key_Return));
        QVERIFY(window.statusText().contains(QStringLiteral("on the map other.png")));
        QCOMPARE(f.ui().HScroll1->value(), scrolled);
    }
};

// Supplies a main function that creates the QApplication and runs the private slots as tests. The
// moc file is included after it because the Q_OBJECT class is defined in this source file and not
// in a header.
QTEST_MAIN(TestMarksWindow)
#include "tst_markswindow.moc"

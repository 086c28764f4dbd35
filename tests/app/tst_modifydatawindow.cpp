#include "support/DbRows.h"
#include "support/FileState.h"
#include "support/Pictures.h"
#include "support/ScriptedDialogs.h"
#include "support/TempDataFolder.h"

#include "app/Program.h"
#include "canvas/StandBy.h"
#include "canvas/WorkingCopy.h"
#include "editor/Form5.h"
#include "mapdb/SqliteMarkStore.h"
#include "platform/HandOff.h"
#include "platform/MultiLineBox.h"
#include "platform/PictureBox.h"
#include "platform/PictureFile.h"
#include "platform/PictureItem.h"
#include "shell/Form1.h"
#include "ui_form1.h"
#include "ui_form5.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QThreadPool>
#include <QTimer>

#include <cmath>
#include <future>

using platform::PictureBox;
using platform::PictureDocument;
using platform::PictureItem;

namespace {

const QString kTown = QStringLiteral("town.png");

// Mark k of the map: a square of its own, with an item and area of its own.
mapdb::NewMark markNumber(int k, const QString& map = kTown) {
    const float x = float(20 + 60 * k);
    return {QStringLiteral("item %1").arg(k),
            QStringLiteral("%1m2").arg(k * 100),
            QStringLiteral("Square"),
            map,
            map,
            {x, 60},
            {x + 30, 90}};
}

// Holds the writes of the working copy given a pool, until released or gone: they wait behind a
// task on the pool's one thread, as behind a slow disk.
class HeldWrites {
  public:
    HeldWrites(canvas::WorkingCopy& copy, QThreadPool& pool) {
        pool.setMaxThreadCount(1);
        platform::startInPool([released = release_.get_future().share()] { released.wait(); },
                              &pool);
        copy.writeOn(&pool);
    }
    ~HeldWrites() { release(); }
    HeldWrites(const HeldWrites&) = delete;
    HeldWrites& operator=(const HeldWrites&) = delete;

    void release() {
        if (held_) {
            held_ = false;
            release_.set_value();
        }
    }

  private:
    std::promise<void> release_;
    bool held_ = true;
};

struct Fixture {
    ScriptedDialogs dialogs;
    TempDataFolder data;
    // The program without live updates: the marks a test stores through the program's own
    // connection would otherwise come back from the change log as another program's, joining the
    // marks stepped through a second time, or not, as the worker's first look at the log happens to
    // fall before or after them.
    app::Program program{dialogs, data.folder(), {.live = false}};
    QImage map = testMap(300, 200);
    QString mapPath;

    Fixture() {
        program.start(QString());
        QDir(data.path()).mkdir(QStringLiteral("maps"));
        mapPath = data.filePath(QStringLiteral("maps/town.png"));
        map.save(mapPath);
    }
    Ui::Form1& ui() { return program.mainWindow().ui(); }
    Ui::Form5& ui5() { return program.modifyDataWindow()->ui(); }
    QString db() const { return mapdb::databasePath(data.folder()); }
    QString workingCopy() const { return data.filePath(QStringLiteral("temp.png")); }

    void storeMarks(int from, int to, const QString& mapName = kTown) {
        for (int k = from; k <= to; ++k) {
            program.store().append(markNumber(k, mapName));
        }
    }
    void openMap() {
        dialogs.openAnswers.push_back(mapPath);
        ui().Open->trigger();
    }
    void reopenMap() {
        dialogs.openAnswers.push_back(mapPath);
        ui().Loads->trigger();
        QTRY_VERIFY(!program.drawingMarks());  // the marks come in slices
    }
    // Clicks a button, and waits for the Modify Data window's steps to be answered.
    void click(QPushButton* button) {
        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(program.modifyData().waiting() == 0, 10000);
    }
    // Refresh Map, and the wait for the working copy that it may begin with.
    void refreshMap() {
        click(ui5().Command4);
        QTRY_VERIFY(!program.refreshWaiting() && !program.drawingMarks());
    }
    editor::Form5& changeDataOnMap() {
        click(ui().Command3);
        return *program.modifyDataWindow();
    }
    void drag(QPoint from, QPoint to) {
        QTest::mousePress(ui().Picture1, Qt::LeftButton, {}, from);
        QTest::mouseMove(ui().Picture1, to);
        QTest::mouseRelease(ui().Picture1, Qt::LeftButton, {}, to);
        program.storeThread().settle();
    }
    QString item() { return ui5().Text1->text(); }
    QStringList itemBoxTexts() {
        QStringList texts;
        for (PictureItem* item : ui().Picture1->document().items().all()) {
            if (item->kind() == PictureItem::Kind::TextBox && !item->hasBorder()) {
                texts << item->text();
            }
        }
        return texts;
    }
    QImage withSquares(const QList<int>& marks) {
        return drawnOn(map, [&](PictureDocument& box) {
            for (int k : marks) {
                const mapdb::NewMark m = markNumber(k);
                box.lineBox(m.start.toPointF(), m.end.toPointF());
            }
        });
    }
};

}  // namespace

// The Modify Data window in the whole program: "Change Data on Map", its buttons, Refresh Map
// through a rebuilt main window, Clear Form and Undo, and the end of the program.
class TestModifyDataWindow : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    // "Change Data on Map" shows the window beside the main window, on the first mark, and
    // writes the picture layer (without the drawing) as the working copy.
    void changeDataOnMapShowsTheWindowAndKeepsTheWorkingCopy() {
        Fixture f;
        f.storeMarks(1, 2);
        f.openMap();
        f.ui().Combo1->setCurrentText(QStringLiteral("Square"));
        f.drag(QPoint(40, 50), QPoint(80, 90));
        QVERIFY(f.ui().Picture1->document().image() != f.ui().Picture1->document().picture());
        QVERIFY(f.program.pictureFiles().workingCopy().waitForWrites());
        QVERIFY(QFile::remove(f.workingCopy()));

        editor::Form5& form = f.changeDataOnMap();
        QVERIFY(form.isVisible());
        QVERIFY(form.isWindow());
        QVERIFY(!form.parentWidget());
        QVERIFY(!QApplication::activeModalWidget());
        QCOMPARE(f.item(), QStringLiteral("item 1"));
        QVERIFY(f.program.pictureFiles().workingCopy().waitForWrites());
        QCOMPARE(platform::loadPicture(f.workingCopy()).image,
                 f.ui().Picture1->document().picture());

        // The main window goes on working beside it, and the buttons reach their handlers.
        f.click(f.ui5().Command1);
        QCOMPARE(f.item(), QStringLiteral("item 2"));
        f.drag(QPoint(120, 50), QPoint(160, 90));
        QCOMPARE(tableLengths(f.db()), (QList<int>{4, 4, 4}));
        f.click(f.ui5().Command2);
        QCOMPARE(f.item(), QStringLiteral("item 1"));
        // Pressed again: the marks placed meanwhile join, the window stays on its mark.
        QCOMPARE(&f.changeDataOnMap(), &form);
        QCOMPARE(f.item(), QStringLiteral("item 1"));
        for (int i = 0; i < 3; ++i) {
            f.click(f.ui5().Command1);
        }
        QCOMPARE(f.item(), QStringLiteral("Select"));  // the last mark, placed meanwhile
        QVERIFY(f.dialogs.messages.isEmpty());
    }

    // Without a picture there is no working copy to write; nothing is said.
    void changeDataOnMapWithoutAPicture() {
        Fixture f;
        f.changeDataOnMap();
        QVERIFY(f.program.pictureFiles().workingCopy().waitForWrites());
        QVERIFY(!QFile::exists(f.workingCopy()));
        QVERIFY(f.dialogs.messages.isEmpty());
        QCOMPARE(f.item(), QString());
    }

    // Replace, Refresh Map, then Delete and Refresh Map again: the picture shows what is stored.
    void refreshMapShowsTheChanges() {
        Fixture f;
        f.storeMarks(1, 1);
        f.storeMarks(9, 9, QStringLiteral("harbour.png"));
        f.storeMarks(2, 3);
        f.openMap();
        editor::Form5& form = f.changeDataOnMap();
        f.click(f.ui5().Command1);
        f.click(f.ui5().Command1);  // past harbour.png's mark, on mark 2
        QCOMPARE(f.item(), QStringLiteral("item 2"));
        f.ui5().Combo1->setCurrentIndex(1);
        f.click(f.ui5().Command5);
        QCOMPARE(f.item(), QStringLiteral("Hotel"));

        QPointer<shell::Form1> before = &f.program.mainWindow();
        f.ui().Text9->setText(kTown);
        f.refreshMap();
        QVERIFY(&f.program.mainWindow() != before.data());
        QTRY_VERIFY(before.isNull());
        QCOMPARE(f.program.modifyDataWindow(), &form);
        QVERIFY(!form.isVisible());
        for (QWidget* window : QApplication::topLevelWidgets()) {
            QVERIFY(!qobject_cast<canvas::Form4*>(window));
        }
        QVERIFY(f.program.mainWindow().isVisible());
        QCOMPARE(f.ui().Text9->text(), kTown);
        QVERIFY(!f.ui().Text11->isVisibleTo(&f.program.mainWindow()));
        QCOMPARE(f.ui().Picture1->document().picture(), f.map);
        QCOMPARE(f.ui().Picture1->document().image(), f.withSquares({1, 2, 3}));
        QCOMPARE(f.itemBoxTexts(), (QStringList{"item 1", "Hotel", "item 3"}));
        QCOMPARE(f.ui().Text1->text(), QStringLiteral("item 1\r\nHotel\r\nitem 3\r\n"));
        PictureItem* focused = f.ui().Picture1->document().items().focusItem();
        QVERIFY(focused && focused->text() == QLatin1String("item 3"));
        QVERIFY(f.dialogs.messages.isEmpty());

        // Shown again, the window goes on from past the last mark, where the walk left it.
        QCOMPARE(&f.changeDataOnMap(), &form);
        QVERIFY(form.isVisible());
        QCOMPARE(f.item(), QString());
        f.click(f.ui5().Command2);
        QCOMPARE(f.item(), QStringLiteral("item 3"));
        f.click(f.ui5().Command3);
        QCOMPARE(f.item(), QString());
        QCOMPARE(tableLengths(f.db()), (QList<int>{3, 3, 3}));
        f.refreshMap();
        QCOMPARE(f.ui().Picture1->document().image(), f.withSquares({1, 2}));
        QCOMPARE(f.itemBoxTexts(), (QStringList{"item 1", "Hotel"}));
        QVERIFY(f.dialogs.messages.isEmpty());
    }

    // A step that waits on the database (another program holds the file) leaves both windows
    // answering: after a moment the pointer over the Modify Data window and its buttons is
    // busy and the main window's status bar says what waits; a step asked meanwhile runs after
    // it, in order; once the file is free the buttons' own pointers come back.
    void aWaitingStepKeepsTheWindowsAnswering() {
        Fixture f;
        f.storeMarks(1, 3);
        f.openMap();
        editor::Form5& form = f.changeDataOnMap();
        QCOMPARE(f.item(), QStringLiteral("item 1"));
        auto other = openSqliteFile(f.db());
        rowsOf(*other, QStringLiteral("BEGIN IMMEDIATE"));

        QTest::mouseClick(f.ui5().Command3, Qt::LeftButton);  // Delete
        QTest::mouseClick(f.ui5().Command1, Qt::LeftButton);  // Next, behind it
        QCOMPARE(f.program.modifyData().waiting(), 2);
        QCOMPARE(f.ui5().Command3->cursor().shape(), Qt::ForbiddenCursor);
        QTRY_COMPARE(form.cursor().shape(), Qt::BusyCursor);
        QCOMPARE(f.ui5().Command3->cursor().shape(), Qt::BusyCursor);
        const QString said = f.program.mainWindow().statusBar()->currentMessage();
        QVERIFY2(said.contains(QLatin1String("Deleting the mark")) && said.contains(f.db()),
                 qPrintable(said));
        QCOMPARE(f.item(), QStringLiteral("item 1"));
        f.ui().Text10->setText(QStringLiteral("kiosk"));  // the main window takes commands
        QTest::mouseClick(f.ui().Command7, Qt::LeftButton);
        QCOMPARE(f.ui().Combo7->itemText(f.ui().Combo7->count() - 1), QStringLiteral("kiosk"));

        rowsOf(*other, QStringLiteral("COMMIT"));
        QTRY_COMPARE(f.program.modifyData().waiting(), 0);
        QCOMPARE(f.item(), QStringLiteral("item 3"));
        QCOMPARE(tableLengths(f.db()), (QList<int>{2, 2, 2}));
        QTRY_COMPARE(f.ui5().Command3->cursor().shape(), Qt::ForbiddenCursor);
        QCOMPARE(form.cursor().shape(), Qt::ArrowCursor);
        QCOMPARE(f.program.mainWindow().statusBar()->currentMessage(), QString());
        QVERIFY(f.dialogs.messages.isEmpty());
    }

    // Refresh Map while the working copy of a big picture is still being written: the command
    // returns at once with the stand-by window shown and the main window not rebuilt yet, the
    // window goes on answering, and the map refreshes once the file is written.
    void refreshMapWaitsForTheWorkingCopyWithoutBlocking() {
        QThreadPool pool;  // outlives the fixture, whose working copy waits for its writes
        Fixture f;
        HeldWrites held(f.program.pictureFiles().workingCopy(), pool);
        f.map = testMap(3000, 2400);
        QVERIFY(f.map.save(f.mapPath));
        f.storeMarks(1, 2);
        f.openMap();
        f.changeDataOnMap();
        QVERIFY(f.program.pictureFiles().workingCopy().busy());
        QPointer<shell::Form1> before = &f.program.mainWindow();
        f.click(f.ui5().Command4);
        QVERIFY(f.program.refreshWaiting());
        QCOMPARE(&f.program.mainWindow(), before.data());
        const auto standBy = [] {
            for (QWidget* window : QApplication::topLevelWidgets()) {
                if (qobject_cast<canvas::Form4*>(window) && window->isVisible()) {
                    return true;
                }
            }
            return false;
        };
        QVERIFY(standBy());
        f.click(f.ui5().Command4);  // pressed again meanwhile: still one refresh
        f.click(f.ui5().Command1);  // the Modify Data window still answers
        QCOMPARE(f.item(), QStringLiteral("item 2"));
        QVERIFY(f.program.refreshWaiting());
        held.release();
        QTRY_VERIFY_WITH_TIMEOUT(!f.program.refreshWaiting() && !f.program.drawingMarks(), 30000);
        QVERIFY(&f.program.mainWindow() != before.data());
        QVERIFY(!standBy());
        QCOMPARE(f.ui().Picture1->document().image(), f.withSquares({1, 2}));
        QCOMPARE(f.itemBoxTexts(), (QStringList{"item 1", "item 2"}));
        QVERIFY(f.dialogs.messages.isEmpty());
    }

    // Squares placed by dragging: each press takes the figures drawn before it into the picture
    // layer, yet the working copy is the map alone, so Refresh Map shows every stored mark once
    // (not cancelled by a second inverted drawing), and none that was deleted.
    void refreshMapAfterDragsShowsTheStoredMarksOnce() {
        Fixture f;
        f.openMap();
        f.ui().Combo1->setCurrentText(QStringLiteral("Square"));
        f.drag(QPoint(20, 30), QPoint(60, 70));
        f.drag(QPoint(100, 30), QPoint(140, 70));
        f.drag(QPoint(180, 30), QPoint(220, 70));
        QVERIFY(f.ui().Picture1->document().picture() !=
                f.map);  // the first two are in the layer now
        const auto squares = [&](const QList<int>& rows) {
            const auto points = dbRows(
                f.db(),
                QStringLiteral("SELECT c.\"X Coordinates\", c.\"Y Coordinates\", t.x2, "
                               "t.y2 FROM Cord AS c JOIN third AS t USING (id) ORDER BY id"));
            return drawnOn(f.map, [&](PictureDocument& box) {
                for (int row : rows) {
                    const QVariantList& p = points[row];
                    box.lineBox({p[0].toDouble(), std::round(p[1].toDouble())},
                                {std::round(p[2].toDouble()), std::round(p[3].toDouble())});
                }
            });
        };
        const QImage all = squares({0, 1, 2});
        QCOMPARE(f.ui().Picture1->document().image(), all);
        f.changeDataOnMap();
        f.ui().Text9->setText(kTown);
        f.refreshMap();
        QCOMPARE(f.ui().Picture1->document().picture(), f.map);
        QCOMPARE(f.ui().Picture1->document().image(), all);

        f.changeDataOnMap();
        f.click(f.ui5().Command2);
        f.click(f.ui5().Command2);
        f.click(f.ui5().Command2);
        f.click(f.ui5().Command3);            // the first mark, once in the layer
        const QImage rest = squares({0, 1});  // the rows left
        f.refreshMap();
        QCOMPARE(f.ui().Picture1->document().image(), rest);
        // Save writes the map alone as the working copy too.
        f.drag(QPoint(20, 120), QPoint(60, 160));
        f.dialogs.saveAnswers.push_back(f.data.filePath(QStringLiteral("saved.png")));
        f.ui().Save->trigger();
        QVERIFY(f.program.pictureFiles().workingCopy().waitForWrites());
        QCOMPARE(platform::loadPicture(f.workingCopy()).image, f.map);
    }

    // A working copy that cannot be read: a message naming it, and every window as it was.
    void unreadableWorkingCopyLeavesTheMapAsItWas() {
        Fixture f;
        f.storeMarks(1, 1);
        f.openMap();
        editor::Form5& form = f.changeDataOnMap();
        QVERIFY(f.program.pictureFiles().workingCopy().waitForWrites());
        QFile file(f.workingCopy());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("no picture");
        file.close();
        shell::Form1* before = &f.program.mainWindow();
        f.refreshMap();
        QCOMPARE(f.dialogs.messages.size(), 1);
        QVERIFY2(f.dialogs.messages.first().contains(QLatin1String("temp.png")),
                 qPrintable(f.dialogs.messages.first()));
        QCOMPARE(&f.program.mainWindow(), before);
        QVERIFY(form.isVisible());
        QCOMPARE(f.ui().Picture1->document().picture(), f.map);
    }

    // Clear Form after placements: the window as at start-up, the database, the working copy,
    // the clipboard and the Modify Data window untouched; reopening brings the marks back.
    void clearFormAfterPlacements() {
        Fixture f;
        f.openMap();
        f.ui().Combo1->setCurrentText(QStringLiteral("Square"));
        f.ui().Combo7->setCurrentText(QStringLiteral("hotel"));
        f.drag(QPoint(40, 50), QPoint(80, 90));
        f.drag(QPoint(120, 50), QPoint(160, 90));
        f.ui().Text10->setText(QStringLiteral("kiosk"));
        f.click(f.ui().Command7);
        editor::Form5& form = f.changeDataOnMap();
        f.click(f.ui5().Command1);
        QApplication::clipboard()->setText(QStringLiteral("copied elsewhere"));
        QVERIFY(f.program.pictureFiles().workingCopy().waitForWrites());
        const FileState workingCopy = FileState::of(f.workingCopy());
        const auto rows = dbRows(f.db(), QStringLiteral("SELECT * FROM Cord ORDER BY id"));
        const int labelSlot = f.program.placement().labelSlot();
        QPointer<shell::Form1> old = &f.program.mainWindow();
        QPointer<editor::Form5> editorWindow = &form;

        f.ui().Delet->trigger();
        QTRY_VERIFY(old.isNull());  // the old window is gone, the Modify Data window is not
        QVERIFY(editorWindow);
        Ui::Form1& ui = f.ui();
        QVERIFY(!ui.Picture1->document().hasPicture());
        QVERIFY(ui.Picture1->document().items().all().isEmpty());
        QCOMPARE(f.program.mainWindow().controls().count(),
                 shell::Form1::designControlNames().size());
        for (platform::MultiLineBox* column :
             {ui.Text1, ui.Text2, ui.Text3, ui.Text4, ui.Text14, ui.Text15}) {
            QVERIFY(column->text().isEmpty());
        }
        QCOMPARE(ui.Combo7->count(), 10);
        QCOMPARE(ui.Combo7->currentText(), QStringLiteral("Select"));
        QCOMPARE(ui.Combo1->currentText(), QStringLiteral("Select shape"));
        QCOMPARE(ui.Combo8->currentText(), QStringLiteral("Select square"));
        QVERIFY(ui.Text9->text().isEmpty());
        QVERIFY(!ui.Text11->isVisibleTo(&f.program.mainWindow()));
        QCOMPARE(f.program.mainWindow().commonDialog1().dialogTitle, QStringLiteral("dialog1"));
        QVERIFY(f.program.mainWindow().commonDialog1().fileTitle().isEmpty());
        QTest::mouseClick(ui.Text9, Qt::LeftButton);
        QVERIFY(ui.Text9->text().isEmpty());

        QCOMPARE(dbRows(f.db(), QStringLiteral("SELECT * FROM Cord ORDER BY id")), rows);
        QVERIFY(FileState::of(f.workingCopy()) == workingCopy);
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("copied elsewhere"));
        QCOMPARE(f.program.placement().labelSlot(), labelSlot);
        QVERIFY(form.isVisible());
        QCOMPARE(f.item(), QStringLiteral("hotel"));

        f.reopenMap();
        QCOMPARE(ui.Text1->text(), QStringLiteral("hotel\r\nhotel\r\n"));
        const auto points = dbRows(f.db(), QStringLiteral("SELECT c.\"X Coordinates\", "
                                                          "c.\"Y Coordinates\", t.x2, t.y2 FROM "
                                                          "Cord AS c JOIN third AS t USING (id)"));
        QCOMPARE(points.size(), 2);
        QCOMPARE(ui.Picture1->document().image(), drawnOn(f.map, [&](PictureDocument& box) {
                     for (const QVariantList& p : points) {
                         box.lineBox({p[0].toDouble(), std::round(p[1].toDouble())},
                                     {std::round(p[2].toDouble()), std::round(p[3].toDouble())});
                     }
                 }));
    }

    // Undo drops the drawing: what was drawn since the picture layer was last set.
    void undoRemovesWhatWasDrawnSinceTheLayer_data() {
        QTest::addColumn<QString>("steps");  // A, B: drags; c: press and release; R: reopen;
                                             // S: save
        QTest::addColumn<int>("shows");      // the picture as it was before this step (or at
                                             // the end) is what Undo leaves
        QTest::newRow("after a drag, its figure") << "A" << 0;
        QTest::newRow("after two drags, only the last") << "AB" << 1;
        QTest::newRow("a click since changes nothing") << "Ac" << 0;
        QTest::newRow("after reopening, every redrawn figure") << "R" << 0;
        QTest::newRow("after Save, nothing") << "AS" << 2;
    }
    void undoRemovesWhatWasDrawnSinceTheLayer() {
        QFETCH(QString, steps);
        QFETCH(int, shows);
        Fixture f;
        f.storeMarks(1, 2);
        f.openMap();
        f.ui().Combo1->setCurrentText(QStringLiteral("Square"));
        QList<QImage> pictures;
        for (const QChar step : steps) {
            pictures << f.ui().Picture1->document().image();
            switch (step.toLatin1()) {
                case 'A':
                    f.drag(QPoint(40, 50), QPoint(80, 90));
                    break;
                case 'B':
                    f.drag(QPoint(60, 70), QPoint(150, 120));
                    break;
                case 'c':
                    QTest::mouseClick(f.ui().Picture1, Qt::LeftButton, {}, QPoint(200, 150));
                    f.program.storeThread().settle();
                    break;
                case 'R':
                    f.reopenMap();
                    break;
                case 'S':
                    f.dialogs.saveAnswers.push_back(f.data.filePath(QStringLiteral("saved.png")));
                    f.ui().Save->trigger();
                    break;
            }
            QVERIFY(f.ui().Picture1->document().image() != pictures.last() ||
                    step == QLatin1Char('c') || step == QLatin1Char('S'));
        }
        pictures << f.ui().Picture1->document().image();
        const int labels = int(f.ui().Picture1->document().items().all().size());
        const QString column = f.ui().Text1->text();
        const QList<int> lengths = tableLengths(f.db());

        // Ctrl+Z, with the keyboard where a click on the picture left it.
        f.program.mainWindow().activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&f.program.mainWindow()));
        f.ui().Picture1->setFocus();
        QTest::keyClick(f.ui().Picture1, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(f.ui().Picture1->document().image(), pictures[shows]);
        f.ui().Undo->trigger();  // nothing left to remove
        QCOMPARE(f.ui().Picture1->document().image(), pictures[shows]);
        QCOMPARE(int(f.ui().Picture1->document().items().all().size()), labels);
        QCOMPARE(f.ui().Text1->text(), column);
        QCOMPARE(tableLengths(f.db()), lengths);
    }

    // The program ends when its last visible window closes: after Refresh Map the Modify Data
    // window is hidden, and closing the main window ends the event loop. While the Modify Data
    // window shows, closing the main window leaves it working; closing it then ends the loop.
    void lastVisibleWindowClosedEndsTheProgram_data() {
        QTest::addColumn<bool>("editorShown");
        QTest::newRow("Modify Data hidden by Refresh Map") << false;
        QTest::newRow("Modify Data shown") << true;
    }
    void lastVisibleWindowClosedEndsTheProgram() {
        QFETCH(bool, editorShown);
        Fixture f;
        f.storeMarks(1, 2);
        f.openMap();
        f.changeDataOnMap();
        int closedLast = 0;
        QMetaObject::Connection counting =
            connect(qApp, &QGuiApplication::lastWindowClosed, this, [&] { ++closedLast; });
        f.refreshMap();  // rebuilds the main window, hides Modify Data
        QCoreApplication::processEvents();
        if (editorShown) {
            f.changeDataOnMap();
            f.program.mainWindow().close();
            QCoreApplication::processEvents();
            QCOMPARE(closedLast, 0);
            f.click(f.ui5().Command2);
            QCOMPARE(f.item(), QStringLiteral("item 2"));
        }
        QCOMPARE(closedLast, 0);
        QWidget* last = editorShown ? static_cast<QWidget*>(f.program.modifyDataWindow())
                                    : &f.program.mainWindow();
        QTimer::singleShot(0, last, [last] { last->close(); });
        // Should the loop not end, this ends it with another code.
        QTimer guard;
        guard.setSingleShot(true);
        connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(2); });
        guard.start(5000);
        QCOMPARE(QApplication::exec(), 0);
        QCOMPARE(closedLast, 1);
        disconnect(counting);
    }
};

QTEST_MAIN(TestModifyDataWindow)
#include "tst_modifydatawindow.moc"

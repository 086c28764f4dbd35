#include "support/DbRows.h"
#include "support/Pictures.h"
#include "support/ScriptedDialogs.h"
#include "support/TempDataFolder.h"

#include "app/Program.h"
#include "mapdb/SqliteMarkStore.h"
#include "platform/MultiLineBox.h"
#include "platform/PictureBox.h"
#include "shell/Form1.h"
#include "shell/MainWindowHost.h"
#include "ui_form1.h"

#include <QDir>
#include <QPointer>
#include <QTest>

// The main window rebuilt from inside one of its own actions or events: the old window stays
// alive until that event is through and goes once the event loop runs; the new one is fully
// working, and the handlers keep their state.
class TestMainWindowRebuild : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void rebuildFromInsideTheOldWindow_data() {
        QTest::addColumn<bool>("fromMenu");
        QTest::newRow("a menu action of the old window") << true;
        QTest::newRow("a press on the old window's picture") << false;
    }
    void rebuildFromInsideTheOldWindow() {
        QFETCH(bool, fromMenu);
        ScriptedDialogs dialogs;
        TempDataFolder data;
        QTime now(9, 5, 3);
        app::Program program(dialogs, data.folder(),
                             {[] { return QPoint(7, 8); }, [&now] { return now; }});
        shell::MainWindowHost& host = program;
        program.start(QString());
        QDir(data.path()).mkdir(QStringLiteral("maps"));
        const QString mapPath = data.filePath(QStringLiteral("maps/town.png"));
        QVERIFY(testMap(300, 200).save(mapPath));

        // A mark on the first window, so the handlers have state to keep.
        QPointer<shell::Form1> old = &host.mainWindow();
        Ui::Form1& oldUi = old->ui();
        dialogs.openAnswers.push_back(mapPath);
        oldUi.Open->trigger();
        oldUi.Combo1->setCurrentText(QStringLiteral("Square"));
        QTest::mousePress(oldUi.Picture1, Qt::LeftButton, {}, QPoint(40, 50));
        QTest::mouseRelease(oldUi.Picture1, Qt::LeftButton, {}, QPoint(80, 90));
        QCOMPARE(program.placement().labelSlot(), 11);

        // The request comes from inside the old window; the event goes on in it afterwards.
        shell::Form1* rebuilt = nullptr;
        bool oldAliveAfterwards = false;
        platform::MapPoint anchor;
        int labelSlot = -1;
        auto rebuild = [&] {
            anchor = program.placement().anchor();
            labelSlot = program.placement().labelSlot();
            rebuilt = &host.rebuildMainWindow();
            oldAliveAfterwards = !old.isNull() && old->isHidden();
        };
        if (fromMenu) {
            connect(oldUi.Delet, &QAction::triggered, this, rebuild);
            oldUi.Delet->trigger();
        } else {
            connect(oldUi.Picture1, &platform::PictureBox::mouseDown, this, rebuild);
            QTest::mousePress(oldUi.Picture1, Qt::RightButton, {}, QPoint(60, 60));
            QTest::mouseRelease(oldUi.Picture1, Qt::RightButton, {}, QPoint(60, 60));
        }
        QVERIFY(rebuilt);
        QVERIFY(oldAliveAfterwards);
        QVERIFY(rebuilt != old.data());
        QCOMPARE(&host.mainWindow(), rebuilt);
        QCOMPARE(&program.mainWindow(), rebuilt);

        // Until it goes, nothing the old window sends reaches a handler.
        const std::size_t asked = dialogs.asked.size();
        oldUi.Open->trigger();
        QCOMPARE(dialogs.asked.size(), asked);
        QTRY_VERIFY(old.isNull());

        // The new window, as its form lays it out, shown and at its place.
        Ui::Form1& ui = rebuilt->ui();
        QVERIFY(QTest::qWaitForWindowExposed(rebuilt));
        QCOMPARE(rebuilt->centralWidget()->mapToGlobal(QPoint(0, 0)), QPoint(10, 36));
        QVERIFY(ui.Text9->text().isEmpty());
        QVERIFY(ui.Text1->text().isEmpty());
        QVERIFY(!ui.Picture1->document().hasPicture());
        QCOMPARE(ui.Picture1->toolTip(),
                 QStringLiteral("Open a Map to work with (Use File- Open)"));
        QCOMPARE(ui.Label4->text(), QStringLiteral("    Time"));

        // The handlers kept their state. A press still pending on the old window was finished
        // there and stored whole.
        QCOMPARE(program.placement().anchor().toPointF(), anchor.toPointF());
        QVERIFY(!program.placement().markPending());
        QCOMPARE(program.placement().labelSlot(), fromMenu ? labelSlot : 11);
        const int marks = fromMenu ? 1 : 2;
        program.storeThread().settle();
        QCOMPARE(tableLengths(mapdb::databasePath(data.folder())),
                 (QList<int>{marks, marks, marks}));

        // Its menu reaches its handler, its clock ticks, its map-name box and its picture work.
        dialogs.openAnswers.push_back(mapPath);
        ui.Open->trigger();
        QCOMPARE(ui.Text9->text(), QStringLiteral("town.png"));
        now = QTime(10, 11, 12);
        QTRY_COMPARE_WITH_TIMEOUT(ui.Label4->text(), QStringLiteral("10:11:12"), 3000);
        ui.Text9->clear();
        QTest::mouseClick(ui.Text9, Qt::LeftButton);
        QCOMPARE(ui.Text9->text(), QStringLiteral("town.png"));
        ui.Combo1->setCurrentText(QStringLiteral("Square"));
        QVERIFY(ui.Label1->text().isEmpty());  // no move yet on this window
        QTest::mousePress(ui.Picture1, Qt::LeftButton, {}, QPoint(100, 60));
        QTest::mouseMove(ui.Picture1, QPoint(120, 75));
        QTest::mouseRelease(ui.Picture1, Qt::LeftButton, {}, QPoint(140, 90));
        QCOMPARE(ui.Text3->lines().size(), 2);  // one line and the empty rest
        QCOMPARE(ui.Label1->text(), QStringLiteral("7 = X  ,  Y = 8"));
    }

    // A second rebuild before the event loop ran lets both old windows go.
    void rebuildTwiceInARow() {
        ScriptedDialogs dialogs;
        TempDataFolder data;
        app::Program program(dialogs, data.folder());
        program.start(QString());
        QPointer<shell::Form1> first = &program.mainWindow();
        QPointer<shell::Form1> second = &program.rebuildMainWindow();
        shell::Form1& third = program.rebuildMainWindow();
        QVERIFY(first && second);
        QTRY_VERIFY(first.isNull() && second.isNull());
        QVERIFY(third.isVisible());
    }
};

QTEST_MAIN(TestMainWindowRebuild)
#include "tst_mainwindowrebuild.moc"

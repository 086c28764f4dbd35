#include "support/DbRows.h"
#include "support/Pictures.h"
#include "support/ScriptedDialogs.h"
#include "support/TempDataFolder.h"

#include "app/Program.h"
#include "mapdb/SqliteMarkStore.h"
#include "platform/MultiLineBox.h"
#include "platform/PackageIcon.h"
#include "platform/PictureBox.h"
#include "shell/Form1.h"
#include "ui_form1.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

// The program as a whole, wired together: the window's controls reach their handlers.
class TestProgram : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void commandsReachTheirHandlers();
    void stateFileFollowsEveryCommand();
};

void TestProgram::commandsReachTheirHandlers() {
    ScriptedDialogs dialogs;
    TempDataFolder data;
    app::Program program(dialogs, data.folder(),
                         {[] { return QPoint(512, 384); }, [] { return QTime(9, 5, 3); }});
    Ui::Form1& ui = program.form().ui();
    program.start(QString());
    QVERIFY(QTest::qWaitForWindowExposed(&program.form()));
    QCOMPARE(ui.Picture1->toolTip(), QStringLiteral("Open a Map to work with (Use File- Open)"));
    QCOMPARE(ui.OLE2->target(), mapdb::databasePath(data.folder()));

    // File > Open Image, then a click in the map-name box.
    QDir(data.path()).mkdir(QStringLiteral("maps"));
    const QString mapPath = data.filePath(QStringLiteral("maps/town.png"));
    testMap(200, 150).save(mapPath);
    dialogs.openAnswers.push_back(mapPath);
    ui.Open->trigger();
    QCOMPARE(ui.Text9->text(), QStringLiteral("town.png"));
    ui.Text9->setText(QStringLiteral("typed"));
    QTest::mouseClick(ui.Text9, Qt::LeftButton);
    QCOMPARE(ui.Text9->text(), QStringLiteral("town.png"));

    // "Insert " adds Text10's text to the item list.
    ui.Text10->setText(QStringLiteral("kiosk"));
    QTest::mouseClick(ui.Command7, Qt::LeftButton);
    QCOMPARE(ui.Combo7->itemText(ui.Combo7->count() - 1), QStringLiteral("kiosk"));

    // A drag on the picture places a mark, with the readout following the pointer.
    ui.Combo1->setCurrentText(QStringLiteral("Square"));
    QTest::mousePress(ui.Picture1, Qt::LeftButton, {}, QPoint(40, 50));
    QTest::mouseMove(ui.Picture1, QPoint(80, 90));
    QTest::mouseRelease(ui.Picture1, Qt::LeftButton, {}, QPoint(80, 90));
    QCOMPARE(ui.Label1->text(), QStringLiteral("512 = X  ,  Y = 384"));
    QCOMPARE(tableLengths(mapdb::databasePath(data.folder())), (QList<int>{1, 1, 1}));
    QCOMPARE(ui.Text1->text(), QStringLiteral("Select\r\n"));

    // File > Open Tessmar Image.... brings the mark back on the same picture.
    dialogs.openAnswers.push_back(mapPath);
    ui.Loads->trigger();
    QCOMPARE(ui.Text1->text(), QStringLiteral("Select\r\nSelect\r\n"));
    QVERIFY(ui.Text11->isVisible());

    // The clock ticks once a second.
    QTRY_COMPARE_WITH_TIMEOUT(ui.Label4->text(), QStringLiteral("09:05:03"), 3000);
}

void TestProgram::stateFileFollowsEveryCommand() {
    ScriptedDialogs dialogs;
    TempDataFolder data;
    app::Program program(dialogs, data.folder());
    const QString stateFile = data.filePath(QStringLiteral("state.json"));
    program.setStateFile(stateFile);
    const QString mapPath = data.filePath(QStringLiteral("town.png"));
    testMap(120, 100).save(mapPath);
    program.start(mapPath);  // a picture named at start opens as Open Image would

    QFile file(stateFile);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QJsonObject state = QJsonDocument::fromJson(file.readAll()).object();
    QCOMPARE(state.value(QStringLiteral("Text9")).toString(), QStringLiteral("town.png"));
    QCOMPARE(state.value(QStringLiteral("pictureSize")).toVariant().toList(),
             (QVariantList{120, 100}));
}

QTEST_MAIN(TestProgram)
#include "tst_program.moc"

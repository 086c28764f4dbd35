#include "support/DbRows.h"
#include "support/GuardedFifo.h"
#include "support/MarkFiles.h"
#include "support/Pictures.h"
#include "support/PostgresServer.h"
#include "support/ScriptedDialogs.h"
#include "support/TempDataFolder.h"

#include "app/Program.h"
#include "mapdb/PostgresMarkStore.h"
#include "mapdb/SqliteMarkStore.h"
#include "platform/MultiLineBox.h"
#include "platform/PackageIcon.h"
#include "platform/PictureBox.h"
#include "shell/Form1.h"
#include "ui_form1.h"

#include "platform/Database.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStatusBar>
#include <QTest>

#include <stdexcept>

namespace {

// Scripted dialogs whose open dialog can be made to throw, so a real handler fails midway.
class FailingDialogs final : public platform::Dialogs {
  public:
    ScriptedDialogs script;
    bool openThrows = false;

    std::optional<QString> openFile(QWidget* parent, const QString& title, const QString& filter,
                                    const QString& start) override {
        if (openThrows) {
            throw std::runtime_error("the file dialog broke down");
        }
        return script.openFile(parent, title, filter, start);
    }
    std::optional<QString> saveFile(QWidget* parent, const QString& title, const QString& filter,
                                    const QString& start) override {
        return script.saveFile(parent, title, filter, start);
    }
    bool choosePrinter(QWidget* parent, QPrinter& printer) override {
        return script.choosePrinter(parent, printer);
    }
    void message(QWidget* parent, const QString& text) override { script.message(parent, text); }
};

QByteArray bytesOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString makeMap(const TempDataFolder& data, const QString& name) {
    QDir(data.path()).mkpath(QStringLiteral("maps"));
    const QString path = data.filePath(QStringLiteral("maps/") + name);
    testMap(200, 150).save(path, "PNG");
    return path;
}

}  // namespace

// The program as a whole, wired together: the window's controls reach their handlers.
class TestProgram : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void commandsReachTheirHandlers();
    void failingHandlerIsReportedAndTheProgramGoesOn();
    void aWorkingCopyThatCannotBeWrittenIsNotedNotBoxed();
    void commandLineOpensAsOpenImageDoes();
    void commandLineRefusesAFifoAtOnce();
    void openDialogsStartInTheFolderOfTheLastPicture();
    void openDatabaseSaysWhenItCannot();
    void aWaitingWriteIsShownOverTheMap();
    void aStoppedServerTakesBackTheMarkAndIsUsedAgain();
};

// While another program holds the database, a released mark shows at once; after a moment the
// pointer over the map is busy and the status bar says what waits, on which database; both go
// when the write is done, and a message the window showed before stays.
void TestProgram::aWaitingWriteIsShownOverTheMap() {
    ScriptedDialogs dialogs;
    TempDataFolder data;
    const QString db = mapdb::databasePath(data.folder());
    app::Program program(dialogs, data.folder());
    program.start(makeMap(data, QStringLiteral("town.png")));
    Ui::Form1& ui = program.mainWindow().ui();
    ui.Combo1->setCurrentText(QStringLiteral("Square"));
    QTest::mouseClick(ui.Picture1, Qt::LeftButton, {}, QPoint(40, 50));
    program.storeThread().settle();
    auto other = openSqliteFile(db);
    rowsOf(*other, QStringLiteral("BEGIN IMMEDIATE"));

    QTest::mousePress(ui.Picture1, Qt::LeftButton, {}, QPoint(40, 50));
    QTest::mouseMove(ui.Picture1, QPoint(80, 90));
    QTest::mouseRelease(ui.Picture1, Qt::LeftButton, {}, QPoint(80, 90));
    QCOMPARE(ui.Text1->text(), QStringLiteral("Select\r\nSelect\r\n"));
    QCOMPARE(ui.Picture1->cursor().shape(), Qt::ArrowCursor);
    QTRY_COMPARE(ui.Picture1->cursor().shape(), Qt::BusyCursor);
    const QString said = program.mainWindow().statusBar()->currentMessage();
    QVERIFY2(said.contains(QLatin1String("Storing the mark")) && said.contains(db),
             qPrintable(said));
    rowsOf(*other, QStringLiteral("COMMIT"));
    QTRY_COMPARE(ui.Picture1->cursor().shape(), Qt::ArrowCursor);
    QCOMPARE(program.mainWindow().statusBar()->currentMessage(), QString());
    QCOMPARE(tableLengths(db), (QList<int>{2, 2, 2}));

    // A message of the window's own is left alone.
    rowsOf(*other, QStringLiteral("BEGIN IMMEDIATE"));
    QTest::mouseClick(ui.Picture1, Qt::LeftButton, {}, QPoint(60, 70));
    QTRY_COMPARE(ui.Picture1->cursor().shape(), Qt::BusyCursor);
    program.mainWindow().statusBar()->showMessage(QStringLiteral("something else"));
    rowsOf(*other, QStringLiteral("COMMIT"));
    QTRY_COMPARE(ui.Picture1->cursor().shape(), Qt::ArrowCursor);
    QCOMPARE(program.mainWindow().statusBar()->currentMessage(), QStringLiteral("something else"));
}

// On a team database whose server stops between two marks: the release shows the mark, the
// failed write takes it back with the one message, and once the server is back the next mark
// is stored through the same program.
void TestProgram::aStoppedServerTakesBackTheMarkAndIsUsedAgain() {
    PostgresServer server;
    QVERIFY2(server.running(), qPrintable(server.problem()));
    const QString db = server.createDatabase();
    ScriptedDialogs dialogs;
    TempDataFolder data;
    app::Program program(dialogs, data.folder(),
                         std::make_unique<mapdb::PostgresMarkStore>(
                             mapdb::PostgresAddress::parse(server.address(db))),
                         {});
    program.start(makeMap(data, QStringLiteral("town.png")));
    Ui::Form1& ui = program.mainWindow().ui();
    ui.Combo1->setCurrentText(QStringLiteral("Square"));
    const auto drag = [&](QPoint from, QPoint to) {
        QTest::mousePress(ui.Picture1, Qt::LeftButton, {}, from);
        QTest::mouseMove(ui.Picture1, to);
        QTest::mouseRelease(ui.Picture1, Qt::LeftButton, {}, to);
    };
    drag(QPoint(40, 50), QPoint(80, 90));
    QTRY_COMPARE(program.placement().marksBeingStored(), 0);
    const QImage one = ui.Picture1->document().image();
    QVERIFY(server.stop());
    drag(QPoint(140, 50), QPoint(180, 90));
    QCOMPARE(ui.Text1->text(), QStringLiteral("Select\r\nSelect\r\n"));
    QTRY_COMPARE(program.placement().marksBeingStored(), 0);
    QCOMPARE(dialogs.messages.size(), 1);
    QVERIFY2(dialogs.messages.first().contains(QLatin1String("not reachable")),
             qPrintable(dialogs.messages.first()));
    QCOMPARE(ui.Text1->text(), QStringLiteral("Select\r\n"));
    QCOMPARE(ui.Picture1->document().image(), one);
    QVERIFY2(server.start(), qPrintable(server.problem()));
    drag(QPoint(240, 50), QPoint(280, 90));
    QTRY_COMPARE(program.placement().marksBeingStored(), 0);
    QCOMPARE(dialogs.messages.size(), 1);
    QCOMPARE(
        server.rows(db, QStringLiteral("SELECT count(*) FROM \"Cord\"")).value(0).value(0).toInt(),
        2);
}

void TestProgram::commandsReachTheirHandlers() {
    ScriptedDialogs dialogs;
    TempDataFolder data;
    app::Program program(dialogs, data.folder(),
                         {[] { return QPoint(512, 384); }, [] { return QTime(9, 5, 3); }});
    Ui::Form1& ui = program.mainWindow().ui();
    int finished = 0;
    connect(&program, &app::Program::commandFinished, this, [&] { ++finished; });
    program.start(QString());
    QVERIFY(QTest::qWaitForWindowExposed(&program.mainWindow()));
    QCOMPARE(finished, 1);  // the window as it starts
    QCOMPARE(ui.Picture1->toolTip(), QStringLiteral("Open a Map to work with (Use File- Open)"));
    QCOMPARE(ui.OLE2->target(), mapdb::databasePath(data.folder()));
    // The window carries the program's icon, for the taskbar, in a taskbar's sizes.
    const QList<QSize> iconSizes = program.mainWindow().windowIcon().availableSizes();
    for (const QSize size : {QSize(16, 16), QSize(32, 32), QSize(48, 48)}) {
        QVERIFY2(iconSizes.contains(size), qPrintable(QString::number(size.width())));
    }
    QCOMPARE(program.mainWindow().windowIcon().pixmap(QSize(32, 32)).size(), QSize(32, 32));

    // File > Open Image, then a click in the map-name box.
    const QString mapPath = makeMap(data, QStringLiteral("town.png"));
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
    program.storeThread().settle();
    QCOMPARE(tableLengths(mapdb::databasePath(data.folder())), (QList<int>{1, 1, 1}));
    QCOMPARE(ui.Text1->text(), QStringLiteral("Select\r\n"));

    // File > Open Tessmar Image.... brings the mark back on the same picture.
    dialogs.openAnswers.push_back(mapPath);
    ui.Loads->trigger();
    QTRY_VERIFY(!program.drawingMarks());  // the marks come in slices
    QCOMPARE(ui.Text1->text(), QStringLiteral("Select\r\nSelect\r\n"));
    QVERIFY(ui.Text11->isVisible());
    // File > Export... writes the map's stored marks as the command line does.
    QCOMPARE(ui.Export->shortcut(), QKeySequence(QStringLiteral("Ctrl+E")));
    const QString exported = data.filePath(QStringLiteral("marks.geojson"));
    dialogs.saveAnswers.push_back(exported);
    ui.Export->trigger();
    QCOMPARE(dialogs.asked.back().start, QStringLiteral("town.csv"));
    QCOMPARE(featuresOf(readAll(exported)).size(), 1);
    QCOMPARE(program.mainWindow().statusBar()->currentMessage(),
             QStringLiteral("Exported 1 marks of town.png."));
    // The world file beside the picture opened (not the working copy) places the table's marks.
    QFile world(QFileInfo(mapPath).dir().filePath(QStringLiteral("town.pgw")));
    QVERIFY(world.open(QIODevice::WriteOnly));
    world.write("2.5\n0\n0\n-2.5\n500001.25\n5299998.75\n");
    world.close();
    dialogs.saveAnswers.push_back(data.filePath(QStringLiteral("marks.csv")));
    ui.Export->trigger();
    QVERIFY(readAll(data.filePath(QStringLiteral("marks.csv"))).contains(",map_x,map_y,"));
    // Open, click, Insert, press, release, two exports: each told the observers once, the
    // reopen twice (the command, and once its marks are drawn); moves not.
    QCOMPARE(finished, 10);

    // The clock ticks once a second.
    QTRY_COMPARE_WITH_TIMEOUT(ui.Label4->text(), QStringLiteral("09:05:03"), 3000);
}

void TestProgram::failingHandlerIsReportedAndTheProgramGoesOn() {
    FailingDialogs dialogs;
    TempDataFolder data;
    app::Program program(dialogs, data.folder());
    program.start(QString());
    int finished = 0;
    connect(&program, &app::Program::commandFinished, this, [&] { ++finished; });
    Ui::Form1& ui = program.mainWindow().ui();

    dialogs.openThrows = true;
    ui.Open->trigger();  // the exception would otherwise leave through Qt's signal delivery
    QCOMPARE(dialogs.script.messages,
             QStringList{QStringLiteral(
                 "Open Image failed.\nThe program met an error it did not expect: the file "
                 "dialog broke down.\nTry again; if it keeps failing, report it with the steps "
                 "that led to it.")});
    QCOMPARE(finished, 1);
    QVERIFY(ui.Text9->text().isEmpty());

    // The next command works as usual.
    dialogs.openThrows = false;
    dialogs.script.openAnswers.push_back(makeMap(data, QStringLiteral("town.png")));
    ui.Open->trigger();
    QCOMPARE(ui.Text9->text(), QStringLiteral("town.png"));
    QCOMPARE(dialogs.script.messages.size(), 1);
}

// The working copy is written in the background after Open Image has returned: when that write
// fails (here a folder stands where the file goes), the program's boundary notes it in the
// status line, naming the file and what to do, and no message box of its own opens.
void TestProgram::aWorkingCopyThatCannotBeWrittenIsNotedNotBoxed() {
    ScriptedDialogs dialogs;
    TempDataFolder data;
    app::Program program(dialogs, data.folder());
    program.start(QString());
    QVERIFY(QDir(data.path()).mkdir(QStringLiteral("temp.png")));
    dialogs.openAnswers.push_back(makeMap(data, QStringLiteral("town.png")));
    program.mainWindow().ui().Open->trigger();
    QCOMPARE(program.mainWindow().ui().Text9->text(), QStringLiteral("town.png"));
    QVERIFY(!program.pictureFiles().workingCopy().waitForWrites());
    const QString line = program.mainWindow().statusBar()->currentMessage();
    QVERIFY2(line.startsWith(canvas::PictureFiles::workingCopyAction()) &&
                 line.contains(data.filePath(QStringLiteral("temp.png"))) &&
                 line.endsWith(QLatin1String("then try again.")),
             qPrintable(line));
    QVERIFY2(dialogs.messages.isEmpty(), qPrintable(dialogs.messages.join(u'|')));
}

// A picture named on the command line is the dialog's choice afterwards, as if picked there:
// a click in the map-name box gives its name, and a later dialog starts from it.
void TestProgram::commandLineOpensAsOpenImageDoes() {
    ScriptedDialogs dialogs;
    TempDataFolder data;
    app::Program program(dialogs, data.folder());
    const QString mapPath = makeMap(data, QStringLiteral("town.png"));
    // Named relative to the working folder, as a user types it.
    const QString before = QDir::currentPath();
    QDir::setCurrent(data.filePath(QStringLiteral("maps")));
    program.start(QStringLiteral("town.png"));
    QDir::setCurrent(before);

    Ui::Form1& ui = program.mainWindow().ui();
    const platform::CommonDialog& dialog = program.mainWindow().commonDialog1();
    QCOMPARE(ui.Text9->text(), QStringLiteral("town.png"));
    QCOMPARE(QFileInfo(dialog.fileName()).canonicalFilePath(),
             QFileInfo(mapPath).canonicalFilePath());
    QVERIFY(QFileInfo(dialog.fileName()).isAbsolute());
    QCOMPARE(dialog.fileTitle(), QStringLiteral("town.png"));
    QCOMPARE(dialog.dialogTitle, QStringLiteral("Select a file to open"));
    QVERIFY(ui.Picture1->document().hasPicture());
    QVERIFY(dialogs.asked.empty());  // no dialog was shown

    ui.Text9->setText(QStringLiteral("typed"));
    QTest::mouseClick(ui.Text9, Qt::LeftButton);
    QCOMPARE(ui.Text9->text(), QStringLiteral("town.png"));

    // A mark placed now is stored under the map's name.
    ui.Combo1->setCurrentText(QStringLiteral("Square"));
    QTest::mousePress(ui.Picture1, Qt::LeftButton, {}, QPoint(40, 50));
    QTest::mouseRelease(ui.Picture1, Qt::LeftButton, {}, QPoint(80, 90));
    program.storeThread().settle();
    QCOMPARE(
        dbRows(mapdb::databasePath(data.folder()), QStringLiteral("SELECT \"Map Name\" FROM Cord")),
        (QList<QVariantList>{{QStringLiteral("town.png")}}));
}

void TestProgram::commandLineRefusesAFifoAtOnce() {
    ScriptedDialogs dialogs;
    TempDataFolder data;
    const QString path = data.filePath(QStringLiteral("x.png"));
    GuardedFifo fifo(path);
    QVERIFY(fifo.created());
    app::Program program(dialogs, data.folder());
    program.start(path);
    QVERIFY2(!fifo.rescued(), "the named pipe was opened");
    QCOMPARE(dialogs.messages.size(), 1);
    QVERIFY2(dialogs.messages.first().contains(QLatin1String("x.png")) &&
                 dialogs.messages.first().contains(QLatin1String("not a regular file")),
             qPrintable(dialogs.messages.first()));
    QVERIFY(!program.mainWindow().ui().Picture1->document().hasPicture());
    QVERIFY(program.mainWindow().ui().Text9->text().isEmpty());
}

// The open dialogs start in the folder of the picture last opened, by either open command, also
// after a Clear Form and after a restart, which reads it from the settings file.
void TestProgram::openDialogsStartInTheFolderOfTheLastPicture() {
    ScriptedDialogs dialogs;
    TempDataFolder data;
    app::Program::Sources sources;
    sources.settingsFile = data.filePath(QStringLiteral("config/tessmar-map.conf"));
    QDir().mkpath(data.filePath(QStringLiteral("config")));
    {
        QFile settings(sources.settingsFile);
        QVERIFY(settings.open(QIODevice::WriteOnly));
        settings.write("# mine\ndatabase = postgresql:///maps\npicture-folder = /nowhere\n");
    }
    const QString firstMap = makeMap(data, QStringLiteral("town.png"));
    QDir().mkpath(data.filePath(QStringLiteral("elsewhere")));
    const QString secondMap = data.filePath(QStringLiteral("elsewhere/harbour.png"));
    QVERIFY(QFile::copy(firstMap, secondMap));
    {
        app::Program program(dialogs, data.folder(), sources);
        program.start(QString());
        Ui::Form1& ui = program.mainWindow().ui();
        dialogs.openAnswers.push_back(firstMap);
        ui.Open->trigger();
        dialogs.openAnswers.push_back(secondMap);
        ui.Loads->trigger();
        ui.Delet->trigger();  // Clear Form: a new window, its dialog holding no file
        program.mainWindow().ui().Open->trigger();
        QCOMPARE(dialogs.asked.back().start, QFileInfo(secondMap).absolutePath());
    }
    // The settings file keeps its other lines, and the folder once.
    const QStringList lines = QString::fromUtf8(bytesOf(sources.settingsFile))
                                  .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(
        lines,
        (QStringList{
            QStringLiteral("# mine"), QStringLiteral("database = postgresql:///maps"),
            QStringLiteral("picture-folder = \"%1\"").arg(QFileInfo(secondMap).absolutePath())}));

    app::Program restarted(dialogs, data.folder(), sources);
    restarted.start(QString());
    restarted.mainWindow().ui().Open->trigger();
    QCOMPARE(dialogs.asked.back().start, QFileInfo(secondMap).absolutePath());
    restarted.mainWindow().ui().Loads->trigger();
    QCOMPARE(dialogs.asked.back().start, QFileInfo(secondMap).absolutePath());
}

// "Open Database" says when the desktop could not open the file, and with a team database names
// that database (its address as messages show it, which never holds a password) instead of a
// file.
void TestProgram::openDatabaseSaysWhenItCannot() {
    ScriptedDialogs dialogs;
    TempDataFolder data;
    {
        app::Program program(dialogs, data.folder());
        program.start(QString());
        platform::PackageIcon& icon = *program.mainWindow().ui().OLE2;
        QStringList opened;
        icon.setOpener([&](const QString& path) {
            opened << path;
            return false;
        });
        QTest::mouseDClick(&icon, Qt::LeftButton);
        QCOMPARE(opened, QStringList{mapdb::databasePath(data.folder())});
        QCOMPARE(dialogs.messages.size(), 1);
        QVERIFY2(dialogs.messages.first().contains(
                     QDir::toNativeSeparators(mapdb::databasePath(data.folder()))) &&
                     dialogs.messages.first().contains(QLatin1String("could not be opened")),
                 qPrintable(dialogs.messages.first()));
    }
    dialogs.messages.clear();
    app::Program team(dialogs, data.folder(),
                      std::make_unique<mapdb::PostgresMarkStore>(mapdb::PostgresAddress::parse(
                          QStringLiteral("postgresql://mapper@maps.example:5433/townplan"))),
                      app::Program::Sources{});
    team.start(QString());
    platform::PackageIcon& icon = *team.mainWindow().ui().OLE2;
    bool openerCalled = false;
    icon.setOpener([&](const QString&) { return openerCalled = true; });
    QTest::mouseDClick(&icon, Qt::LeftButton);
    QVERIFY(!openerCalled);
    QCOMPARE(dialogs.messages.size(), 1);
    const QString& told = dialogs.messages.first();
    QVERIFY2(told.contains(QLatin1String("\"townplan\" on maps.example:5433")), qPrintable(told));
    QVERIFY2(!told.contains(QLatin1String("DB1.sqlite")), qPrintable(told));
    QVERIFY(icon.toolTip().contains(QLatin1String("\"townplan\" on maps.example:5433")));
}

QTEST_MAIN(TestProgram)
#include "tst_program.moc"

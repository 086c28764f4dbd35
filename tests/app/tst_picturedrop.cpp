/*
 * Drives the real program with synthetic drag and drop and judges the outcome by snapshots of its
 * visible state. One test runs two programs side by side, feeds the same pictures to one through
 * its menu command and to the other through drops, and requires equal snapshots after each
 * picture. The other takes a snapshot, drops something unsuitable and requires the snapshot to be
 * unchanged. Both wait for the window to be exposed before dropping, because the events go to its
 * native window handle.
 */
#include "support/GuardedFifo.h"
#include "support/Pictures.h"
#include "support/ScriptedDialogs.h"
#include "support/TempDataFolder.h"

#include "app/Program.h"
#include "platform/PictureBox.h"
#include "platform/PictureFile.h"
#include "shell/Form1.h"
#include "ui_form1.h"

#include <QDir>
#include <QDropEvent>
#include <QMimeData>
#include <QTest>
#include <QUrl>
#include <QWindow>

namespace {

// What Open Image changes, seen from outside.
struct Shown {
    QString text9;
    QString fileName;
    QString fileTitle;
    QString dialogTitle;
    QImage picture;
    QString toolTip;
    QImage workingCopy;
    QStringList messages;
    // Compares member by member, so a field added here is checked by both tests without further
    // code.
    friend bool operator==(const Shown&, const Shown&) = default;
};

Shown shown(app::Program& program, const ScriptedDialogs& dialogs) {
    shell::Form1& form = program.mainWindow();
    Ui::Form1& ui = form.ui();
    // The working copy is written in the background; reading it before the writes end could give
    // the previous picture or a partial one.
    program.pictureFiles().workingCopy().waitForWrites();
    // Values are matched to the fields by position. The first four are all strings, so a swapped
    // pair would still compile.
    return {ui.Text9->text(),
            form.commonDialog1().fileName(),
            form.commonDialog1().fileTitle(),
            form.commonDialog1().dialogTitle,
            ui.Picture1->document().image(),
            ui.Picture1->toolTip(),
            platform::loadPicture(program.pictureFiles().workingCopy().path()).image,
            dialogs.messages};
}

// A drag that enters the main window at a point and is dropped there, sent to the window as
// the window system sends it: the window finds the widget under the point that takes drops.
// Whether the window took the drag, and the drop.
std::pair<bool, bool> dropOn(shell::Form1& form, QPoint at, const QMimeData& data) {
    QWindow* window = form.windowHandle();
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, &data,
                          Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &enter);
    QDragMoveEvent move(at, enter.possibleActions(), &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &move);
    // No button is held at the moment of a drop. The drop is sent even if the enter was refused,
    // so its own answer is tested too.
    QDropEvent drop(at, enter.possibleActions(), &data, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &drop);
    return {enter.isAccepted(), drop.isAccepted()};
}

// Gives the centre in window coordinates, which dropOn expects. A 100 by 20 widget at (30, 40) in
// its window has its own centre at (49, 9), giving (79, 49).
QPoint centreOf(const QWidget* widget) {
    return widget->mapTo(widget->window(), widget->rect().center());
}

// The file is closed, and its bytes flushed, when the local QFile goes out of scope, so the caller
// can use the path at once.
QString writeFile(const TempDataFolder& data, const QString& name, const QByteArray& bytes) {
    const QString path = data.filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    return path;
}

}  // namespace

// Dropping a picture file on the main window opens it as File > Open Image does when that file
// is chosen; anything else dropped is refused and changes nothing.
class TestPictureDrop : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    // Qt Test pairs a test with its rows by the _data suffix and runs it once per row, so the two
    // names must change together.
    void aDroppedPictureOpensAsOpenImageDoes_data();
    void aDroppedPictureOpensAsOpenImageDoes();
    void anythingElseDroppedChangesNothing_data();
    void anythingElseDroppedChangesNothing();
};

void TestPictureDrop::aDroppedPictureOpensAsOpenImageDoes_data() {
    QTest::addColumn<QString>("where");
    // The values are object names, which the test looks up with findChild.
    QTest::newRow("on the map") << "Picture1";
    QTest::newRow("on the map-name box") << "Text9";
    QTest::newRow("on a list column") << "Text1";
}

void TestPictureDrop::aDroppedPictureOpensAsOpenImageDoes() {
    QFETCH(QString, where);
    TempDataFolder maps;
    const QString first = maps.filePath(QStringLiteral("harbour.png"));
    // The space must survive the trip through a URL, as Text9 is later compared with the plain
    // file name.
    const QString second = maps.filePath(QStringLiteral("town plan.png"));
    QVERIFY(testMap(300, 200).save(first));
    // The size differs from the first picture's, so a picture left over from the first pass cannot
    // pass for the second.
    QVERIFY(testMap(240, 330).save(second));

    // The same two pictures, one by Open Image, one dropped.
    ScriptedDialogs opened;
    TempDataFolder openedData;
    app::Program byDialog(opened, openedData.folder());
    byDialog.start(QString());
    ScriptedDialogs dropped;
    TempDataFolder droppedData;
    // The dialogs and the data folder are declared before the program that uses them, so they are
    // destroyed after it.
    app::Program byDrop(dropped, droppedData.folder());
    byDrop.start(QString());
    QVERIFY(QTest::qWaitForWindowExposed(&byDrop.mainWindow()));
    int finished = 0;
    // Connected after start, which reports a finished command of its own; only the two drops are
    // counted.
    connect(&byDrop, &app::Program::commandFinished, this, [&] { ++finished; });

    // The second pass drops onto a window that already shows a picture, so replacing one is
    // covered as well.
    for (const QString& path : {first, second}) {
        opened.openAnswers.push_back(path);
        byDialog.mainWindow().ui().Open->trigger();
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(path)});
        data.setText(path);  // as file managers add
        QWidget* target = byDrop.mainWindow().findChild<QWidget*>(where);
        QVERIFY(target);
        QCOMPARE(dropOn(byDrop.mainWindow(), centreOf(target), data), std::make_pair(true, true));
        QCOMPARE(shown(byDrop, dropped), shown(byDialog, opened));
        QCOMPARE(byDrop.mainWindow().ui().Text9->text(), QFileInfo(path).fileName());
    }
    QCOMPARE(finished, 2);           // each drop a command of its own
    QVERIFY(dropped.asked.empty());  // no dialog shown
}

void TestPictureDrop::anythingElseDroppedChangesNothing_data() {
    QTest::addColumn<QString>("what");
    QTest::newRow("text") << "text";
    QTest::newRow("a picture's path as text") << "path as text";
    QTest::newRow("two pictures") << "two pictures";
    QTest::newRow("a text file") << "text file";
    QTest::newRow("a picture's name on a text file") << "text file named png";
    QTest::newRow("a folder") << "folder";
    QTest::newRow("a file that is not there") << "missing";
    QTest::newRow("a named pipe") << "fifo";
    QTest::newRow("a remote picture") << "remote";
}

void TestPictureDrop::anythingElseDroppedChangesNothing() {
    QFETCH(QString, what);
    TempDataFolder maps;
    const QString picture = maps.filePath(QStringLiteral("harbour.png"));
    const QString other = maps.filePath(QStringLiteral("town.png"));
    QVERIFY(testMap(300, 200).save(picture));
    QVERIFY(testMap(100, 100).save(other));
    QDir(maps.path()).mkdir(QStringLiteral("folder"));
    const QString fifoPath = maps.filePath(QStringLiteral("pipe.png"));
    // Made for every row, though only one drops it. Its .png name means the name alone cannot tell
    // it from a picture.
    GuardedFifo fifo(fifoPath);

    QMimeData data;
    if (what == QLatin1String("text")) {
        data.setText(QStringLiteral("hotel"));
    } else if (what == QLatin1String("path as text")) {
        data.setText(picture);
    } else if (what == QLatin1String("two pictures")) {
        data.setUrls({QUrl::fromLocalFile(picture), QUrl::fromLocalFile(other)});
    } else if (what == QLatin1String("text file")) {
        data.setUrls({QUrl::fromLocalFile(writeFile(maps, QStringLiteral("notes.txt"), "x\n"))});
    } else if (what == QLatin1String("text file named png")) {
        // The name promises a picture but the content is two bytes of text, so a check of the
        // extension alone would let it through.
        data.setUrls({QUrl::fromLocalFile(writeFile(maps, QStringLiteral("fake.png"), "x\n"))});
    } else if (what == QLatin1String("folder")) {
        data.setUrls({QUrl::fromLocalFile(maps.filePath(QStringLiteral("folder")))});
    } else if (what == QLatin1String("missing")) {
        data.setUrls({QUrl::fromLocalFile(maps.filePath(QStringLiteral("gone.png")))});
    } else if (what == QLatin1String("fifo")) {
        QVERIFY(fifo.created());
        data.setUrls({QUrl::fromLocalFile(fifoPath)});
    } else {
        data.setUrls({QUrl(QStringLiteral("https://maps.example/harbour.png"))});
    }

    ScriptedDialogs dialogs;
    TempDataFolder data1;
    app::Program program(dialogs, data1.folder());
    program.start(QString());
    QVERIFY(QTest::qWaitForWindowExposed(&program.mainWindow()));
    // A map open already, which must stay as it is.
    dialogs.openAnswers.push_back(other);
    program.mainWindow().ui().Open->trigger();
    // The snapshot includes the messages shown so far, so a refusal that opened a message box
    // would fail the comparison below.
    const Shown before = shown(program, dialogs);
    for (const char* where : {"Picture1", "Text9"}) {
        QWidget* target = program.mainWindow().findChild<QWidget*>(QLatin1String(where));
        QCOMPARE(dropOn(program.mainWindow(), centreOf(target), data),
                 std::make_pair(false, false));
        QCOMPARE(shown(program, dialogs), before);
    }
    // Opening a named pipe for reading normally blocks until a writer appears, so a drop has to be
    // refused without opening it.
    QVERIFY2(!fifo.rescued(), "the named pipe was opened");
}

// The moc include must follow the class, because Q_OBJECT is used in a source file rather than a
// header.
QTEST_MAIN(TestPictureDrop)
#include "tst_picturedrop.moc"

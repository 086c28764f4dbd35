#include "support/GuardedFifo.h"
#include "support/Pictures.h"
#include "support/ScriptedDialogs.h"
#include "support/TempDataFolder.h"

#include "canvas/PictureFiles.h"
#include "platform/PictureBox.h"
#include "platform/ReplacingFile.h"
#include "shell/Form1.h"
#include "ui_form1.h"

#include <QDir>
#include <QFile>
#include <QPrinter>
#include <QTemporaryDir>
#include <QTest>

using platform::PictureBox;
using platform::PictureDocument;

namespace {

QByteArray bytesOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct Fixture {
    ScriptedDialogs dialogs;
    TempDataFolder data;
    shell::Form1 form{dialogs};
    canvas::PictureFiles files{dialogs, dialogs, data.folder()};
    QImage map = testMap(300, 200);
    QString mapPath;

    Fixture() {
        files.attach(form);
        QDir(data.path()).mkdir(QStringLiteral("maps"));
        mapPath = data.filePath(QStringLiteral("maps/town.jpg"));
        map.save(mapPath, "PNG");  // lossless, whatever the name says
    }
    Ui::Form1& ui() { return form.ui(); }
    // The working copy, once every write handed to it is done.
    QString workingCopy() {
        files.workingCopy().waitForWrites();
        return canvas::workingCopyPath(data.folder());
    }
    void open(const QString& path) {
        dialogs.openAnswers.push_back(path);
        files.openImage();
    }
    QString writeFile(const QString& name, const QByteArray& bytes) {
        const QString path = data.filePath(QStringLiteral("maps/") + name);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        return path;
    }
};

}  // namespace

class TestPictureFiles : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void openImageShowsThePictureAndTakesItsName();
    void openImageCancelledOrUnreadableChangesNothing();
    void openImageRefusesANamedPipeAtOnce();
    void bigPictureIsClippedToTheMapArea();
    void saveAsksForAMapNameFirst();
    void saveMovesTheMarksIntoThePictureAndWritesBothFiles();
    void saveCancelledWritesNothing();
    void saveFailuresAreReportedAndHarmNothing();
    void saveRefusesAFormatThatCannotBeWrittenBeforeConfirming();
    void saveProposesANewNameAndAsksBeforeWritingOverTheMap();
    void printPrintsThePictureWithItsDrawing();
    void workingCopyIsWrittenInTheBackground();
    void workingCopyReplacesALinkInItsPlace();
};

void TestPictureFiles::openImageShowsThePictureAndTakesItsName() {
    Fixture f;
    f.ui().Picture18->document().setPicture(testMap(5, 5));
    f.ui().Picture1->setToolTip(QStringLiteral("Open a Map to work with (Use File- Open)"));
    f.open(f.mapPath);

    const ScriptedDialogs::Asked& asked = f.dialogs.asked.back();
    QCOMPARE(asked.title, QStringLiteral("Select a file to open"));
    QVERIFY2(asked.filter.startsWith(QLatin1String("*.bmp,.jpeg,*.jpg,*.gif,*.png (")),
             qPrintable(asked.filter));
    for (const char* pattern : {"*.bmp", "*.jpg", "*.jpeg", "*.gif", "*.png"}) {
        QVERIFY2(asked.filter.contains(QLatin1String(pattern)), pattern);
    }
    PictureBox& box = *f.ui().Picture1;
    QCOMPARE(box.document().picture(), f.map);
    QCOMPARE(box.document().image(), f.map);
    QCOMPARE(box.size() - QSize(2 * box.frameWidth(), 2 * box.frameWidth()), f.map.size());
    QVERIFY(f.ui().Picture18->document().picture().isNull());
    QVERIFY(f.ui().Picture18->document().heldSnapshot().isNull());
    QCOMPARE(box.toolTip(), QString());
    QCOMPARE(f.ui().Text9->text(), QStringLiteral("town.jpg"));
    QCOMPARE(QImage(f.workingCopy()).convertToFormat(QImage::Format_RGB32), f.map);
    QVERIFY(f.dialogs.messages.isEmpty());

    // A second map replaces the first, drawing and all.
    box.document().lineBox({20, 40}, {60, 80});
    const QImage harbour = testMap(120, 90).mirrored();
    const QString harbourPath = f.data.filePath(QStringLiteral("maps/harbour.png"));
    harbour.save(harbourPath);
    QVERIFY(f.files.openFile(harbourPath));
    QCOMPARE(box.document().image(), harbour);
    QCOMPARE(f.ui().Text9->text(), QStringLiteral("harbour.png"));
}

void TestPictureFiles::openImageCancelledOrUnreadableChangesNothing() {
    Fixture f;
    f.open(f.mapPath);
    f.ui().Picture1->document().lineBox({20, 40}, {60, 80});
    const QImage shown = f.ui().Picture1->document().image();
    const QByteArray workingCopy = bytesOf(f.workingCopy());

    f.files.openImage();  // cancelled
    const QString broken = f.writeFile(QStringLiteral("broken.jpg"), "not a picture");
    f.open(broken);

    QCOMPARE(f.dialogs.messages.size(), 1);
    QVERIFY2(f.dialogs.messages.first().contains(QLatin1String("broken.jpg")),
             qPrintable(f.dialogs.messages.first()));
    QCOMPARE(f.ui().Picture1->document().image(), shown);
    QCOMPARE(f.ui().Picture1->document().picture(), f.map);
    QCOMPARE(f.ui().Text9->text(), QStringLiteral("town.jpg"));
    QCOMPARE(bytesOf(f.workingCopy()), workingCopy);
}

void TestPictureFiles::openImageRefusesANamedPipeAtOnce() {
    Fixture f;
    f.open(f.mapPath);
    const QString path = f.data.filePath(QStringLiteral("maps/pipe.png"));
    GuardedFifo fifo(path);
    QVERIFY(fifo.created());
    f.open(path);
    QVERIFY2(!fifo.rescued(), "the named pipe was opened");
    QCOMPARE(f.dialogs.messages.size(), 1);
    QVERIFY2(f.dialogs.messages.first().contains(QLatin1String("pipe.png")) &&
                 f.dialogs.messages.first().contains(QLatin1String("not a regular file")),
             qPrintable(f.dialogs.messages.first()));
    QCOMPARE(f.ui().Picture1->document().picture(), f.map);
    QCOMPARE(f.ui().Text9->text(), QStringLiteral("town.jpg"));
}

void TestPictureFiles::bigPictureIsClippedToTheMapArea() {
    Fixture f;
    QImage big(2000, 1500, QImage::Format_RGB32);
    big.fill(Qt::red);
    const QString path = f.data.filePath(QStringLiteral("maps/big.png"));
    big.save(path);
    QVERIFY(f.files.openFile(path));
    f.form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.form));
    const QImage window = f.form.grab().toImage();
    // The right panel still shows its own controls, not the map.
    for (QWidget* control : std::initializer_list<QWidget*>{f.ui().Text9, f.ui().Combo1,
                                                            f.ui().VScroll1, f.ui().HScroll1}) {
        const QPoint centre = control->mapTo(&f.form, control->rect().center());
        QVERIFY2(window.pixelColor(centre) != QColor(Qt::red), qPrintable(control->objectName()));
    }
    QVERIFY(window.pixelColor(f.ui().Picture1->mapTo(&f.form, QPoint(100, 100))) ==
            QColor(Qt::red));
}

void TestPictureFiles::saveAsksForAMapNameFirst() {
    Fixture f;
    f.open(f.mapPath);
    f.ui().Text9->clear();
    const QString target = f.data.filePath(QStringLiteral("maps/out.png"));
    f.dialogs.saveAnswers.push_back(target);
    QFile::remove(f.workingCopy());
    f.files.save();
    QCOMPARE(f.dialogs.messages,
             QStringList{QStringLiteral("Enter a Map Name in the Fields unter 'Enter File Name : "
                                        "(Name of Map to be stored)' ")});
    QVERIFY(!QFile::exists(target));
    QVERIFY(!QFile::exists(f.workingCopy()));
}

void TestPictureFiles::saveMovesTheMarksIntoThePictureAndWritesBothFiles() {
    Fixture f;
    f.open(f.mapPath);
    PictureBox& box = *f.ui().Picture1;
    box.document().lineBox({20, 40}, {60, 80});
    const QImage marked = box.document().image();
    const QString target = f.data.filePath(QStringLiteral("maps/marked.png"));
    f.dialogs.saveAnswers.push_back(target);
    f.files.save();

    QCOMPARE(f.dialogs.asked.back().kind, QStringLiteral("save"));
    QCOMPARE(f.dialogs.asked.back().title, QStringLiteral("Select a file to open"));
    QCOMPARE(f.dialogs.messages, QStringList{QStringLiteral("File to save: ") + target});
    QCOMPARE(box.document().picture(), marked);  // the marks are part of the picture now
    QCOMPARE(f.ui().Picture18->document().heldSnapshot().image(), marked);
    QCOMPARE(QImage(target).convertToFormat(QImage::Format_RGB32), marked);
    // The working copy holds the picture layer as it was before the marks moved into it.
    QCOMPARE(QImage(f.workingCopy()).convertToFormat(QImage::Format_RGB32), f.map);
    box.document().cls();
    QCOMPARE(box.document().image(), marked);  // nothing left to take off
}

void TestPictureFiles::saveCancelledWritesNothing() {
    Fixture f;
    f.open(f.mapPath);
    f.ui().Picture1->document().lineBox({20, 40}, {60, 80});
    const QByteArray original = bytesOf(f.mapPath);
    f.files.save();  // the dialog still names the opened map; the user cancels
    QVERIFY(f.dialogs.messages.isEmpty());
    QCOMPARE(bytesOf(f.mapPath), original);
    QCOMPARE(f.ui().Picture1->document().picture(), f.map);
}

void TestPictureFiles::saveFailuresAreReportedAndHarmNothing() {
    Fixture f;
    // No picture yet: told so, and not even asked where to save.
    f.ui().Text9->setText(QStringLiteral("town.jpg"));
    f.files.save();
    QCOMPARE(f.dialogs.messages.size(), 1);
    QVERIFY(f.dialogs.asked.empty());
    QVERIFY(!QFile::exists(canvas::workingCopyPath(f.data.folder())));

    // A file that cannot be written, over an existing good one: a folder stands in its way.
    f.open(f.mapPath);
    f.dialogs.messages.clear();
    const QString blocked = f.data.filePath(QStringLiteral("maps/blocked.png"));
    QVERIFY(QDir().mkpath(blocked));
    f.dialogs.saveAnswers.push_back(blocked);
    f.files.save();
    QVERIFY2(f.dialogs.messages.size() == 2,
             qPrintable(f.dialogs.messages.join(QStringLiteral(" | "))));
    QVERIFY2(f.dialogs.messages.last().contains(QLatin1String("blocked.png")),
             qPrintable(f.dialogs.messages.last()));
    QVERIFY(QFileInfo(blocked).isDir());
}

// Qt reads GIF but cannot write it. A map opened as town.gif is proposed as town-marked.png; a name
// whose format cannot be written is refused with the formats that can be, before "File to save"
// and before the marks move into the picture.
void TestPictureFiles::saveRefusesAFormatThatCannotBeWrittenBeforeConfirming() {
    Fixture f;
    const QString gifMap = f.data.filePath(QStringLiteral("maps/town.gif"));
    QVERIFY(testMap(40, 30).save(gifMap, "PNG"));  // read by its content, whatever its name
    f.open(gifMap);
    PictureBox& box = *f.ui().Picture1;
    const QImage layer = box.document().picture();
    box.document().lineBox({20, 40}, {40, 60});
    const QImage drawn = box.document().image();

    const QString gifTarget = f.data.filePath(QStringLiteral("maps/out.gif"));
    f.dialogs.saveAnswers.push_back(gifTarget);
    f.files.save();
    QCOMPARE(f.dialogs.asked.back().kind, QStringLiteral("save"));
    const QString proposed = f.dialogs.asked.back().start;
    QCOMPARE(proposed, f.data.filePath(QStringLiteral("maps/town-marked.png")));
    QCOMPARE(f.dialogs.messages.size(), 1);
    const QString& refusal = f.dialogs.messages.first();
    QVERIFY2(refusal.contains(QLatin1String("out.gif")) && refusal.contains(QLatin1String(".png")),
             qPrintable(refusal));
    QVERIFY(!refusal.startsWith(QLatin1String("File to save")));
    QVERIFY(!QFile::exists(gifTarget));
    QCOMPARE(box.document().picture(),
             layer);  // the marks are still only drawn: Undo can take them off
    QCOMPARE(box.document().image(), drawn);

    // The proposed name saves.
    f.dialogs.messages.clear();
    f.dialogs.saveAnswers.push_back(proposed);
    f.files.save();
    QCOMPARE(f.dialogs.messages, QStringList{QStringLiteral("File to save: ") + proposed});
    QCOMPARE(QImage(proposed).convertToFormat(QImage::Format_RGB32), drawn);
}

// Save never proposes the map picture itself: a name beside it, so Enter, Yes, OK leaves the map
// as it was. Saving onto it all the same asks a question of its own, No by default; only Yes
// writes the marks into it.
void TestPictureFiles::saveProposesANewNameAndAsksBeforeWritingOverTheMap() {
    Fixture f;
    const QString seaside = f.data.filePath(QStringLiteral("maps/seaside-town.png"));
    QVERIFY(f.map.save(seaside, "PNG"));
    f.open(seaside);
    f.ui().Picture1->document().lineBox({20, 40}, {60, 80});
    const QImage drawn = f.ui().Picture1->document().image();
    const QByteArray original = bytesOf(seaside);

    const QString proposed = f.data.filePath(QStringLiteral("maps/seaside-town-marked.png"));
    f.dialogs.saveAnswers.push_back(std::nullopt);  // cancelled: only the proposal is looked at
    f.files.save();
    QCOMPARE(f.dialogs.asked.back().start, proposed);

    // Onto the map picture, spelt another way: asked, and the default No writes nothing.
    const QString sameMap = f.data.filePath(QStringLiteral("maps/../maps/seaside-town.png"));
    for (const std::optional<bool> answer : {std::optional<bool>(), std::optional<bool>(false)}) {
        f.dialogs.saveAnswers.push_back(sameMap);
        if (answer) {
            f.dialogs.askAnswers.push_back(*answer);
        }
        f.files.save();
        QCOMPARE(f.dialogs.questions.size(), answer ? 2 : 1);
        QVERIFY2(f.dialogs.questions.last().startsWith(
                     QLatin1String("This is the map picture itself (") + seaside),
                 qPrintable(f.dialogs.questions.last()));
        QCOMPARE(bytesOf(seaside), original);
        QVERIFY(f.dialogs.messages.isEmpty());
        QCOMPARE(f.ui().Picture1->document().picture(), f.map);  // the marks are still only drawn
    }

    // The proposal saves beside the map, asking nothing.
    f.dialogs.saveAnswers.push_back(proposed);
    f.files.save();
    QCOMPARE(f.dialogs.questions.size(), 2);
    QCOMPARE(QImage(proposed).convertToFormat(QImage::Format_RGB32), drawn);
    QCOMPARE(bytesOf(seaside), original);
    // The next Save proposes the same name again, not town-marked-marked.png.
    f.dialogs.saveAnswers.push_back(std::nullopt);
    f.files.save();
    QCOMPARE(f.dialogs.asked.back().start, proposed);

    // Yes writes into the map picture.
    f.dialogs.saveAnswers.push_back(seaside);
    f.dialogs.askAnswers.push_back(true);
    f.files.save();
    QCOMPARE(f.dialogs.questions.size(), 3);
    QCOMPARE(QImage(seaside).convertToFormat(QImage::Format_RGB32), drawn);
}

void TestPictureFiles::printPrintsThePictureWithItsDrawing() {
    Fixture f;
    f.open(f.mapPath);
    f.ui().Picture1->document().lineBox({20, 40}, {60, 80});
    const QString pdf = f.data.filePath(QStringLiteral("map.pdf"));
    f.dialogs.printAnswers.push_back([&](QPrinter& printer) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        return true;
    });
    f.files.print();
    QVERIFY(bytesOf(pdf).startsWith("%PDF"));
    QVERIFY(bytesOf(pdf).size() > 1000);

    // A cancelled print dialog prints nothing.
    const QString other = f.data.filePath(QStringLiteral("other.pdf"));
    f.dialogs.printAnswers.push_back([&](QPrinter& printer) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(other);
        return false;
    });
    f.files.print();
    QVERIFY(!QFile::exists(other));
    QVERIFY(f.dialogs.messages.isEmpty());
}

// The working copy is written off the window's thread: the newest of pictures opened one
// after another ends on disk, and a write that fails is told, naming the file, once it is
// known, leaving the map shown.
void TestPictureFiles::workingCopyIsWrittenInTheBackground() {
    Fixture f;
    const QImage big = testMap(1500, 1200);
    const QString bigPath = f.data.filePath(QStringLiteral("maps/big.png"));
    QVERIFY(big.save(bigPath));
    const QImage small = testMap(120, 90);
    const QString smallPath = f.data.filePath(QStringLiteral("maps/small.png"));
    QVERIFY(small.save(smallPath));
    QVERIFY(f.files.openFile(bigPath));
    QVERIFY(f.files.openFile(smallPath));
    QVERIFY(f.files.openFile(bigPath));
    QVERIFY(f.files.openFile(smallPath));
    QCOMPARE(f.ui().Text9->text(), QStringLiteral("small.png"));
    QCOMPARE(QImage(f.workingCopy()).convertToFormat(QImage::Format_RGB32), small);
    QVERIFY(!f.files.workingCopy().busy());

    // A folder where the file should be: the write fails after Open Image has returned.
    QVERIFY(QFile::remove(f.workingCopy()));
    QVERIFY(QDir(f.data.path()).mkdir(QStringLiteral("temp.png")));
    QVERIFY(f.files.openFile(bigPath));
    QCOMPARE(f.ui().Picture1->document().picture(), big);
    QVERIFY(!f.files.workingCopy().waitForWrites());
    const std::optional<platform::FileError> failure = f.files.workingCopy().lastFailure();
    QVERIFY(failure);
    QVERIFY2(failure->where().contains(QStringLiteral("temp.png")), qPrintable(failure->text()));
    // Noted as the background's failure, in the one shape, and no message box of its own.
    QTRY_COMPARE(f.dialogs.notices.size(), 1);
    QCOMPARE(f.dialogs.notices.first(),
             platform::failureLine(*failure, canvas::PictureFiles::workingCopyAction()));
    QVERIFY2(f.dialogs.messages.isEmpty(), qPrintable(f.dialogs.messages.join(u'|')));
}

// A link planted where the working copy goes is replaced by the working copy itself; what it
// points to, in another folder, is left as it was or not made.
void TestPictureFiles::workingCopyReplacesALinkInItsPlace() {
    for (const bool targetExists : {true, false}) {
        Fixture f;
        QTemporaryDir elsewhere;
        const QString victim = elsewhere.filePath(QStringLiteral("victim.txt"));
        if (targetExists) {
            QFile file(victim);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("kept\n");
        }
        const QString copy = canvas::workingCopyPath(f.data.folder());
        QVERIFY(QFile::link(victim, copy));
        QVERIFY(f.files.openFile(f.mapPath));
        QVERIFY(f.files.workingCopy().waitForWrites());
        QCOMPARE(platform::pathKind(copy), platform::PathKind::RegularFile);
        QCOMPARE(QImage(copy).convertToFormat(QImage::Format_RGB32), f.map);
        QCOMPARE(bytesOf(victim), targetExists ? QByteArray("kept\n") : QByteArray());
        QCOMPARE(QFileInfo::exists(victim), targetExists);
        QCOMPARE(QDir(elsewhere.path()).count(), targetExists ? 3u : 2u);
    }
}

QTEST_MAIN(TestPictureFiles)
#include "tst_picturefiles.moc"

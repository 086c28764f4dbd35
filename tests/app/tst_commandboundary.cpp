/*
 * Runs commands that fail in different ways through app::CommandBoundary and checks what reaches
 * the user: one message of three lines, or one status line for a background failure. A data table
 * pairs each failing command with the first line, the parts of the second and the remedy its
 * message must carry. ScriptedDialogs keeps the messages for the checks, while BrokenMessages
 * throws from its message box, to show that no exception gets out of run().
 */
#include "support/ScriptedDialogs.h"

#include "app/CommandBoundary.h"
#include "mapdb/SqliteMarkStore.h"
#include "platform/PictureFile.h"

#include <QDir>
#include <QFile>
#include <QMainWindow>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <new>
#include <stdexcept>

// Lets a std::function stand in a QTest data column, which holds its values by meta type.
Q_DECLARE_METATYPE(std::function<void()>)

namespace {

// Dialogs whose message box itself fails.
class BrokenMessages final : public platform::Dialogs {
  public:
    std::optional<QString> openFile(QWidget*, const QString&, const QString&,
                                    const QString&) override {
        return std::nullopt;
    }
    std::optional<QString> saveFile(QWidget*, const QString&, const QString&,
                                    const QString&) override {
        return std::nullopt;
    }
    bool choosePrinter(QWidget*, QPrinter&) override { return false; }
    void message(QWidget*, const QString&) override {
        // Counted before the throw, so the test can tell that the box was asked for at all.
        ++asked;
        throw std::bad_alloc();
    }
    int asked = 0;
};

}  // namespace

class TestCommandBoundary : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;

    // The files live in dir_, which removes them when the test object goes, so each row can still
    // read its file when it runs.
    QString fileWith(const QString& name, const QByteArray& bytes) {
        const QString path = dir_.filePath(name);
        QFile file(path);
        if (file.open(QIODevice::WriteOnly)) {
            file.write(bytes);
        }
        return path;
    }

  private Q_SLOTS:
    // Whatever fails, and however deep, the user reads one shape, a line each: what could not
    // be done, which file or server and why, what to do.
    void everyFailureIsToldInOneShape_data() {
        QTest::addColumn<std::function<void()>>("command");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QStringList>("where");  // what the second line names
        QTest::addColumn<QString>("todo");

        // The file has content but does not begin with the header of an SQLite database. An empty
        // file would not do, as SQLite takes one for a new, empty database.
        const QString garbage = fileWith(QStringLiteral("DB1.sqlite"), QByteArray(4096, 'x'));
        QTest::newRow("a database that is no database")
            << std::function<void()>([garbage] {
                   mapdb::SqliteMarkStore store(garbage);
                   store.mapCounts();
               })
            << "Open Image failed."
            << QStringList{QDir::toNativeSeparators(garbage), QStringLiteral("cannot be read"),
                           QStringLiteral("it is not a database")}
            << platform::remedy(platform::Remedy::MoveFileAway);

        // The file stands where the path needs a folder, so no DB1.sqlite can be made below it.
        const QString file = fileWith(QStringLiteral("plain"), "a file");
        QTest::newRow("a data folder that is a file")
            << std::function<void()>([file] {
                   mapdb::SqliteMarkStore store(file + QStringLiteral("/DB1.sqlite"));
                   store.mapCounts();
               })
            << "Open Image failed."
            << QStringList{QStringLiteral("The data folder"), QDir::toNativeSeparators(file),
                           QStringLiteral("it is a file, not a folder")}
            << platform::remedy(platform::Remedy::UseAnotherFolder);

        const QString notPicture = fileWith(QStringLiteral("town.png"), "not a picture");
        QTest::newRow("a picture file that is no picture")
            << std::function<void()>([notPicture] {
                   // loadPicture hands its failure back as a value, so it is thrown here to reach
                   // the boundary as an exception.
                   if (auto failure = platform::loadPicture(notPicture).failure) {
                       throw *failure;
                   }
               })
            << "Open Image failed."
            << QStringList{QDir::toNativeSeparators(notPicture), QStringLiteral("cannot be opened")}
            << platform::remedy(platform::Remedy::ChoosePicture);

        QTest::newRow("a failure that says what could not be done")
            << std::function<void()>([] {
                   platform::DbError failure(QStringLiteral("The database \"team\" on db:5432"),
                                             QStringLiteral("cannot be read: the server is not "
                                                            "reachable"),
                                             platform::Remedy::CheckServer);
                   // An action set on the failure takes the place of the first line "Open Image
                   // failed.", which the other rows get from the command's name.
                   failure.setAction(
                       QStringLiteral("The stored marks of \"town.png\" could not "
                                      "be read"));
                   throw failure;
               })
            << "The stored marks of \"town.png\" could not be read."
            << QStringList{QStringLiteral("The database \"team\" on db:5432 cannot be read: the "
                                          "server is not reachable.")}
            << platform::remedy(platform::Remedy::CheckServer);

        // The bytes c3 a9 are the UTF-8 form of U+00E9, so the message must show one letter; read
        // as Latin-1 they would give two.
        QTest::newRow("a runtime error, its text in UTF-8")
            << std::function<void()>([] { throw std::out_of_range("slot -1 \xc3\xa9"); })
            << "Open Image failed."
            << QStringList{QStringLiteral(
                   "The program met an error it did not expect: slot -1 \u00e9.")}
            << platform::remedy(platform::Remedy::ReportIt);
        // An int has no what() text, so the second line ends after the general sentence, without a
        // colon.
        QTest::newRow("no std::exception at all")
            << std::function<void()>([] { throw 42; }) << "Open Image failed."
            << QStringList{QStringLiteral("The program met an error it did not expect.")}
            << platform::remedy(platform::Remedy::ReportIt);
    }
    void everyFailureIsToldInOneShape() {
        QFETCH(std::function<void()>, command);
        QFETCH(QString, action);
        QFETCH(QStringList, where);
        QFETCH(QString, todo);
        ScriptedDialogs dialogs;
        QWidget window;
        // Set only when the boundary asks for its parent window, so the last check proves that it
        // did ask.
        QWidget* parentAsked = nullptr;
        app::CommandBoundary boundary(dialogs, [&]() -> QWidget* {
            parentAsked = &window;
            return &window;
        });
        QVERIFY(!boundary.run(QStringLiteral("Open Image"), command));
        QCOMPARE(dialogs.messages.size(), 1);
        const QStringList lines = dialogs.messages.first().split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines[0], action);
        // The second line is checked by its parts, so a row need not give its whole wording.
        for (const QString& named : where) {
            QVERIFY2(lines[1].contains(named), qPrintable(lines[1]));
        }
        // Exactly one full stop at the end: the text "slot -1 é" brings none and gets one, and a
        // reason that has its own must not end in two.
        QVERIFY2(lines[1].endsWith(QLatin1Char('.')) && !lines[1].endsWith(QLatin1String("..")),
                 qPrintable(lines[1]));
        QCOMPARE(lines[2], todo);
        QCOMPARE(parentAsked, &window);
    }

    // A failure in the background is noted in the main window's status line, in the same
    // shape on one line, and opens no message box.
    void aBackgroundFailureIsNotedWithoutABox() {
        ScriptedDialogs dialogs;
        QMainWindow window;
        app::CommandBoundary boundary(dialogs, [&]() -> QWidget* { return &window; });
        const platform::FileError failure(QStringLiteral("The working copy \"/d/temp.png\""),
                                          QStringLiteral("cannot be written: No space left on "
                                                         "device"),
                                          platform::Remedy::FreeSpace);
        // Action and reason come without a full stop; the note adds one after each and joins the
        // three parts with spaces.
        boundary.note(failure, QStringLiteral("The map picture could not be kept"));
        QVERIFY(dialogs.messages.isEmpty());
        QCOMPARE(window.statusBar()->currentMessage(),
                 QStringLiteral("The map picture could not be kept. The working copy "
                                "\"/d/temp.png\" cannot be written: No space left on device. "
                                "Free some space on that disk, then try again."));
    }

    void commandThatEndsWellSaysNothing() {
        ScriptedDialogs dialogs;
        app::CommandBoundary boundary(dialogs, [] { return nullptr; });
        int runs = 0;
        QVERIFY(boundary.run(QStringLiteral("Save"), [&] { ++runs; }));
        // The count rules out a command that was run twice, or not at all although run() returned
        // true.
        QCOMPARE(runs, 1);
        QVERIFY(dialogs.messages.isEmpty());
    }

    // Even a message box that fails lets nothing out; the failure goes to the terminal.
    void failingMessageBoxLetsNothingOut() {
        BrokenMessages dialogs;
        app::CommandBoundary boundary(dialogs, [] { return nullptr; });
        bool escaped = false;
        // The test catches for itself, so an exception that got out shows as a failed check on
        // escaped.
        try {
            QVERIFY(!boundary.run(QStringLiteral("Print"),
                                  [] { throw std::runtime_error("no printer"); }));
        } catch (...) {
            escaped = true;
        }
        QVERIFY(!escaped);
        // One attempt only: a box that failed is not asked for again.
        QCOMPARE(dialogs.asked, 1);
    }
};

// QTEST_MAIN builds a QApplication, which the widgets in these tests need.
QTEST_MAIN(TestCommandBoundary)
#include "tst_commandboundary.moc"

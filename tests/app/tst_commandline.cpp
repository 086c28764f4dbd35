// The command line: every option checked before a display is needed, usage errors told with
// status 2, the command a run asks for and what it needs.

#include "app/CommandLine.h"
#include "app/DatabaseChoice.h"
#include "app/ExportCommand.h"
#include "app/ProgressLine.h"

#include <QTest>

#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>

// Lets the needs column of the data table hold this type.
Q_DECLARE_METATYPE(app::Needs)

namespace {

// What a stream was given, read back from its temporary file.
QString contents(std::FILE* file) {
    // The stream has just been written, so it is taken back to its start; rewind also writes out
    // what is still buffered.
    std::rewind(file);
    QByteArray bytes;
    char buffer[4096];
    // Each block is added by the length really read, 5000 bytes as 4096 and 904, and a read of 0
    // ends the loop.
    while (const std::size_t read = std::fread(buffer, 1, sizeof buffer, file)) {
        bytes.append(buffer, static_cast<qsizetype>(read));
    }
    return QString::fromLocal8Bit(bytes);
}

// What one parse left behind. A status means that the run ends there with it; needs, picture and
// dataDir are filled in only without one, and needs is optional so that an unasked one cannot pass
// for an answer.
struct Outcome {
    std::optional<int> status;
    QString out;
    QString err;
    std::optional<app::Needs> needs;
    QString picture;
    QString dataDir;
};

// Both option groups are added before the parse, as their options must be known by then. Each call
// starts from a new CommandLine, so no row sees what another one gave.
Outcome parse(const QStringList& arguments) {
    app::CommandLine commandLine;
    const app::DatabaseOptions database;
    commandLine.add(database);
    const app::ExportOptions exporting;
    commandLine.add(exporting);
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    Outcome outcome;
    // The program's own path comes first, as in argv. The messages are still expected to begin
    // with the bare name tessmar-map, without this folder.
    outcome.status = commandLine.parse(
        QStringList{QStringLiteral("/some/where/tessmar-map")} + arguments, out, err);
    outcome.out = contents(out);
    outcome.err = contents(err);
    // A tmpfile is deleted when it is closed, so both texts are read before this.
    std::fclose(out);
    std::fclose(err);
    if (!outcome.status) {
        outcome.needs = commandLine.needs();
        outcome.picture = commandLine.picture();
        outcome.dataDir = commandLine.dataDir();
    }
    return outcome;
}

}  // namespace

// A function ending in _data fills the table for the test named before that ending, which then
// runs once for each row.
class TestCommandLine : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void usageErrorsAreToldWithStatusTwo_data();
    void usageErrorsAreToldWithStatusTwo();
    void aRunNeedsOnlyWhatItsCommandNeeds_data();
    void aRunNeedsOnlyWhatItsCommandNeeds();
    void helpListsTheOptionsAndTheExitStatuses();
    void theToolkitsOwnArgumentsAreLeftToIt();
    void namesAreEscapedOnATerminal_data();
    void namesAreEscapedOnATerminal();
};

// The told column holds a part of the message, not all of it; "--export needs --map NAME", for
// one, stops in mid-sentence.
void TestCommandLine::usageErrorsAreToldWithStatusTwo_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("told");

    QTest::newRow("unknown option")
        << QStringList{QStringLiteral("--bogus")} << QStringLiteral("Unknown option 'bogus'.");
    QTest::newRow("unknown short option")
        << QStringList{QStringLiteral("-x")} << QStringLiteral("Unknown option 'x'.");
    QTest::newRow("value missing")
        << QStringList{QStringLiteral("--data-dir")} << QStringLiteral("'--data-dir'");
    // The option that lacks its value is the last word; town.png stands before it and cannot serve
    // as the value.
    QTest::newRow("value missing before a picture")
        << QStringList{QStringLiteral("town.png"), QStringLiteral("--database")}
        << QStringLiteral("'--database'");
    QTest::newRow("two pictures")
        << QStringList{QStringLiteral("one.png"), QStringLiteral("two.png")}
        << QStringLiteral("One picture can be opened at start; 2 were given (one.png, two.png).");
    QTest::newRow("--append alone") << QStringList{QStringLiteral("--append")}
                                    << QStringLiteral("--append belongs to --copy-to.");
    QTest::newRow("--map alone") << QStringList{QStringLiteral("--map"), QStringLiteral("town.png")}
                                 << QStringLiteral("--map belongs to --export.");
    QTest::newRow("--export without --map")
        << QStringList{QStringLiteral("--export"), QStringLiteral("out.csv")}
        << QStringLiteral("--export needs --map NAME");
    // town.png is given twice: after --map it is the name of a map, and by itself it is a picture
    // to open, which is what the export refuses.
    QTest::newRow("--export with a picture to open")
        << QStringList{QStringLiteral("--export"), QStringLiteral("out.csv"),
                       QStringLiteral("--map"), QStringLiteral("town.png"),
                       QStringLiteral("town.png")}
        << QStringLiteral("--export opens no picture");
    // The rest of the row is in order, with a GeoJSON file, a map and a picture, so the malformed
    // code is the one thing left to tell.
    QTest::newRow("--crs that is no EPSG code")
        << QStringList{QStringLiteral("--export=out.geojson"), QStringLiteral("--map=town.png"),
                       QStringLiteral("--picture=town.png"), QStringLiteral("--crs=UTM 33N")}
        << QStringLiteral(
               "--crs takes a coordinate system by its EPSG code, as EPSG:NNNN "
               "(such as EPSG:32633), not \"UTM 33N\".");
    // The ending of the file name sets the format: .csv refuses the very code that an export to
    // .geojson takes.
    QTest::newRow("--crs with a table")
        << QStringList{QStringLiteral("--export=out.csv"), QStringLiteral("--map=town.png"),
                       QStringLiteral("--picture=town.png"), QStringLiteral("--crs=EPSG:32633")}
        << QStringLiteral("--crs belongs to an export as GeoJSON (.geojson)");
    QTest::newRow("--crs without --picture")
        << QStringList{QStringLiteral("--export=out.geojson"), QStringLiteral("--map=town.png"),
                       QStringLiteral("--crs=EPSG:32633")}
        << QStringLiteral("no --picture was given");
    QTest::newRow("--crs with --import")
        << QStringList{QStringLiteral("--import=in.csv"), QStringLiteral("--map=a.png"),
                       QStringLiteral("--crs=EPSG:32633")}
        << QStringLiteral("--crs belongs to --export.");
    QTest::newRow("--csv-for-spreadsheet alone")
        << QStringList{QStringLiteral("--csv-for-spreadsheet")}
        << QStringLiteral("--csv-for-spreadsheet belongs to --export.");
    QTest::newRow("--csv-for-spreadsheet with GeoJSON")
        << QStringList{QStringLiteral("--export=out.geojson"), QStringLiteral("--map=town.png"),
                       QStringLiteral("--csv-for-spreadsheet")}
        << QStringLiteral("--csv-for-spreadsheet belongs to an export as a table (.csv).");
    QTest::newRow("--dry-run alone") << QStringList{QStringLiteral("--dry-run")}
                                     << QStringLiteral("--dry-run belongs to --import.");
    QTest::newRow("--import without --map")
        << QStringList{QStringLiteral("--import=in.csv"), QStringLiteral("--dry-run")}
        << QStringLiteral("--import needs --map NAME");
    QTest::newRow("--import with an option of the export")
        << QStringList{QStringLiteral("--import=in.csv"), QStringLiteral("--map=a.png"),
                       QStringLiteral("--csv-for-spreadsheet")}
        << QStringLiteral("--csv-for-spreadsheet belongs to --export.");
    // The message does not follow the order of the arguments: --import is given first here, yet
    // --export is named first.
    QTest::newRow("--import and --export")
        << QStringList{QStringLiteral("--import=in.csv"), QStringLiteral("--map=a.png"),
                       QStringLiteral("--export=out.csv")}
        << QStringLiteral("--export and --import cannot be given together.");
    QTest::newRow("--list-maps with --map")
        << QStringList{QStringLiteral("--list-maps"), QStringLiteral("--map=a.png")}
        << QStringLiteral("--list-maps and --map cannot be given together.");
    QTest::newRow("--list-maps with a picture to open")
        << QStringList{QStringLiteral("--list-maps"), QStringLiteral("town.png")}
        << QStringLiteral("--list-maps opens no window, so no picture town.png either.");
    QTest::newRow("two commands")
        << QStringList{QStringLiteral("--export"),  QStringLiteral("out.csv"),
                       QStringLiteral("--map"),     QStringLiteral("town.png"),
                       QStringLiteral("--copy-to"), QStringLiteral("postgresql:///maps")}
        << QStringLiteral("--copy-to and --export cannot be given together.");
    QTest::newRow("a command with a picture to open")
        << QStringList{QStringLiteral("--copy-to"), QStringLiteral("postgresql:///maps"),
                       QStringLiteral("town.png")}
        << QStringLiteral("--copy-to opens no window, so no picture town.png either.");
}

void TestCommandLine::usageErrorsAreToldWithStatusTwo() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, told);
    const Outcome outcome = parse(arguments);
    // Compared as an optional, so a parse that gave no status at all fails here too.
    QCOMPARE(outcome.status, std::optional<int>(2));
    QVERIFY2(outcome.err.startsWith(QStringLiteral("tessmar-map: ")), qPrintable(outcome.err));
    QVERIFY2(outcome.err.contains(told), qPrintable(outcome.err));
    QVERIFY2(outcome.err.contains(QStringLiteral("--help")), qPrintable(outcome.err));
    // A usage error leaves the output stream empty, so a script that reads it cannot take the
    // error for a result.
    QVERIFY(outcome.out.isEmpty());
}

// Window is expected when the program itself is to open, Pictures for an export drawn as an image,
// and Nothing for copies, tables and lists. An empty picture or dataDir means that none was given.
void TestCommandLine::aRunNeedsOnlyWhatItsCommandNeeds_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<app::Needs>("needs");
    QTest::addColumn<QString>("picture");
    QTest::addColumn<QString>("dataDir");

    QTest::newRow("nothing") << QStringList{} << app::Needs::Window << QString() << QString();
    QTest::newRow("a picture and a data folder")
        << QStringList{QStringLiteral("--data-dir"), QStringLiteral("/tmp/maps"),
                       QStringLiteral("town.png")}
        << app::Needs::Window << QStringLiteral("town.png") << QStringLiteral("/tmp/maps");
    // fusion is the value of the toolkit's -style. Taken for a picture it would make two with
    // town.png, and the row would be refused.
    QTest::newRow("the toolkit's style beside a picture")
        << QStringList{QStringLiteral("-style"), QStringLiteral("fusion"),
                       QStringLiteral("town.png")}
        << app::Needs::Window << QStringLiteral("town.png") << QString();
    QTest::newRow("a copy") << QStringList{QStringLiteral("--copy-to=postgresql:///maps"),
                                           QStringLiteral("--append")}
                            << app::Needs::Nothing << QString() << QString();
    // The ending decides here too: out.png has to be painted and needs Pictures, while out.geojson
    // in the next row needs Nothing.
    QTest::newRow("an export") << QStringList{QStringLiteral("--export"), QStringLiteral("out.png"),
                                              QStringLiteral("--map"), QStringLiteral("town.png"),
                                              QStringLiteral("--data-dir=/tmp/d")}
                               << app::Needs::Pictures << QString() << QStringLiteral("/tmp/d");
    QTest::newRow("an export to a table")
        << QStringList{QStringLiteral("--export=out.geojson"), QStringLiteral("--map"),
                       QStringLiteral("town.png")}
        << app::Needs::Nothing << QString() << QString();
    // The code is accepted in small letters. The file after --picture is not a picture to open, so
    // the picture column stays empty.
    QTest::newRow("GeoJSON placed on the earth")
        << QStringList{QStringLiteral("--export=out.geojson"), QStringLiteral("--map=town.png"),
                       QStringLiteral("--picture=plan.png"), QStringLiteral("--crs=epsg:32633")}
        << app::Needs::Nothing << QString() << QString();
    QTest::newRow("an import") << QStringList{QStringLiteral("--import=in.geojson"),
                                              QStringLiteral("--map=town.png"),
                                              QStringLiteral("--dry-run")}
                               << app::Needs::Nothing << QString() << QString();
    QTest::newRow("the list of maps") << QStringList{QStringLiteral("--list-maps")}
                                      << app::Needs::Nothing << QString() << QString();
}

void TestCommandLine::aRunNeedsOnlyWhatItsCommandNeeds() {
    QFETCH(QStringList, arguments);
    QFETCH(app::Needs, needs);
    QFETCH(QString, picture);
    QFETCH(QString, dataDir);
    const Outcome outcome = parse(arguments);
    QVERIFY2(!outcome.status, qPrintable(outcome.err));
    QVERIFY(outcome.err.isEmpty());
    QCOMPARE(outcome.needs, std::optional<app::Needs>(needs));
    QCOMPARE(outcome.picture, picture);
    QCOMPARE(outcome.dataDir, dataDir);
}

void TestCommandLine::helpListsTheOptionsAndTheExitStatuses() {
    // --help answers beside a mistake too, as the user asked for it.
    for (const QStringList& arguments :
         {QStringList{QStringLiteral("--help")}, QStringList{QStringLiteral("-h")},
          QStringList{QStringLiteral("--bogus"), QStringLiteral("--help")}}) {
        const Outcome outcome = parse(arguments);
        // This holds for the third list too, although --bogus by itself gives status 2.
        QCOMPARE(outcome.status, std::optional<int>(0));
        QVERIFY(outcome.err.isEmpty());
        QVERIFY2(outcome.out.startsWith(QStringLiteral("Usage: tessmar-map [options] [picture]\n")),
                 qPrintable(outcome.out));
        // The digits are looked for with two spaces on either side, as they stand in the list of
        // exit statuses; a bare 0 could match elsewhere in the text.
        for (const QString& word :
             {QStringLiteral("--data-dir <dir>"), QStringLiteral("--database <url>"),
              QStringLiteral("--copy-to <url>"), QStringLiteral("--export <file>"),
              QStringLiteral("--version"), QStringLiteral("Exit status:"), QStringLiteral("  0  "),
              QStringLiteral("  1  "), QStringLiteral("  2  ")}) {
            QVERIFY2(outcome.out.contains(word), qPrintable(word));
        }
    }
    const Outcome version = parse({QStringLiteral("--version")});
    QCOMPARE(version.status, std::optional<int>(0));
    // TESSMAR_VERSION is a string literal joined to its neighbours at compile time, so the test
    // follows the version set by the build.
    QCOMPARE(version.out, QStringLiteral("tessmar-map " TESSMAR_VERSION "\n"));
}

void TestCommandLine::theToolkitsOwnArgumentsAreLeftToIt() {
    // Nine words become four. -platform and --style each take the word after them along, and
    // -reverse goes alone. After -- nothing counts as an option, so the last -style stays as a
    // plain name, and the -- stays as well.
    const QStringList arguments = {
        QStringLiteral("tessmar-map"), QStringLiteral("-platform"), QStringLiteral("offscreen"),
        QStringLiteral("--style"),     QStringLiteral("fusion"),    QStringLiteral("-reverse"),
        QStringLiteral("town.png"),    QStringLiteral("--"),        QStringLiteral("-style")};
    QCOMPARE(app::withoutToolkitArguments(arguments),
             (QStringList{QStringLiteral("tessmar-map"), QStringLiteral("town.png"),
                          QStringLiteral("--"), QStringLiteral("-style")}));
}

void TestCommandLine::namesAreEscapedOnATerminal_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::newRow("an escape sequence") << QStringLiteral("map \x1b]0;owned\x07\x1b[2J.png\n")
                                        << QStringLiteral("map \\x1B]0;owned\\x07\\x1B[2J.png\n");
    // U+009B is the one-character form of ESC [, so a terminal that honours it would take 31m for
    // a colour change.
    QTest::newRow("a C1 control") << QStringLiteral("a\u009b31mb\n")
                                  << QStringLiteral("a\\u009B31mb\n");
    // Left as it is, the carriage return would send the cursor back and let fake.png write over
    // the start of the line.
    QTest::newRow("a carriage return inside")
        << QStringLiteral("Exported 2 marks of a\rfake.png\n")
        << QStringLiteral("Exported 2 marks of a\\x0Dfake.png\n");
    QTest::newRow("backspace, tab and delete")
        << QStringLiteral("a\bb\tc\x7f") << QStringLiteral("a\\x08b\\x09c\\x7F");
    // A carriage return at the very start passes, as a progress line uses it to write over itself,
    // and so do line breaks; only one further inside is escaped.
    QTest::newRow("a progress line and line breaks")
        << QStringLiteral("\rExporting: 5\nTry this.\n")
        << QStringLiteral("\rExporting: 5\nTry this.\n");
    // Letters outside ASCII are no control characters and pass unchanged.
    QTest::newRow("letters of any script")
        << QStringLiteral("Straße über 東京.png") << QStringLiteral("Straße über 東京.png");
}

// Said on a terminal, a text from outside cannot steer it; said into a file, it is as it is.
void TestCommandLine::namesAreEscapedOnATerminal() {
    QFETCH(QString, text);
    QFETCH(QString, shown);
    // A pseudo-terminal gives say() a stream that is a real terminal: what is written to slave can
    // be read back from master.
    int master = -1;
    int slave = -1;
    QCOMPARE(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    termios raw{};
    QCOMPARE(::tcgetattr(slave, &raw), 0);
    ::cfmakeraw(&raw);  // the bytes as written, no CR added before each LF
    QCOMPARE(::tcsetattr(slave, TCSANOW, &raw), 0);
    // From here on the stream owns slave, and closing the stream closes it.
    std::FILE* terminal = ::fdopen(slave, "w");
    QVERIFY(terminal != nullptr);
    app::say(terminal, text);
    // This writes out the buffer and closes the only slave end. With that end still open, the loop
    // below would wait for more bytes once it had read them all.
    std::fclose(terminal);
    QByteArray bytes;
    char buffer[4096];
    // With the slave closed and its bytes read, Linux answers with -1 (EIO) rather than 0; either
    // one ends the loop.
    for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;) {
        bytes.append(buffer, n);
    }
    ::close(master);
    QCOMPARE(QString::fromLocal8Bit(bytes), shown);

    std::FILE* file = std::tmpfile();
    app::say(file, text);
    QCOMPARE(contents(file), text);
    std::fclose(file);
}

// Only a QCoreApplication is built, so the tests run without a display, as the parse itself has
// to.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"

/*
 * Runs the commands that work on stored marks without a window: export to a file, import from one,
 * and a list of the map names. usageError() checks the options alone, command() tells which
 * command was asked for and what it needs from the desktop, and run() opens the chosen store and
 * calls exportToFile(), importFromFile() or listMaps(). These turn the outcome into messages and
 * an exit status, with results on the output stream and progress, warnings and refusals on the
 * error stream. run() relies on usageError() having passed: it does not check again that --map was
 * given.
 */
#include "app/ExportCommand.h"

#include "app/ProgressLine.h"
#include "canvas/PictureFiles.h"
#include "export/ExportFormat.h"
#include "export/Georeference.h"
#include "export/MarkImport.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>

#include <cstring>

namespace app {

namespace {

// Gives back the exit status, so that run() can tell the reason and return in one statement.
int refuse(const QString& text) {
    say(stderr, QStringLiteral("tessmar-map: %1\n").arg(text));
    return 2;
}

}  // namespace

// The outcome is judged in a fixed order: a failure first, then a problem, then success, so the
// count of written marks is told only when neither stopped the export. Marks that could not be
// read do not change the status; they are reported and the export still gives 0.
int exportToFile(mapdb::MarkStore& store, const mapexport::ExportRequest& request, std::FILE* out,
                 std::FILE* err) {
    ProgressLine progress(err);
    const mapexport::ExportOutcome outcome =
        mapexport::exportMap(store, request, [&](const QString& stage, qint64 done, qint64 total) {
            QString line = QStringLiteral("%1 of %2: %3").arg(stage, request.mapName).arg(done);
            // A negative total means the number of marks is not known. With done 200 the line ends
            // in "200" then, and in "200 of 500" when the total is 500.
            if (total >= 0) {
                line += QStringLiteral(" of %1").arg(total);
            }
            progress.show(stage, line, done == total);
        });
    // Ends the progress line before a message or the result is written, as both may share one
    // terminal.
    progress.end();
    // A failure carries its own description and is worded by failureLine(); a problem, handled
    // below, comes with a finished message. Both say that nothing was written.
    if (outcome.failure) {
        say(err, QStringLiteral("tessmar-map: %1\n")
                     .arg(platform::failureLine(*outcome.failure,
                                                QStringLiteral("Nothing was written"))));
        return 2;
    }
    if (outcome.problem != mapexport::Problem::None) {
        QString text = outcome.message;
        // The options that would help are named here because they belong to the command line and
        // not to the export. Each addition starts with a space, as it follows a finished sentence,
        // and "Nothing was written." comes after it.
        if (outcome.problem == mapexport::Problem::FileExists) {
            text += QStringLiteral(" Give --force to replace it.");
        } else if (outcome.problem == mapexport::Problem::NeedsCrs) {
            text += QStringLiteral(" Give it with --crs EPSG:NNNN.");
        }
        say(err, QStringLiteral("tessmar-map: %1 Nothing was written.\n").arg(text));
        // A read that broke off is a failure on the way, not a refusal of what was asked.
        return outcome.problem == mapexport::Problem::ReadFailed ? 1 : 2;
    }
    // Goes to the error stream, so that someone who keeps only the standard output still sees that
    // the file lacks some marks.
    if (outcome.skipped > 0) {
        say(err, QStringLiteral("tessmar-map: %1 stored mark(s) of %2 could not be read and were "
                                "left out.\n")
                     .arg(outcome.skipped)
                     .arg(request.mapName));
    }
    // The number goes in first and the two texts in one arg() call, so a map name that holds "%3"
    // is printed as it is and not replaced by the file's path.
    say(out, QStringLiteral("Exported %1 marks of %2 to %3.\n")
                 .arg(outcome.written)
                 .arg(request.mapName, QDir::toNativeSeparators(request.file)));
    return 0;
}

// A trial run and a real import take the same path through importMarks(), which gets dryRun in the
// request; only the stage name and the closing message differ here.
int importFromFile(mapdb::MarkStore& store, const mapexport::ImportRequest& request, std::FILE* out,
                   std::FILE* err) {
    ProgressLine progress(err);
    const QString stage = request.dryRun ? QStringLiteral("Checking the marks")
                                         : QStringLiteral("Importing the marks");
    // The callback brings a count but no total, so the line cannot tell by itself when it is the
    // last. The caller says so: false for each call during the import, true once the outcome is
    // known.
    const auto show = [&](qint64 done, bool last) {
        progress.show(stage, QStringLiteral("%1 into %2: %3").arg(stage, request.mapName).arg(done),
                      last);
    };
    const mapexport::ImportOutcome outcome =
        mapexport::importMarks(store, request, [&](qint64 done) { show(done, false); });
    // Shows the final count only after success. After a failure it would present marks as imported
    // although none were stored; the line is then simply ended and the message follows.
    if (outcome.ok()) {
        show(outcome.marks, true);
    }
    progress.end();
    if (!outcome.ok()) {
        say(err, QStringLiteral("tessmar-map: %1\n").arg(outcome.message));
        return 2;
    }
    const QString file = QDir::toNativeSeparators(request.file);
    // Both messages put the number in first and then the two names together, so a percent sign in
    // a file or map name does no harm.
    if (request.dryRun) {
        say(out, QStringLiteral("%1 marks of %2 would be imported into %3; nothing was stored "
                                "(--dry-run).\n")
                     .arg(outcome.marks)
                     .arg(file, request.mapName));
    } else {
        say(out, QStringLiteral("Imported %1 marks from %2 into %3.\n")
                     .arg(outcome.marks)
                     .arg(file, request.mapName));
    }
    return 0;
}

int listMaps(mapdb::MarkStore& store, std::FILE* out) {
    // Collected as bytes and written in one call, so that names come out in UTF-8 whatever the
    // locale, for scripts to read. A map town.png with 12 marks gives "town.png", a tab, "12" and
    // a line end.
    QByteArray lines;
    // Nothing is sorted here: the order by name that the help promises is the order mapCounts()
    // gives. A store without marks prints nothing, and the status is still 0.
    for (const mapdb::MapCount& map : store.mapCounts()) {
        lines += map.mapName.toUtf8();
        lines += '\t';
        lines += QByteArray::number(map.marks);
        lines += '\n';
    }
    std::fwrite(lines.constData(), 1, std::size_t(lines.size()), out);
    std::fflush(out);
    return 0;
}

// These texts state rules that usageError(), run() and exportToFile() carry out, such as which
// options go together and which status follows, so a change to one needs a change to the other.
ExportOptions::ExportOptions()
    : export_(QStringLiteral("export"),
              QStringLiteral("Write every stored mark of the map --map names to <file> and exit, "
                             "without opening a window. The extension chooses the format: .csv "
                             "(a table), .geojson (features in the picture's pixels, y as "
                             "negative numbers; with --crs in longitude and latitude) or .png, "
                             ".jpg, .bmp (the map picture with every mark and its labels drawn "
                             "in). Exit status 0 when written; 2, with "
                             "a message and no file left, for an unknown map name, an unknown "
                             "extension, an existing <file> (without --force) or a write that "
                             "fails."),
              QStringLiteral("file")),
      map_(QStringLiteral("map"),
           QStringLiteral("With --export or --import: the map name the marks are stored under, "
                          "such as town.png."),
           QStringLiteral("name")),
      picture_(QStringLiteral("picture"),
               QStringLiteral("With --export to a picture: the map picture to draw the marks on "
                              "(default: the working copy of the picture last opened, temp.png "
                              "in the data folder); a world file beside it (.pgw, .jgw, .tfw, "
                              ".bpw, .wld) is written beside the export too. With --export to "
                              "a .csv: the map picture whose world file gives the columns "
                              "map_x, map_y, map_x2 and map_y2; to a .geojson: the one whose "
                              "world file (with --crs) places the marks on the earth."),
               QStringLiteral("file")),
      force_(QStringLiteral("force"),
             QStringLiteral("With --export: replace <file> when it exists.")),
      csvForSpreadsheet_(
          QStringLiteral("csv-for-spreadsheet"),
          QStringLiteral("With --export to a .csv: write each text that begins with =, +, -, @, "
                         "a tab or a carriage return with an apostrophe before it, so that a "
                         "spreadsheet shows it rather than running it as a formula. Without it "
                         "every text is written exactly as stored.")),
      listMaps_(QStringLiteral("list-maps"),
                QStringLiteral("Print each map name marks are stored under and its number of "
                               "marks, tab-separated, one a line, sorted by name, and exit.")),
      import_(QStringLiteral("import"),
              QStringLiteral("Append the marks of <file> (a .csv or .geojson file as --export "
                             "writes it) to the map --map names, all in one transaction, and "
                             "exit. Every mark is checked: the first bad line or feature is "
                             "named, nothing is stored, and the exit status is 2."),
              QStringLiteral("file")),
      dryRun_(QStringLiteral("dry-run"),
              QStringLiteral("With --import: check every mark and say how many would come in, "
                             "storing none.")),
      crs_(QStringLiteral("crs"),
           QStringLiteral("With --export to a .geojson and --picture: the coordinate system of "
                          "the map picture's world file, by its EPSG code (such as EPSG:32633 "
                          "for WGS 84 / UTM zone 33N). The marks are then written in longitude "
                          "and latitude on WGS 84, as GeoJSON (RFC 7946) gives positions, "
                          "transformed by PROJ. GeoJSON of a map picture with a world file is "
                          "refused without it; a code PROJ does not know is refused."),
           QStringLiteral("code")) {}

// An option left out here would be unknown to the parser, and the command line would be refused
// with status 2 when it is given.
void ExportOptions::addTo(QCommandLineParser& parser) const {
    parser.addOption(export_);
    parser.addOption(map_);
    parser.addOption(picture_);
    parser.addOption(force_);
    parser.addOption(csvForSpreadsheet_);
    parser.addOption(listMaps_);
    parser.addOption(import_);
    parser.addOption(dryRun_);
    parser.addOption(crs_);
}

// The commands are taken in turn, --list-maps, --import, then --export, and each branch returns.
// Later checks can therefore count on the earlier commands being absent, and moving one changes
// what the others mean.
QString ExportOptions::usageError(const QCommandLineParser& parser) const {
    if (parser.isSet(listMaps_)) {
        // --list-maps goes with no other option of this group, so the list holds all the rest. A
        // new option has to be added here as well, or it would be silently accepted.
        for (const QCommandLineOption* option : {&export_, &import_, &map_, &picture_, &force_,
                                                 &dryRun_, &csvForSpreadsheet_, &crs_}) {
            if (parser.isSet(*option)) {
                return QStringLiteral("--list-maps and --%1 cannot be given together.")
                    .arg(option->names().first());
            }
        }
        return {};
    }
    if (parser.isSet(import_)) {
        if (parser.isSet(export_)) {
            return QStringLiteral("--export and --import cannot be given together.");
        }
        // Only the options that import does not use are listed; --map and --dry-run are missing
        // from the list because they belong to it too.
        for (const QCommandLineOption* option : {&picture_, &force_, &csvForSpreadsheet_, &crs_}) {
            if (parser.isSet(*option)) {
                return QStringLiteral("--%1 belongs to --export.").arg(option->names().first());
            }
        }
        if (!parser.isSet(map_)) {
            return QStringLiteral(
                "--import needs --map NAME, the map name to store the marks under.");
        }
        return {};
    }
    // --import has returned above, so --dry-run stands without it here, with --export or alone.
    if (parser.isSet(dryRun_)) {
        return QStringLiteral("--dry-run belongs to --import.");
    }
    if (!parser.isSet(export_)) {
        // No command of this group was given, so an option that is left has nothing to work on:
        // --force alone, for example, is answered with "--force belongs to --export."
        for (const QCommandLineOption* option :
             {&map_, &picture_, &force_, &csvForSpreadsheet_, &crs_}) {
            if (parser.isSet(*option)) {
                return QStringLiteral("--%1 belongs to --export.").arg(option->names().first());
            }
        }
        return {};
    }
    // CommandLine would refuse the picture as well, but its checks come after those of the groups,
    // and this message can point to --picture.
    if (!parser.positionalArguments().isEmpty()) {
        return QStringLiteral(
            "--export opens no picture; the picture the marks are drawn on is given with "
            "--picture.");
    }
    if (!parser.isSet(map_)) {
        return QStringLiteral(
            "--export needs --map NAME, the map name the marks are stored under.");
    }
    // An extension that names no format gives nothing. The checks below that depend on the format
    // then let it pass, so that the user is not told about --crs when the file name is what is
    // wrong.
    const std::optional<mapexport::Format> format = mapexport::formatOf(parser.value(export_));
    if (parser.isSet(crs_)) {
        // Looks at the form of the code only. Whether PROJ knows it is asked in run().
        if (!mapexport::isEpsgName(parser.value(crs_))) {
            return QStringLiteral(
                       "--crs takes a coordinate system by its EPSG code, as "
                       "EPSG:NNNN (such as EPSG:32633), not \"%1\".")
                .arg(parser.value(crs_));
        }
        if (format && format != mapexport::Format::GeoJson) {
            return QStringLiteral(
                "--crs belongs to an export as GeoJSON (.geojson): a table gives the map "
                "coordinates in the world file's own units, and a picture keeps its pixels.");
        }
        // Checked after the format, so that --crs with a .csv is told that it does not belong
        // there, rather than asked for a --picture that would not help.
        if (!parser.isSet(picture_)) {
            return QStringLiteral(
                "--crs names the coordinate system of the world file of the map picture "
                "given with --picture, and no --picture was given.");
        }
    }
    // town.geojson with --csv-for-spreadsheet is refused here, while town.csv passes.
    if (format && format != mapexport::Format::Csv && parser.isSet(csvForSpreadsheet_)) {
        return QStringLiteral("--csv-for-spreadsheet belongs to an export as a table (.csv).");
    }
    return {};
}

std::optional<Command> ExportOptions::command(const QCommandLineParser& parser) const {
    if (parser.isSet(export_)) {
        // A table is written with no application for the desktop at all; a picture's labels
        // need fonts.
        const bool picture =
            mapexport::formatOf(parser.value(export_)) == mapexport::Format::Picture;
        // town.png needs Pictures, town.csv needs Nothing. An unknown extension compares unequal
        // to Picture and so needs nothing either.
        return Command{QStringLiteral("--export"), picture ? Needs::Pictures : Needs::Nothing};
    }
    if (parser.isSet(import_)) {
        return Command{QStringLiteral("--import"), Needs::Nothing};
    }
    if (parser.isSet(listMaps_)) {
        return Command{QStringLiteral("--list-maps"), Needs::Nothing};
    }
    return std::nullopt;
}

// Nothing is returned when none of this group's commands was given, so that the caller can go on.
// Otherwise the command has run, and the value is the program's exit status.
std::optional<int> ExportOptions::run(const QCommandLineParser& parser,
                                      const DatabaseOptions& database,
                                      const QProcessEnvironment& env,
                                      const platform::DataFolder& folder) const {
    // Opening waits until the lambda is called. That lets the checks for an export come before the
    // database is touched, and puts what the settings file or the address throws inside the try
    // blocks below.
    const auto store = [&] { return openStore(database.chosen(parser, env), folder); };
    if (parser.isSet(listMaps_)) {
        try {
            // The store is a temporary that lives to the end of this full expression, so it stays
            // open for the whole of listMaps() and is closed before the status is returned. The
            // import and export calls below work the same way.
            return listMaps(*store(), stdout);
        } catch (const platform::Failure& error) {
            return refuse(
                platform::failureLine(error, QStringLiteral("The maps cannot be listed")));
        }
    }
    if (parser.isSet(import_)) {
        try {
            // The braces fill the ImportRequest in the order of its members: the file, the map
            // name, and whether it is a trial run.
            return importFromFile(
                *store(), {parser.value(import_), parser.value(map_), parser.isSet(dryRun_)},
                stdout, stderr);
        } catch (const platform::Failure& error) {
            return refuse(platform::failureLine(error, QStringLiteral("Nothing was stored")));
        }
    }
    if (!parser.isSet(export_)) {
        return std::nullopt;
    }
    mapexport::ExportRequest request;
    request.file = parser.value(export_);
    request.mapName = parser.value(map_);
    request.replace = parser.isSet(force_);
    // Without the option csvReader keeps the default that ExportRequest gives it.
    if (parser.isSet(csvForSpreadsheet_)) {
        request.csvReader = mapexport::CsvReader::Spreadsheet;
    }
    const std::optional<mapexport::Format> format = mapexport::formatOf(request.file);
    if (format == mapexport::Format::Picture) {
        // A picture given by the user is passed on without a check here; only the default one is
        // looked for, because its absence needs a message that explains where it was expected.
        if (parser.isSet(picture_)) {
            request.picture = parser.value(picture_);
        } else {
            request.picture = canvas::workingCopyPath(folder);
            // Asked before the picture is looked for: a data folder that is not a folder would
            // also make the picture missing, and the user would be told of the wrong cause.
            if (const auto problem = folder.notAFolder()) {
                return refuse(
                    platform::failureLine(*problem, QStringLiteral("Nothing was written")));
            }
            if (!QFileInfo::exists(request.picture)) {
                return refuse(QStringLiteral("There is no map picture to draw the marks on: no "
                                             "--picture was given, and there is no working copy "
                                             "%1. Nothing was written.")
                                  .arg(QDir::toNativeSeparators(request.picture)));
            }
        }
    } else if (parser.isSet(picture_)) {
        // The map picture whose world file places a table's or a GeoJSON's marks.
        request.picture = parser.value(picture_);
    }
    if (parser.isSet(crs_)) {
        // Known to PROJ before the database is opened (which may create its file).
        request.crs = parser.value(crs_).toUpper();
        try {
            // The transform is made and dropped at once, only to learn whether the code is
            // accepted. The export gets the code itself in request.crs.
            mapexport::LonLatTransform::create(request.crs);
        } catch (const mapexport::CrsError& error) {
            return refuse(platform::failureLine(error, QStringLiteral("Nothing was written")));
        }
    }
    try {
        // exportToFile() tells its own refusals and gives their status. The handler below is for
        // what is thrown, by the opening of the store above all, and answers with status 2.
        return exportToFile(*store(), request, stdout, stderr);
    } catch (const platform::Failure& error) {  // the settings file, or the database
        return refuse(platform::failureLine(error, QStringLiteral("Nothing was written")));
    }
}

}  // namespace app

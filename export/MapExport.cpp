#include "export/MapExport.h"

#include "export/CsvWriter.h"
#include "export/ExportFormat.h"
#include "export/GeoJsonWriter.h"
#include "export/Georeference.h"
#include "export/MapNames.h"
#include "export/MarkedPicture.h"
#include "export/WorldFile.h"
#include "platform/Database.h"
#include "platform/Failure.h"
#include "platform/PictureFile.h"
#include "platform/ReplacingFile.h"

#include <QDir>
#include <QFileInfo>

#include <optional>

namespace mapexport {

namespace {

// Progress is told every so many marks, and once at the end of each stage.
constexpr qint64 kProgressEvery = 1024;

ExportOutcome refused(Problem problem, const QString& message) {
    ExportOutcome outcome;
    outcome.problem = problem;
    outcome.message = message;
    return outcome;
}

ExportOutcome refused(Problem problem, const platform::Failure& failure) {
    ExportOutcome outcome = refused(problem, failure.text());
    outcome.failure = failure;
    return outcome;
}

QString shown(const QString& path) {
    return QDir::toNativeSeparators(path);
}

ExportOutcome fileExists(const QString& path) {
    return refused(
        Problem::FileExists,
        QStringLiteral("Cannot export to %1: the file already exists.").arg(shown(path)));
}

// Whether the target may be written: nothing is there, or (when it is to be replaced) a regular
// file. Anything else is refused whatever was asked: writing through a link, onto a device or
// into a pipe would change what the user never named, and a folder cannot be a file.
std::optional<ExportOutcome> refusedTarget(const ExportRequest& request) {
    const platform::PathKind kind = platform::pathKind(request.file);
    if (kind == platform::PathKind::Missing ||
        (kind == platform::PathKind::RegularFile && request.replace)) {
        return std::nullopt;
    }
    if (kind == platform::PathKind::RegularFile) {
        return fileExists(request.file);
    }
    return refused(Problem::NotAFile,
                   QStringLiteral("Cannot export to %1: it is %2, not a regular file, and is "
                                  "not replaced, even with --force.")
                       .arg(shown(request.file), platform::describe(kind)));
}

// A picture goes out with its world file when the map picture has one: that is written beside
// it under the same rules as the picture itself. When the map picture has none, a world file
// already beside the picture to be written would place it on the earth where it does not lie, so
// the export is refused rather than leave it there (or remove a file the user never named).
std::optional<ExportOutcome> refusedWorldFile(const ExportRequest& request,
                                              const std::optional<WorldFile>& world) {
    if (world) {
        const QString path = worldFileName(request.file);
        const platform::PathKind kind = platform::pathKind(path);
        if (kind == platform::PathKind::Missing ||
            (kind == platform::PathKind::RegularFile && request.replace)) {
            return std::nullopt;
        }
        if (kind == platform::PathKind::RegularFile) {
            return refused(Problem::FileExists,
                           QStringLiteral("Cannot export to %1: its world file %2 already exists.")
                               .arg(shown(request.file), shown(path)));
        }
        return refused(Problem::NotAFile,
                       QStringLiteral("Cannot export to %1: its world file %2 is %3, not a regular "
                                      "file, and is not replaced, even with --force.")
                           .arg(shown(request.file), shown(path), platform::describe(kind)));
    }
    QString found;
    try {
        worldFileBeside(request.file, &found);
    } catch (const platform::FileError&) {
        // One that cannot be read would still be taken for the picture's: found names it.
    }
    if (found.isEmpty()) {
        return std::nullopt;
    }
    return refused(Problem::StrayWorldFile,
                   QStringLiteral("Cannot export to %1: the world file %2 beside it would place "
                                  "the picture on the earth, and the map picture has no world "
                                  "file. Remove %2, or export under another name.")
                       .arg(shown(request.file), shown(found)));
}

}  // namespace

QString unknownMapMessage(mapdb::MarkStore& store, const QString& mapName) {
    QStringList stored;
    try {
        for (const mapdb::MapCount& map : store.mapCounts()) {
            stored << map.mapName;
        }
    } catch (const platform::DbError&) {
        // The names are a help only: without them the message still says what is wrong.
    }
    return QStringLiteral("No marks are stored under the map name \"%1\" in the database %2.%3")
        .arg(mapName, store.label(), didYouMean(closestNames(mapName, stored)));
}

namespace {

ExportOutcome unknownMap(mapdb::MarkStore& store, const QString& mapName) {
    return refused(Problem::UnknownMap, unknownMapMessage(store, mapName));
}

ExportOutcome cannotWrite(const QString& path, const QString& reason) {
    return refused(Problem::WriteFailed,
                   QStringLiteral("Cannot write %1: %2.").arg(shown(path), reason));
}

// Why a file cannot be opened to write: a missing folder is named as such.
QString openFailure(const platform::ReplacingFile& file, const QString& path) {
    const QDir folder = QFileInfo(path).absoluteDir();
    if (!folder.exists()) {
        return QStringLiteral("the folder %1 does not exist").arg(shown(folder.path()));
    }
    return file.errorString();
}

bool hasMarks(mapdb::MarkStore& store, const QString& mapName) {
    bool found = false;
    store.visitMarksOfMap(mapName, [&found](const mapdb::StoredMark&) {
        found = true;
        return false;  // one is enough
    });
    return found;
}

// Tells the progress every so many marks (always: now); false when the export is then to stop.
bool tell(const ExportRequest& request, const Progress& progress, const QString& stage, qint64 done,
          qint64 total, bool always) {
    if (!always && done % kProgressEvery != 0) {
        return true;
    }
    if (progress) {
        progress(stage, done, total);
    }
    return !(request.cancelled && request.cancelled());
}

ExportOutcome cancelled() {
    return refused(Problem::Cancelled, QStringLiteral("The export was cancelled."));
}

// What places the marks on the earth: the world file of the map picture, and for GeoJSON the
// transform to longitude and latitude.
struct Placing {
    std::optional<WorldFile> world;
    std::optional<Placement> placement;
};

// Finds the world file and, for GeoJSON, the coordinate system; a refusal when the world file
// cannot be read, when GeoJSON of a map placed on the earth has no coordinate system, or when
// the one given is unknown or has no world file to go with.
std::optional<ExportOutcome> findPlacing(const ExportRequest& request, Format format,
                                         Placing& placing) {
    const QString picture = request.mapPicture.isEmpty() ? request.picture : request.mapPicture;
    QString found;
    if (!picture.isEmpty()) {
        try {
            placing.world = worldFileBeside(picture, &found);
        } catch (const platform::FileError& error) {
            return refused(Problem::NoPicture, error);
        }
    }
    if (format != Format::GeoJson) {
        return std::nullopt;
    }
    if (placing.world && request.crs.isEmpty()) {
        return refused(
            Problem::NeedsCrs,
            QStringLiteral("The map picture %1 is placed on the earth by its world file %2, and "
                           "GeoJSON gives positions as longitude and latitude on WGS 84: the "
                           "coordinate system of the world file must be named, as EPSG:NNNN "
                           "(such as EPSG:32633 for WGS 84 / UTM zone 33N).")
                .arg(shown(picture), shown(found)));
    }
    if (request.crs.isEmpty()) {
        return std::nullopt;
    }
    if (!placing.world) {
        return refused(Problem::UnknownCrs,
                       picture.isEmpty()
                           ? QStringLiteral("The coordinate system %1 is that of a map picture's "
                                            "world file, and no map picture was given.")
                                 .arg(request.crs)
                           : QStringLiteral("The coordinate system %1 is that of a map picture's "
                                            "world file, and the map picture %2 has none beside "
                                            "it (such as %3).")
                                 .arg(request.crs, shown(picture),
                                      QFileInfo(worldFileName(picture)).fileName()));
    }
    std::shared_ptr<const LonLatTransform> transform;
    try {
        transform = LonLatTransform::create(request.crs);
    } catch (const CrsError& error) {
        return refused(Problem::UnknownCrs, error);
    }
    placing.placement = Placement{*placing.world, request.crs.toUpper(), std::move(transform)};
    return std::nullopt;
}

// A table or a FeatureCollection, one mark at a time.
ExportOutcome writeMarks(mapdb::MarkStore& store, const ExportRequest& request, Format format,
                         const Placing& placing, const Progress& progress) {
    platform::ReplacingFile file(request.file);
    if (!file.create()) {
        return cannotWrite(request.file, openFailure(file, request.file));
    }
    CsvWriter csv(file, {}, request.csvReader, placing.world);
    GeoJsonWriter geoJson(file, {}, placing.placement);
    const bool isCsv = format == Format::Csv;
    bool ok = isCsv ? csv.writeHeader() : geoJson.begin();
    const QString stage = QStringLiteral("Exporting the marks");
    ExportOutcome outcome;
    qint64 visited = 0;
    bool stopped = false;
    if (ok) {
        store.visitMarksOfMap(request.mapName, [&](const mapdb::StoredMark& stored) {
            ++visited;
            const std::optional<mapdb::CheckedMark> mark = mapdb::checkMark(stored);
            if (!mark) {
                ++outcome.skipped;
                return true;
            }
            ok = isCsv ? csv.writeMark(request.mapName, *mark) : geoJson.writeMark(*mark);
            ++outcome.written;
            stopped = !tell(request, progress, stage, outcome.written, -1, false);
            return ok && !stopped;
        });
    }
    if (stopped) {
        file.cancel();
        return cancelled();
    }
    if (const std::optional<qint64> key = geoJson.unplaced()) {
        file.cancel();
        return refused(Problem::CannotPlace,
                       QStringLiteral("The mark %1 lies where %2 (%3) cannot be turned into "
                                      "longitude and latitude: outside the area the coordinate "
                                      "system covers. Is %2 the world file's coordinate system?")
                           .arg(*key)
                           .arg(placing.placement->crs, placing.placement->transform->name()));
    }
    ok = ok && (isCsv || geoJson.end());
    if (!ok || file.failed()) {
        const QString reason = file.errorString();
        file.cancel();
        return cannotWrite(request.file, reason);
    }
    if (visited == 0) {
        file.cancel();  // the map's marks went while it was being written
        return unknownMap(store, request.mapName);
    }
    if (!tell(request, progress, stage, outcome.written, outcome.written, true)) {
        file.cancel();
        return cancelled();
    }
    if (std::optional<ExportOutcome> refusal = refusedTarget(request)) {
        file.cancel();
        return *refusal;
    }
    if (!file.commit()) {
        return cannotWrite(request.file, file.errorString());
    }
    return outcome;
}

// The map picture with every mark drawn in.
ExportOutcome drawMarks(mapdb::MarkStore& store, const ExportRequest& request,
                        const std::optional<WorldFile>& world, const Progress& progress) {
    platform::LoadedPicture loaded = platform::loadPicture(request.picture);
    if (loaded.image.isNull()) {
        return refused(
            Problem::NoPicture,
            !loaded.failure
                ? QStringLiteral("No map picture was given to draw the marks on.")
                : QStringLiteral("The map picture cannot be read. %1").arg(loaded.failure->text()));
    }
    MarkedPicture picture(std::move(loaded.image));
    loaded.image = QImage();

    ExportOutcome outcome;
    qint64 visited = 0;
    qint64 lastKey = 0;
    bool stopped = false;
    const QString figures = QStringLiteral("Drawing the figures");
    store.visitMarksOfMap(request.mapName, [&](const mapdb::StoredMark& stored) {
        ++visited;
        lastKey = stored.key;
        const std::optional<mapdb::CheckedMark> mark = mapdb::checkMark(stored);
        if (!mark || !picture.addFigure(*mark)) {
            ++outcome.skipped;
            return true;
        }
        ++outcome.written;
        stopped = !tell(request, progress, figures, outcome.written, -1, false);
        return !stopped;
    });
    if (visited == 0) {
        return unknownMap(store, request.mapName);
    }
    if (stopped || !tell(request, progress, figures, outcome.written, outcome.written, true)) {
        return cancelled();
    }

    // The labels of the same marks: those stored since the figures were drawn are left out.
    qint64 labelled = 0;
    const QString labels = QStringLiteral("Drawing the labels");
    store.visitMarksOfMap(request.mapName, [&](const mapdb::StoredMark& stored) {
        if (stored.key > lastKey) {
            return false;
        }
        const std::optional<mapdb::CheckedMark> mark = mapdb::checkMark(stored);
        if (mark && picture.addLabels(*mark)) {
            ++labelled;
            stopped = !tell(request, progress, labels, labelled, outcome.written, false);
        }
        return !stopped;
    });
    if (stopped || !tell(request, progress, labels, labelled, outcome.written, true)) {
        return cancelled();
    }

    const QImage result = picture.finish();
    if (std::optional<ExportOutcome> refusal = refusedTarget(request)) {
        return *refusal;
    }
    if (std::optional<ExportOutcome> refusal = refusedWorldFile(request, world)) {
        return *refusal;
    }
    // The picture has the map picture's pixels, so the map picture's world file places it too.
    // The world file is put on the disk first and renamed into place once the picture is
    // there: a picture that cannot be written leaves no world file, and the rename left after
    // it hardly fails.
    const QString worldPath = worldFileName(request.file);
    platform::ReplacingFile worldFile(worldPath);
    if (world) {
        const QByteArray text = worldFileText(*world);
        if (!worldFile.create() || worldFile.write(text) != text.size() || !worldFile.sync()) {
            return cannotWrite(worldPath, openFailure(worldFile, worldPath));
        }
    }
    if (const auto failure =
            platform::savePicture(result, request.file, platform::LinkAtPath::Replace)) {
        return refused(Problem::WriteFailed, failure->text());
    }
    if (world && !worldFile.commit()) {
        return refused(Problem::WriteFailed,
                       QStringLiteral("The picture %1 was written, but not its world file %2: %3.")
                           .arg(shown(request.file), shown(worldPath), worldFile.errorString()));
    }
    return outcome;
}

}  // namespace

ExportOutcome exportMap(mapdb::MarkStore& store, const ExportRequest& request,
                        const Progress& progress) {
    const std::optional<Format> format = formatOf(request.file);
    if (!format) {
        const QString suffix = QFileInfo(request.file).suffix();
        return refused(
            Problem::UnknownFormat,
            suffix.isEmpty()
                ? QStringLiteral("Cannot export to %1: the file name has no extension to tell the "
                                 "format. Marks are exported as %2 files.")
                      .arg(shown(request.file), exportExtensions())
                : QStringLiteral("Cannot export to %1: marks cannot be exported as .%2 files. "
                                 "They are exported as %3 files.")
                      .arg(shown(request.file), suffix, exportExtensions()));
    }
    if (*format == Format::Picture) {
        if (const auto problem = platform::pictureFormatProblem(request.file)) {
            return refused(Problem::UnknownFormat,
                           problem->text() + QLatin1Char(' ') + problem->todo());
        }
    }
    if (std::optional<ExportOutcome> refusal = refusedTarget(request)) {
        return *refusal;
    }
    Placing placing;
    if (std::optional<ExportOutcome> refusal = findPlacing(request, *format, placing)) {
        return *refusal;
    }
    if (*format == Format::Picture) {
        if (std::optional<ExportOutcome> refusal = refusedWorldFile(request, placing.world)) {
            return *refusal;
        }
    }
    bool opened = false;
    try {
        if (!hasMarks(store, request.mapName)) {
            return unknownMap(store, request.mapName);
        }
        // The database is open and its first mark read: a failure from here on stopped the
        // reading part way, and no file is written from marks read in part.
        opened = true;
        if (*format == Format::Picture) {
            return drawMarks(store, request, placing.world, progress);
        }
        return writeMarks(store, request, *format, placing, progress);
    } catch (const platform::DbError& error) {
        // Told as every failure is: what could not be done, the database and why, what to do.
        if (!opened) {
            return refused(Problem::Database,
                           platform::failureLine(
                               error, QStringLiteral("The stored marks of \"%1\" could not be read")
                                          .arg(request.mapName)));
        }
        return refused(Problem::ReadFailed,
                       platform::failureLine(
                           error, QStringLiteral("Not all stored marks of \"%1\" could be read")
                                      .arg(request.mapName)));
    }
}

}  // namespace mapexport

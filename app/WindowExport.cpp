/*
 * Runs one export from the window: the user's answers fill a single request, which goes to the
 * export code while a progress dialog follows it. The chosen file name settles the format, and the
 * format settles which further question is asked, so the save dialog has to come first. Giving up
 * the save dialog or the coordinate system question ends the run before anything is exported. The
 * coordinate system answered is kept in the object, so a later run on it proposes that answer
 * again.
 */
#include "app/WindowExport.h"

#include "export/ExportFormat.h"
#include "export/WorldFile.h"
#include "mapdb/MarkStore.h"
#include "platform/Dialogs.h"
#include "platform/Failure.h"

#include <QFileInfo>
#include <QProgressDialog>

#include <algorithm>

namespace app {

namespace {

// The progress dialog shows only for an export that takes longer than this.
constexpr int kShowAfterMs = 500;

// The dialog takes the entries apart at the double semicolons. The filter picked is not passed
// back here: only the file name returned decides the format.
const QString kFilter = QStringLiteral(
    "CSV table (*.csv);;GeoJSON for a GIS (*.geojson);;PNG picture with the marks (*.png)");

// How many marks the map holds, for the progress dialog's bar; 0 when it cannot be told.
qint64 marksOf(mapdb::MarkStore& store, const QString& mapName) {
    // A result of 0, for an unknown map or a failed query, gives the dialog an empty range, which
    // Qt shows as a busy bar until the export reports a total.
    try {
        for (const mapdb::MapCount& map : store.mapCounts()) {
            if (map.mapName == mapName) {
                return map.marks;
            }
        }
    } catch (const platform::DbError&) {
        // The export itself will say what is wrong with the database.
    }
    return 0;
}

}  // namespace

QString proposedExportName(const QString& mapName) {
    // Only the last extension goes: "town.v2.png" gives "town.v2.csv", and "town" without one
    // gives "town.csv".
    const QFileInfo name(mapName);
    const QString base = name.suffix().isEmpty() ? mapName : name.completeBaseName();
    return base + QStringLiteral(".csv");
}

WindowExport::WindowExport(platform::Dialogs& dialogs, QString picture, QString mapPicture,
                           QString crs, Watcher watcher)
    : dialogs_(dialogs),
      picture_(std::move(picture)),
      mapPicture_(std::move(mapPicture)),
      crs_(std::move(crs)),
      watcher_(std::move(watcher)) {}

QString WindowExport::crsQuestion(const QString& mapPicture, const QString& worldFile) {
    // Both names go into one arg() call, so a file name that itself contains "%2" is not filled in
    // a second time.
    return QStringLiteral(
               "The map picture %1 is placed on the earth by its world file %2, and "
               "GeoJSON gives positions as longitude and latitude on WGS 84. In "
               "which coordinate system are the world file's numbers? Give its EPSG "
               "code, such as EPSG:32633 for WGS 84 / UTM zone 33N.")
        .arg(QFileInfo(mapPicture).fileName(), QFileInfo(worldFile).fileName());
}

std::optional<mapexport::ExportOutcome> WindowExport::run(QWidget* parent, mapdb::MarkStore& store,
                                                          const QString& mapName) {
    if (mapName.isEmpty()) {
        dialogs_.message(parent, QStringLiteral("There is no map to export: open a map picture "
                                                "first, or type its map name."));
        return std::nullopt;
    }
    const std::optional<QString> file =
        dialogs_.saveFile(parent, QStringLiteral("Export the marks of %1").arg(mapName), kFilter,
                          proposedExportName(mapName));
    if (!file) {
        return std::nullopt;
    }
    mapexport::ExportRequest request;
    request.file = *file;
    request.mapName = mapName;
    // The save dialog has asked already before a file is replaced.
    request.replace = true;
    // The working copy has the map picture's pixels but not its world file: that is beside the
    // file the map picture was opened from.
    request.mapPicture = mapPicture_;
    // A name that gives no format equals none of the formats compared below, so no question is
    // asked and the request goes to the export as it is.
    const std::optional<mapexport::Format> format = mapexport::formatOf(*file);
    if (format == mapexport::Format::GeoJson && !mapPicture_.isEmpty()) {
        QString found;
        bool placed = false;
        try {
            placed = mapexport::worldFileBeside(mapPicture_, &found).has_value();
        } catch (const platform::FileError&) {
            // A world file that cannot be read is left to the export, which refuses it.
        }
        if (placed) {
            const std::optional<QString> crs =
                dialogs_.askText(parent, crsQuestion(mapPicture_, found),
                                 crs_.isEmpty() ? QStringLiteral("EPSG:") : crs_);
            if (!crs) {
                return std::nullopt;
            }
            // Typed as " epsg:32633 ", the code becomes "EPSG:32633". It is stored before the
            // export runs, so it is proposed again even if that export fails.
            request.crs = crs->trimmed().toUpper();
            crs_ = request.crs;
        }
    }
    if (format == mapexport::Format::Picture) {
        request.picture = picture_;
    } else if (format == mapexport::Format::Csv &&
               dialogs_.ask(parent,
                            QStringLiteral("Is the table for a spreadsheet? Then texts that a "
                                           "spreadsheet would run as formulas (beginning with "
                                           "=, +, -, @) are written after an apostrophe. For a "
                                           "program that reads the table, answer No: every text "
                                           "is written exactly as stored."))) {
        request.csvReader = mapexport::CsvReader::Spreadsheet;
    }

    // The bar counts in int while marks are counted in 64 bits, so the maximum is capped at 1 <<
    // 30, which is 1073741824.
    QProgressDialog progress(QStringLiteral("Exporting the marks of %1...").arg(mapName),
                             QStringLiteral("Cancel"), 0,
                             int(std::min<qint64>(marksOf(store, mapName), 1 << 30)), parent);
    progress.setWindowTitle(QLatin1String(platform::kMessageTitle));
    // The export runs inside this call, without returning to the event loop. For a modal progress
    // dialog setValue() processes events, which is how a click on Cancel gets through.
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(kShowAfterMs);
    // Otherwise the dialog would reset and hide itself as soon as a stage reached its maximum,
    // though another stage may follow.
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    request.cancelled = [&progress] { return progress.wasCanceled(); };
    const mapexport::ExportOutcome outcome =
        mapexport::exportMap(store, request, [&](const QString& stage, qint64 done, qint64 total) {
            progress.setLabelText(QStringLiteral("%1 of %2...").arg(stage, mapName));
            // A step without a total keeps the maximum already set. The maximum is set before the
            // value, which is then capped to it: 300 done of 250 shows as 250.
            if (total > 0) {
                progress.setMaximum(int(std::min<qint64>(total, 1 << 30)));
            }
            progress.setValue(int(std::min<qint64>(done, progress.maximum())));
            if (watcher_) {
                watcher_(progress);
            }
        });
    progress.close();
    // A cancelled export gets no message, since the user asked for it. This reads the outcome and
    // not the dialog, because closing a progress dialog can itself count as cancelling it.
    if (outcome.problem != mapexport::Problem::None &&
        outcome.problem != mapexport::Problem::Cancelled) {
        dialogs_.message(parent, outcome.failure
                                     ? platform::failureMessage(
                                           *outcome.failure, QStringLiteral("Nothing was written"))
                                     : outcome.message + QStringLiteral(" Nothing was written."));
    }
    return outcome;
}

}  // namespace app

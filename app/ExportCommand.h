#pragma once

#include "app/DatabaseChoice.h"
#include "export/MapExport.h"
#include "export/MarkImport.h"
#include "platform/DataFolder.h"

#include <QCommandLineOption>
#include <QProcessEnvironment>

#include <cstdio>
#include <optional>

class QCommandLineParser;

namespace app {

// Runs one export, telling out what was written, err why nothing was (and which marks were
// left out), with a progress line on err when err is a terminal. Gives the exit status: 0 when
// the file was written, 2 when the export was refused, 1 when reading the marks failed part way
// (either way no file was left).
int exportToFile(mapdb::MarkStore& store, const mapexport::ExportRequest& request, std::FILE* out,
                 std::FILE* err);

// Runs one import (or, with dryRun, checks it), telling out how many marks came in (or would),
// err why none did, with a progress line on err when err is a terminal. Gives the exit status:
// 0 when imported, 2 when not (and then nothing was stored).
int importFromFile(mapdb::MarkStore& store, const mapexport::ImportRequest& request, std::FILE* out,
                   std::FILE* err);

// Writes each stored map name and its number of marks to out, "name<TAB>count", one a line,
// sorted by name. Gives the exit status 0; throws platform::DbError.
int listMaps(mapdb::MarkStore& store, std::FILE* out);

// The command line's options for marks in and out: --export FILE --map NAME [--picture FILE]
// [--crs EPSG:NNNN] [--force] [--csv-for-spreadsheet], --import FILE --map NAME [--dry-run] and
// --list-maps, with the database chosen as elsewhere. None of them opens a window; only an export
// to a picture draws.
class ExportOptions : public OptionGroup {
  public:
    ExportOptions();
    void addTo(QCommandLineParser& parser) const override;
    // An option of the export without --export, --export without --map or with a picture to
    // open, --crs that names no EPSG code, or with an export other than GeoJSON or without
    // --picture; --import without --map or with an option of the export;
    // --dry-run without --import; --list-maps with any other of these options.
    QString usageError(const QCommandLineParser& parser) const override;
    // --export, which needs nothing of the desktop for a table, and fonts for a picture;
    // --import and --list-maps, which need nothing of it.
    std::optional<Command> command(const QCommandLineParser& parser) const override;

    // With --export, --import or --list-maps: does it and gives the exit status (2 when
    // refused). Nothing without them.
    std::optional<int> run(const QCommandLineParser& parser, const DatabaseOptions& database,
                           const QProcessEnvironment& env,
                           const platform::DataFolder& folder) const;

  private:
    QCommandLineOption export_;
    QCommandLineOption map_;
    QCommandLineOption picture_;
    QCommandLineOption force_;
    QCommandLineOption csvForSpreadsheet_;
    QCommandLineOption listMaps_;
    QCommandLineOption import_;
    QCommandLineOption dryRun_;
    QCommandLineOption crs_;
};

}  // namespace app

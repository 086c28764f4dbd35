#pragma once

#include "app/DatabaseChoice.h"
#include "export/MapExport.h"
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

// The command line's options for an export: --export FILE --map NAME [--picture FILE]
// [--force] [--csv-for-spreadsheet], with the database chosen as elsewhere. An export opens no
// window.
class ExportOptions : public OptionGroup {
  public:
    ExportOptions();
    void addTo(QCommandLineParser& parser) const override;
    // An option of the export without --export, --export without --map or with a picture to
    // open, --picture with a table.
    QString usageError(const QCommandLineParser& parser) const override;
    // --export, which needs nothing of the desktop for a table, and fonts for a picture.
    std::optional<Command> command(const QCommandLineParser& parser) const override;

    // With --export: exports and gives the exit status (2 when refused). Nothing without it.
    std::optional<int> run(const QCommandLineParser& parser, const DatabaseOptions& database,
                           const QProcessEnvironment& env,
                           const platform::DataFolder& folder) const;

  private:
    QCommandLineOption export_;
    QCommandLineOption map_;
    QCommandLineOption picture_;
    QCommandLineOption force_;
    QCommandLineOption csvForSpreadsheet_;
};

}  // namespace app

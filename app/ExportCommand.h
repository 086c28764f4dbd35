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
// the file was written, 2 when not (and then no file was left).
int exportToFile(mapdb::MarkStore& store, const mapexport::ExportRequest& request, std::FILE* out,
                 std::FILE* err);

// The command line's options for an export: --export FILE --map NAME [--picture FILE]
// [--force], with the database chosen as elsewhere. An export opens no window.
class ExportOptions {
  public:
    ExportOptions();
    void addTo(QCommandLineParser& parser) const;

    // Whether the command line has an option of the export, before parsing: an export draws
    // without a display, and a refusal needs none either.
    static bool needsNoDisplay(int argc, char* argv[]);
    // With --export: exports and gives the exit status. Without it, nothing, unless another
    // option of the export is given (status 2).
    std::optional<int> run(const QCommandLineParser& parser, const DatabaseOptions& database,
                           const QProcessEnvironment& env,
                           const platform::DataFolder& folder) const;

  private:
    QCommandLineOption export_;
    QCommandLineOption map_;
    QCommandLineOption picture_;
    QCommandLineOption force_;
};

}  // namespace app

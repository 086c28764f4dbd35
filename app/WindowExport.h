#pragma once

#include "export/MapExport.h"

#include <QString>

#include <functional>
#include <optional>

class QProgressDialog;
class QWidget;

namespace mapdb {
class MarkStore;
}
namespace platform {
class Dialogs;
}

namespace app {

// The file name the export's save dialog proposes for a map: the map name with .csv in place of
// its extension ("town.png" gives "town.csv").
QString proposedExportName(const QString& mapName);

// File > Export...: the marks of the map the window names, written exactly as the command
// line's --export writes them, to a file chosen in a save dialog (a CSV table, GeoJSON or a
// PNG picture, by the extension). For a table it asks whether the table is for a spreadsheet
// (texts that would run as formulas written after an apostrophe). A long export shows a
// progress dialog whose Cancel stops it and leaves no file; a refusal is told in a message.
class WindowExport {
  public:
    // Told at each step of the progress dialog (tests cancel through it).
    using Watcher = std::function<void(QProgressDialog&)>;

    // picture: the map picture a picture export draws the marks on (the working copy).
    WindowExport(platform::Dialogs& dialogs, QString picture, Watcher watcher = {});

    // Asks for the file and exports; the outcome, or nothing when no export was started (no
    // map name, or the dialog was cancelled).
    std::optional<mapexport::ExportOutcome> run(QWidget* parent, mapdb::MarkStore& store,
                                                const QString& mapName);

  private:
    platform::Dialogs& dialogs_;
    QString picture_;
    Watcher watcher_;
};

}  // namespace app

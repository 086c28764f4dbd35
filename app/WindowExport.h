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
// (texts that would run as formulas written after an apostrophe). The world file of the map
// picture the window shows places the marks as --picture does on the command line; GeoJSON of
// such a map needs the world file's coordinate system, which it asks for (as --crs takes it).
// A long export shows a progress dialog whose Cancel stops it and leaves no file; a refusal is
// told in a message.
class WindowExport {
  public:
    // Told at each step of the progress dialog (tests cancel through it).
    using Watcher = std::function<void(QProgressDialog&)>;

    // picture: the map picture a picture export draws the marks on (the working copy).
    // mapPicture: the file that picture was opened from, whose world file (if it has one)
    // places the marks; empty when there is none. crs: the coordinate system given last time,
    // proposed when one is asked for.
    WindowExport(platform::Dialogs& dialogs, QString picture, QString mapPicture = {},
                 QString crs = {}, Watcher watcher = {});

    // Asks for the file and exports; the outcome, or nothing when no export was started (no
    // map name, or the dialog was cancelled).
    std::optional<mapexport::ExportOutcome> run(QWidget* parent, mapdb::MarkStore& store,
                                                const QString& mapName);

    // The coordinate system given for the world file (or, when none was asked, the one
    // proposed), to propose the next time.
    const QString& crs() const { return crs_; }

    // What the export asks for a map picture's world file's coordinate system.
    static QString crsQuestion(const QString& mapPicture, const QString& worldFile);

  private:
    platform::Dialogs& dialogs_;
    QString picture_;
    QString mapPicture_;
    QString crs_;
    Watcher watcher_;
};

}  // namespace app

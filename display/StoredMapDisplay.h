#pragma once

#include "shell/Form1.h"
#include "shell/ListColumns.h"

#include <QPointer>
#include <QString>

namespace platform {
class Dialogs;
}  // namespace platform

namespace mapdb {
class MarkStore;
}

namespace shell {
class MarkLabels;
}  // namespace shell

namespace display {

// Reopening puts a mark's labels right of its start point: the item label 5 units across at
// the point's height, the area label 20 units under it.
inline constexpr double kLabelOffsetX = 5;
inline constexpr double kAreaLabelOffsetY = 20;

// "Open Tessmar Image....": reopens a map picture and draws every stored mark of that map
// again, in the order the marks were stored: its square or circle, its item and area labels,
// and one line in each of the six columns.
class StoredMapDisplay {
  public:
    StoredMapDisplay(platform::Dialogs& dialogs, mapdb::MarkStore& store, shell::MarkLabels& labels)
        : dialogs_(dialogs), store_(store), labels_(labels) {}

    void attach(shell::Form1& form);

    // Asks for a picture file, shows it, takes its file name as the map name and draws the
    // stored marks of that map. A cancel changes nothing; a file that is not a readable picture
    // is reported and nothing is drawn.
    void openStoredMap();

    struct Outcome {
        int drawn = 0;    // marks put back on the picture (labels and column lines)
        int skipped = 0;  // stored marks that could not be read
    };
    // Draws the stored marks of mapName on the picture as it is now.
    Outcome drawMarksOf(const QString& mapName);

  private:
    platform::Dialogs& dialogs_;
    mapdb::MarkStore& store_;
    shell::MarkLabels& labels_;
    QPointer<shell::Form1> form_;
    shell::ListColumns columns_;
};

}  // namespace display

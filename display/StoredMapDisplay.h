#pragma once

#include "platform/DataFolder.h"
#include "shell/Form1.h"

#include <QPointer>
#include <QString>

namespace platform {
class Connection;
class Dialogs;
}  // namespace platform

namespace shell {
class MarkLabels;
}  // namespace shell

namespace display {

// "Open Tessmar Image....": reopens a map picture and draws every stored mark of that map
// again, in the order the marks were stored: its square or circle, its item and area labels,
// and one line in each of the six columns.
class StoredMapDisplay {
  public:
    StoredMapDisplay(platform::Dialogs& dialogs, platform::DataFolder folder,
                     shell::MarkLabels& labels)
        : dialogs_(dialogs), folder_(std::move(folder)), labels_(labels) {}

    void attach(shell::Form1& form) { form_ = &form; }

    // Asks for a picture file, shows it and draws the stored marks of the map it names. A cancel
    // changes nothing; a file that is not a readable picture is reported and nothing is drawn.
    void openStoredMap();

    struct Outcome {
        int drawn = 0;    // marks put back on the picture (labels and column lines)
        int skipped = 0;  // stored marks that could not be read
    };
    // Draws the stored marks of mapName on the picture as it is now.
    Outcome drawMarksOf(platform::Connection& connection, const QString& mapName);

  private:
    platform::Dialogs& dialogs_;
    platform::DataFolder folder_;
    shell::MarkLabels& labels_;
    QPointer<shell::Form1> form_;
};

}  // namespace display

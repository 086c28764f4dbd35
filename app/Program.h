#pragma once

#include "canvas/PictureFiles.h"
#include "display/StoredMapDisplay.h"
#include "mapdb/MarkStore.h"
#include "placement/Placement.h"
#include "platform/DataFolder.h"
#include "shell/MainWindowHandlers.h"
#include "shell/MarkLabels.h"

#include <QObject>
#include <QString>

#include <memory>

namespace platform {
class Dialogs;
}

namespace shell {
class Clock;
class Form1;
}  // namespace shell

namespace app {

// The composition of the program: the main window and the handlers of each subsystem, wired
// together. The handlers own the state that outlives a rebuild of the window.
class Program : public QObject {
    Q_OBJECT

  public:
    struct Sources {
        shell::CursorSource cursor = shell::systemCursor();
        shell::TimeSource time = shell::systemTime();
    };

    Program(platform::Dialogs& dialogs, platform::DataFolder folder, Sources sources);
    Program(platform::Dialogs& dialogs, platform::DataFolder folder)
        : Program(dialogs, std::move(folder), Sources{}) {}
    // On a store of the caller's choice, such as a team database, instead of the data
    // folder's own file.
    Program(platform::Dialogs& dialogs, platform::DataFolder folder,
            std::unique_ptr<mapdb::MarkStore> store, Sources sources);
    ~Program() override;

    shell::Form1& form() { return *form_; }
    canvas::PictureFiles& pictureFiles() { return pictureFiles_; }
    placement::Placement& placement() { return placement_; }
    display::StoredMapDisplay& storedMapDisplay() { return display_; }
    const platform::DataFolder& dataFolder() const { return folder_; }
    mapdb::MarkStore& store() { return *store_; }

    // Shows the main window, opening a picture first when one is named.
    void start(const QString& picture);

    // Where the program writes its visible state after every command, for tests of the real
    // program (TESSMAR_STATE_FILE); empty for none.
    void setStateFile(const QString& path) { stateFile_ = path; }
    void writeState() const;

  private:
    void build();
    // Runs a command and writes the state afterwards.
    template <typename F>
    void command(F&& f) {
        f();
        writeState();
    }

    platform::Dialogs& dialogs_;
    platform::DataFolder folder_;
    Sources sources_;
    shell::MarkLabels labels_;
    std::unique_ptr<mapdb::MarkStore> store_;
    canvas::PictureFiles pictureFiles_;
    placement::Placement placement_;
    display::StoredMapDisplay display_;
    std::unique_ptr<shell::Form1> form_;
    std::unique_ptr<shell::Clock> clock_;
    QString stateFile_;
};

}  // namespace app

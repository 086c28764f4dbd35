#pragma once

#include "app/CommandBoundary.h"
#include "canvas/PictureFiles.h"
#include "display/MarkStream.h"
#include "display/StoredMapDisplay.h"
#include "editor/Form5.h"
#include "editor/MarksWindow.h"
#include "editor/ModifyData.h"
#include "mapdb/MarkStore.h"
#include "mapdb/StoreWorker.h"
#include "placement/Placement.h"
#include "platform/DataFolder.h"
#include "shell/Form2.h"
#include "shell/MainWindowHandlers.h"
#include "shell/MainWindowHost.h"
#include "shell/MarkTextSlots.h"

#include <QIcon>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace platform {
class Dialogs;
}

namespace canvas {
class Form4;
}

namespace shell {
class Form1;
class Form3;
class HelpWindow;
}  // namespace shell

namespace app {

// The composition of the program: the main window and the handlers of each subsystem, wired
// together. The handlers own the state that outlives a rebuild of the window; the window owns
// its controls, its timers and its clock.
class Program : public QObject, public shell::MainWindowHost {
    Q_OBJECT

  public:
    struct Sources {
        shell::PointerSource pointer = shell::systemPointer();
        shell::TimeSource time = shell::systemTime();
        shell::DateSource today = shell::systemDate();
        // The settings file that keeps the folder of the picture last opened, where the open
        // dialogs start after a restart; none keeps nothing.
        QString settingsFile = QString();
        // Marks placed, changed and deleted by other programs show as they happen.
        bool live = true;
    };
    // The settings file's key for that folder.
    static constexpr const char* kPictureFolderKey = "picture-folder";

    Program(platform::Dialogs& dialogs, platform::DataFolder folder, Sources sources);
    // The program's icon in the sizes it is built with; the program gives it to every window.
    static QIcon programIcon();
    Program(platform::Dialogs& dialogs, platform::DataFolder folder)
        : Program(dialogs, std::move(folder), Sources{}) {}
    // On a store of the caller's choice, such as a team database, instead of the data
    // folder's own file.
    Program(platform::Dialogs& dialogs, platform::DataFolder folder,
            std::unique_ptr<mapdb::MarkStore> store, Sources sources);
    ~Program() override;

    shell::Form1& mainWindow() override { return *form_; }
    shell::Form1& rebuildMainWindow() override;

    canvas::PictureFiles& pictureFiles() { return pictureFiles_; }
    placement::Placement& placement() { return placement_; }
    editor::ModifyData& modifyData() { return editor_; }
    // The Modify Data window while it is loaded (shown, or hidden by Refresh Map); none before
    // "Change Data on Map" and after its close box.
    editor::Form5* modifyDataWindow() const { return form5_.get(); }
    // Whether a Refresh Map waits for the working copy to be written.
    bool refreshWaiting() const { return refreshWaiting_ != nullptr; }
    mapdb::MarkStore& store() { return *store_; }
    // The store's worker thread, which writes the marks placed and reads a map's marks.
    mapdb::StoreThread& storeThread() { return writes_; }
    // Whether a reopen or a Refresh Map is still drawing the marks it reads.
    bool drawingMarks() const { return stream_.running(); }

    // The program's windows beside the main one, made the first time they are shown and kept,
    // not children of the main window, so a rebuild leaves them as they are.
    shell::Form3& exitConfirmation();  // Form3
    shell::Form2& calendarWindow();    // Form2
    shell::HelpWindow& helpWindow();
    // The Marks window (Edit > Find Marks...), made the first time it is asked for; none before.
    editor::MarksWindow& marksWindow();
    editor::MarksWindow* marksWindowIfMade() const { return marks_.get(); }
    // Those made so far.
    QList<QWidget*> secondaryWindows() const;

    // Shows the main window, then opens the picture named (on the command line) exactly as
    // Open Image opens a file chosen in its dialog.
    void start(const QString& picture);

  Q_SIGNALS:
    // After every command, whether it ended well or not.
    void commandFinished();

  private:
    // Runs one command of the user inside the command boundary, named `what` in the message
    // if it fails, then tells the observers (commandFinished). True when it ran to its end.
    bool command(const QString& what, const std::function<void()>& run);
    // The same for the press and release on the picture, which belong to a drag, and for
    // scrolling and the store's answers, which may come during one.
    bool pictureEvent(const QString& what, const std::function<void()>& run);
    // Lets a window go that may be delivering the event that asked for it (the main window at a
    // rebuild, the Modify Data window at its close box): hidden at once, deleted once control
    // is back in the event loop that ran then, never inside a dialog's loop opened meanwhile.
    void retire(std::unique_ptr<QWidget> window);
    // Builds a main window from its form, attaches every handler and connects its controls.
    void build();
    // The Modify Data window, made with its connections when there is none. A window of its
    // own, not the main window's: rebuilding that leaves it as it is.
    editor::Form5& form5();
    // "Refresh Map": the main window rebuilt behind the stand-by window, showing the working
    // copy with the marks of the map it showed; the Modify Data window hidden meanwhile.
    void refreshMap();
    // The rest of Refresh Map, once the working copy is on disk.
    void showRefreshedMap(const QString& mapName);
    // The end of a reopen's or a Refresh Map's stream of marks, once every mark is drawn.
    void marksDrawn(const std::optional<platform::DbError>& failure);
    // Stops the marks being drawn, if they are: those drawn stay.
    void stopDrawingMarks();
    // Other programs' changes held back while marks were drawn, applied as they came.
    void applyHeldChanges();
    // A picture was opened from file: its folder is where the open dialogs start from now on,
    // also after a restart.
    void rememberPictureFolder(const QString& file);
    // Shows a mark of the map loaded in the middle of the map, and flashes its figure.
    void jumpTo(const mapdb::MarkRow& row);
    // Shows over the map and in the status bar what the store's thread has waited for too long.
    void showWaiting(const QString& waitingFor);
    // Another program stored, changed or deleted a mark.
    void markArrived(const mapdb::StoredMark& mark, const QString& mapName, bool replaced);
    void markGone(qint64 key);
    // Connects a control's signal to a handler through the command boundary; the connection
    // goes when the window is rebuilt.
    template <typename Sender, typename Signal, typename Slot>
    void wire(Sender* sender, Signal signal, Slot slot) {
        connections_.push_back(connect(sender, signal, this, slot));
    }

    platform::Dialogs& dialogs_;
    platform::DataFolder folder_;
    Sources sources_;
    CommandBoundary boundary_;
    shell::MarkTextSlots labels_;
    std::unique_ptr<mapdb::MarkStore> store_;
    mapdb::StoreThread writes_;
    canvas::PictureFiles pictureFiles_;
    placement::Placement placement_;
    display::StoredMapDisplay display_;
    display::MarkStream stream_;
    bool streamRefreshes_ = false;  // the stream is Refresh Map's, not a reopen's
    std::vector<std::function<void()>> heldChanges_;
    editor::ModifyData editor_;
    // Every top-level window is held here, by a unique_ptr: none is a child of another, so a
    // rebuild of the main window leaves the others as they are. What is inside a window (its
    // controls, timers and handlers' helpers) is its child and goes with it.
    std::unique_ptr<shell::Form1> form_;
    std::unique_ptr<editor::Form5> form5_;
    // The stand-by window while Refresh Map waits for the working copy to be written.
    std::unique_ptr<canvas::Form4> refreshWaiting_;
    std::unique_ptr<shell::Form3> form3_;
    std::unique_ptr<shell::Form2> form2_;
    std::unique_ptr<shell::HelpWindow> help_;
    std::unique_ptr<editor::MarksWindow> marks_;
    QList<QMetaObject::Connection> connections_;
    // The coordinate system last given for a map picture's world file in File > Export...
    QString exportCrs_;
    QString pictureFolder_;  // the folder of the picture last opened; empty before any
    QString waitingShown_;   // the status bar's line about a wait, while it shows
};

}  // namespace app

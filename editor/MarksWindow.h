#pragma once

#include "editor/MarksModel.h"
#include "mapdb/MarkTable.h"

#include <QString>
#include <QTimer>
#include <QUndoStack>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace Ui {
class MarksWindow;
}

namespace mapdb {
class MarkStore;
class StoreThread;
}  // namespace mapdb

namespace editor {

// The Marks window: every stored mark in a table (MarksModel), with a map chooser ("All maps"
// and each stored map with its number of marks), a filter box matched against the item and the
// area as one types, and a status line with the number of marks shown and their floor areas
// per item kind. Item and area cells are edited in place; Delete removes the selected marks;
// Ctrl+Z and Ctrl+Shift+Z undo and redo the window's own changes; Enter or a double-click on a
// row asks for the mark to be shown on the map. Escape closes the window. A window of its own,
// not a child of the main window. The table reads and writes through the store's worker: rows
// appear as they come, and a change the database refuses is told through the command runner.
class MarksWindow : public QWidget {
    Q_OBJECT

  public:
    // Runs one command of the user inside the program's command boundary, named `what`.
    using CommandRunner = std::function<bool(const QString& what, const std::function<void()>&)>;
    static constexpr const char* kAllMaps = "All maps";
    // What the status line says for a number still being counted: "counting... of 2,914
    // marks".
    static constexpr const char* kCounting = "counting...";

    // worker: the store's worker, which every page read and change goes to; store: its
    // store, a copy of which counts and sums the marks.
    MarksWindow(mapdb::StoreThread& worker, const mapdb::MarkStore& store, CommandRunner run,
                QWidget* parent = nullptr);
    ~MarksWindow() override;

    Ui::MarksWindow& ui() { return *ui_; }
    MarksModel& model() { return *model_; }
    QUndoStack& undoStack() { return undo_; }

    // Shows the window on the marks of mapName (the map the main window shows; all maps when
    // empty), read afresh, with the filter it had.
    void open(const QString& mapName);
    // Marks were stored, changed or deleted (elsewhere, or through another window): while the
    // window shows, the table reads them again a moment later, once for a burst of changes,
    // keeping its scroll position and the selected marks; never under an open cell editor.
    void followChanges();
    static constexpr int kFollowAfterMs = 200;

    // The map chosen; nothing for "All maps".
    std::optional<QString> chosenMap() const;
    QString filterText() const;
    std::vector<qint64> selectedKeys() const;
    QString statusText() const;
    // Waits for the rows asked for, the changes sent, the marks shown to be counted and
    // summed and the maps' marks counted, which the table has done away from this thread,
    // and shows them. For tests and benchmarks: the program never waits on them.
    void sumNow();

    // Deletes the selected marks (Delete).
    void deleteSelected();
    // Asks for the current row's mark to be shown on the map (Enter, double-click): a mark of
    // the map loaded is jumped to; of another map, the status line says which.
    void jumpToCurrent();
    // The map the main window shows, asked at each jump.
    void setLoadedMap(std::function<QString()> loadedMap) { loadedMap_ = std::move(loadedMap); }
    // A line under the counts, until the next change of what is shown.
    void tell(const QString& text);

  Q_SIGNALS:
    // Show this mark, of the map loaded, in the middle of the map and flash it.
    void jumpRequested(const mapdb::MarkRow& mark);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void fillMapChooser(const std::vector<mapdb::MapCount>& maps,
                        const std::optional<QString>& keep);
    void applyFilter();
    void showCounts();
    void showStatus();
    void readChangesAgain();
    // Selects again the marks that were selected before the table was read again, as their
    // rows come.
    void selectAgain();

    std::unique_ptr<Ui::MarksWindow> ui_;
    CommandRunner run_;
    QUndoStack undo_;
    MarksModel* model_;
    std::function<QString()> loadedMap_;
    QString counts_;  // the status line's counts and sums
    QString note_;    // and a line of its own under them
    bool filling_ = false;
    QTimer* follow_;
    std::vector<std::pair<qint64, int>> toSelect_;  // key, row before it was read again
    std::optional<std::pair<qint64, int>> toMakeCurrent_;
    std::optional<int> currentAfterDelete_;  // the row made current once a Delete is done
};

}  // namespace editor

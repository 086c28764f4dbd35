#pragma once

#include "mapdb/Mark.h"
#include "platform/Failure.h"
#include "shell/Form1.h"
#include "shell/ListColumns.h"

#include <QImage>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <optional>

namespace platform {
class FailureReport;
class PictureBox;
class PictureItem;
}  // namespace platform

namespace mapdb {
class MarkStore;
}

namespace shell {
class MarkTextSlots;
}  // namespace shell

namespace display {

// Refresh Map puts a mark's text boxes at its start point, the area box as far under the item
// box as the area label stands under the item label (figures::labelPlaces); both are 60 units wide
// and one line of the window's font high. The item box is borderless on light blue, the area box
// bordered on light green (0x00BBGGRR), both centred.
inline constexpr double kBoxWidth = 60;
inline constexpr std::uint32_t kItemBoxColour = 0xFF8080;
inline constexpr std::uint32_t kAreaBoxColour = 0x80FF80;

// "Open Tessmar Image....": reopens a map picture and draws every stored mark of that map
// again, in the order the marks were stored: its square or circle, its item and area labels,
// and one line in each of the six columns.
class StoredMapDisplay {
  public:
    // A picture or a database that cannot be read is told to `failures`.
    StoredMapDisplay(platform::FailureReport& failures, mapdb::MarkStore& store,
                     shell::MarkTextSlots& labels)
        : failures_(failures), store_(store), labels_(labels) {}

    void attach(shell::Form1& form);

    struct Outcome {
        int drawn = 0;    // marks put back on the picture (labels and column lines)
        int skipped = 0;  // stored marks that could not be read
    };

    // Shows one mark read already (another program stored it, or it came back to the store) as
    // reopening draws it (figure, labels, column lines at the end), when it belongs to the map
    // shown and the window does not show it already. False when it belongs to another map or
    // cannot be drawn.
    bool showArrivedMark(const mapdb::StoredMark& mark, const QString& mapName);

    // A walk over a map's stored marks as they come: one of the two begins, then each mark
    // read is drawn in stored order (drawNext), then the end (endWalk). A walk begun before is
    // dropped as it stands. The marks come from whoever reads them (the program's MarkStream,
    // in slices from the store's thread).
    //
    // Shows the picture chosen in the open dialog, takes its file name as the map name (Text9,
    // and Text11 shown) and gives it; nothing when the dialog was cancelled or the file is not
    // a readable picture (told to `failures`), and then nothing changes.
    std::optional<QString> showChosenPicture();
    // Reopening's walk of mapName, on the picture as it is now: each figure with the pen set
    // for its shape, transparent labels at (X + 5, Y) and (X + 5, Y + 20), their handles in
    // the main window's label slots.
    void beginMarksOf(const QString& mapName);
    // Refresh Map's walk, on a main window just rebuilt from its form: shows the working copy,
    // puts the map name back into Text9, then draws each mark as reopening does, but with the
    // picture's pen as it is (line width 1 after the rebuild) and two text boxes per mark at
    // (X, Y) and (X, Y + 20), their handles in `boxes`. The last mark's item box gets the
    // keyboard. Text11 stays as the rebuild left it.
    void beginRefreshedMap(const QString& mapName, const QImage& workingCopy,
                           shell::MarkTextSlots& boxes);
    void drawNext(const mapdb::StoredMark& stored);
    // The walk will draw about this many marks: room is made for them all at once, so no mark
    // stops the window to grow what holds the marks shown, their labels and their lines.
    void expectMarks(qint64 count);
    bool walking() const { return walk_.has_value(); }
    // The marks of the walk drawn or skipped so far.
    int walkedSoFar() const { return walk_ ? walk_->outcome.drawn + walk_->outcome.skipped : 0; }
    // Ends the walk: the last item box made keeps the keyboard, and the status bar says how
    // many marks could not be read and were skipped. When the read failed (failure: why),
    // throws platform::DbError saying what could not be done: that the marks could not be
    // read, or, when some were, that only those read are drawn (also said in the status bar).
    Outcome endWalk(const std::optional<platform::DbError>& failure = std::nullopt);
    // Says in the status bar how far the walk is: "Drawing marks: 40,000 of 100,000".
    void tellProgress(qint64 done, qint64 total);
    // Leaves the walk where it is: what is drawn stays, nothing is told.
    void dropWalk() { walk_.reset(); }

    // The height of Refresh Map's text boxes on a picture, in its units: one line of its font
    // with the border and a pixel of air above and below.
    static double boxHeight(const platform::PictureBox& picture);
    // The width of a text box holding text, in the picture's units: kBoxWidth, or as wide as the
    // text needs with its margins and border when that is wider, so no box cuts its text.
    static double boxWidth(const platform::PictureBox& picture, const QString& text);

  private:
    enum class Marking { Labels, TextBoxes };
    // Draws one stored mark with its labels or text boxes and its column lines, and keeps it
    // among the marks the window shows; false for a mark that cannot be drawn. itemBox gets a
    // text box made for its item.
    bool drawMark(const mapdb::StoredMark& stored, Marking marking, QObject** itemBox);
    void begin(const QString& mapName, Marking marking, shell::MarkTextSlots& slots);

    struct Walk {
        QString mapName;
        Marking marking;
        shell::MarkTextSlots* slots;
        Outcome outcome;
        QPointer<platform::PictureItem> lastItemBox;
    };
    std::optional<Walk> walk_;

    platform::FailureReport& failures_;
    mapdb::MarkStore& store_;
    shell::MarkTextSlots& labels_;
    QPointer<shell::Form1> form_;
    shell::ListColumns columns_;
};

}  // namespace display

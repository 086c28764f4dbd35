#pragma once

#include "figures/MarkFigure.h"
#include "mapdb/Mark.h"
#include "platform/Failure.h"
#include "platform/MapUnits.h"
#include "shell/Form1.h"
#include "shell/ListColumns.h"
#include "shell/MainWindowHandlers.h"
#include "shell/ShownMarks.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <map>
#include <vector>

namespace platform {
class FailureReport;
}

namespace mapdb {
class StoreThread;
struct StoredMark;
}  // namespace mapdb

namespace shell {
class MarkTextSlots;
}  // namespace shell

namespace placement {

// Label slots: the first placement after start puts its labels in slot 0. Storing a mark sets
// the slot to 10 while it is being stored and to 11 once it is, so every later placement uses
// slot 11 (slot 10 after one that was not stored). Older labels stay on the picture: the slots
// only point at them.
inline constexpr int kFirstLabelSlot = 0;
inline constexpr int kSlotWhileStoring = 10;
inline constexpr int kSlotAfterStoring = 11;

// The press puts its labels just right of and below the press point: the item label 5 units
// across and down, the area label 20 units under it.
inline constexpr float kLabelOffsetX = 5;
inline constexpr float kItemLabelOffsetY = 5;
inline constexpr float kAreaLabelOffsetY = 25;

// Press, drag and release on the map picture. The press puts the item and area labels on the
// picture and the mark's first four column lines in the columns, and keeps the mark in memory;
// the drag previews the chosen shape from the press point to the pointer; the release adds its
// end point's column lines and queues the whole mark's write (one short transaction, on the
// store's thread), so the window goes on at once. Between press and release nothing holds the
// database.
//
// A drag whose release never comes (the window lost the mouse, was hidden, blocked or closed)
// is finished at the last point its preview showed, so what is stored is what the user saw.
// Escape during a drag takes the mark back: labels, column lines and figure go, nothing is
// stored. A mark whose write fails is taken off the map (its figure drawn once more in invert
// mode, its labels and column lines) and the user is told why; an answer that comes during a
// drag waits for the drag's end. Until its write is answered a mark is shown under a key of its
// own that no stored mark has (below 0).
class Placement : public QObject {
    Q_OBJECT

  public:
    // Takes the mark shown under a key off the window's map, wherever it shows.
    using TakeOff = std::function<void(shell::Form1&, qint64 key)>;

    // A mark whose write failed is told to `failures`.
    Placement(platform::FailureReport& failures, mapdb::StoreThread& store,
              shell::MarkTextSlots& labels, shell::PointerSource pointer, TakeOff takeOff);
    ~Placement() override;

    // The window the gestures happen on (again after a rebuild). A mark still pending on the
    // previous window is finished first.
    void attach(shell::Form1& form);

    void mouseDown(Qt::MouseButton button, platform::MapPoint point);
    void mouseMove(Qt::MouseButtons held, platform::MapPoint point);
    void mouseUp(Qt::MouseButton button, platform::MapPoint point);
    // The release of the pending mark will not come: it is finished where its preview was.
    void releaseLost();
    // Takes back the pending mark without storing it; false when there was none.
    bool cancelMark();

    platform::MapPoint anchor() const { return anchor_; }
    int labelSlot() const { return labelSlot_; }
    bool markPending() const { return gesture_.button != Qt::NoButton; }
    // Released marks whose write has not been answered yet.
    int marksBeingStored() const { return int(writing_.size()); }

  Q_SIGNALS:
    // Escape took the pending mark back (no command of the window did it).
    void markCancelled();
    // A mark whose write failed was taken back, and the user told.
    void markTakenBack();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // What a press changed on the window, so a mark that is not stored can be taken back.
    struct Gesture {
        Qt::MouseButton button = Qt::NoButton;  // the button that began it
        mapdb::NewMark mark;                    // its texts and start, as at the press
        platform::MapPoint lastShown;           // where its preview last showed it
        bool snapshotTaken = false;
        bool previewDrawn = false;
        figures::Figure preview;  // the figure the last preview move drew
        platform::Pen previewPen;
        QPointer<QObject> itemLabel;
        QPointer<QObject> areaLabel;
        shell::ListColumns::Position columnsBefore;
    };

    void begin(Qt::MouseButton button, platform::MapPoint point);
    void finish(platform::MapPoint shownEnd);
    // Where a point the view shows stands on the picture itself: the mark is stored there, so
    // it lands on the same place of the map at any size. Only a stretched view (Zoom, Resize,
    // UnZoom) moves it; the preview and the labels stay where the view shows them.
    platform::MapPoint onPicture(platform::MapPoint shown) const;
    void takeBack();
    void endGesture();

    // A released mark whose write is queued.
    struct Written {
        QPointer<shell::Form1> form;  // the window it shows on
        QPointer<QObject> itemLabel;
        QPointer<QObject> areaLabel;
        quint64 gesturesBefore = 0;  // gestures begun before its release
    };
    struct Failure {
        quint64 request;
        platform::DbError failure;
        bool uncertain;
    };
    static qint64 provisionalKey(quint64 request) { return -qint64(request); }
    void stored(quint64 request, const mapdb::StoredMark& mark);
    void failed(const Failure& failure);

    platform::FailureReport& failures_;
    mapdb::StoreThread& store_;
    shell::MarkTextSlots& labels_;
    shell::PointerSource pointer_;
    QPointer<shell::Form1> form_;
    shell::ListColumns columns_;
    Gesture gesture_;
    platform::MapPoint anchor_;
    int labelSlot_ = kFirstLabelSlot;
    TakeOff takeOff_;
    quint64 gesturesBegun_ = 0;
    std::map<quint64, Written> writing_;  // by request
    std::vector<Failure> failuresDuringDrag_;
    std::vector<QMetaObject::Connection> storeConnections_;
};

}  // namespace placement

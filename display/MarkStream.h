#pragma once

#include "display/StoredMapDisplay.h"
#include "mapdb/Mark.h"

#include <QElapsedTimer>
#include <QImage>
#include <QObject>
#include <QString>
#include <QTimer>

#include <deque>
#include <optional>
#include <vector>

namespace mapdb {
class StoreThread;
}

namespace display {

// Reopening and Refresh Map as the window goes on: the store's worker reads the map's marks
// and sends them in slices; the display draws them in stored order a turn of the event loop
// at a time, each turn at most kTurnMs long, so the window paints, scrolls and answers in
// between. The status bar says how far it got ("Drawing marks: 40,000 of 100,000"). The
// drawing is the display's walk: this only feeds it the marks as they come.
class MarkStream : public QObject {
    Q_OBJECT

  public:
    static constexpr int kTurnMs = 20;

    MarkStream(StoredMapDisplay& display, mapdb::StoreThread& store, QObject* parent = nullptr);

    // Reopening's marks of mapName on the picture shown (StoredMapDisplay::beginMarksOf).
    void reopen(const QString& mapName);
    // Refresh Map's: the working copy shown, then the marks
    // (StoredMapDisplay::beginRefreshedMap).
    void refresh(const QString& mapName, const QImage& workingCopy, shell::MarkTextSlots& boxes);
    // Stops the stream where it is: what is drawn stays, nothing more is read or drawn, and
    // finished is not told.
    void stop();
    bool running() const { return request_ != 0; }

  Q_SIGNALS:
    // Every mark read is drawn; failure: why the read stopped early. The caller ends the
    // display's walk (StoredMapDisplay::endWalk) with it.
    void finished(const std::optional<platform::DbError>& failure);

  private:
    void start(const QString& mapName);
    void counted(quint64 request, qint64 count);
    void arrived(quint64 request, const std::vector<mapdb::StoredMark>& marks);
    void readEnd(quint64 request, const std::optional<platform::DbError>& failure);
    // One turn: draws what has come for at most kTurnMs, then lets the event loop run.
    void drawTurn();
    void tellProgress();

    StoredMapDisplay& display_;
    mapdb::StoreThread& store_;
    quint64 request_ = 0;  // the store's read, while the stream runs
    qint64 total_ = 0;
    std::deque<std::vector<mapdb::StoredMark>> slices_;
    std::size_t nextInSlice_ = 0;  // in slices_.front()
    bool readDone_ = false;
    std::optional<platform::DbError> failure_;
    QTimer turn_;
};

}  // namespace display

#pragma once

#include "platform/DataFolder.h"
#include "platform/Failure.h"

#include <QFutureWatcher>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThreadPool>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace canvas {

// The working copy of the map picture (temp.png in the data folder): its picture layer, never
// the drawing, always written lossless so the map never degrades however often it is written
// and read back. It is written on Qt's thread pool, so the window never waits for it: a
// picture handed in while another is being written is written next, and only the newest one
// waiting is kept. Whatever reads the file first waits, through the event loop, for the writes
// handed in before (whenWritten).
class WorkingCopy : public QObject {
    Q_OBJECT

  public:
    static constexpr const char* kFileName = "temp.png";

    explicit WorkingCopy(platform::DataFolder folder);
    ~WorkingCopy() override;  // waits for the writes handed in

    QString path() const;
    // Why the file cannot be written at all (the folder is made when missing), naming the folder
    // or the file; nothing when it can be. Checked before a picture is handed in, so the common
    // failures are told at once.
    std::optional<platform::FileError> writeProblem() const;
    // Hands a picture in to be written; returns at once. A failure to write it is signalled
    // (failed) unless `quietly`.
    void write(const QImage& picture, bool quietly = false);
    // Whether a picture handed in is not on disk yet.
    bool busy() const { return writing_ != nullptr; }
    // The pool the pictures are written on, Qt's global one unless set. One whose threads are
    // all busy holds every picture handed in, as a slow disk would: for tests of what waits.
    // It must outlive the writes handed in.
    void writeOn(QThreadPool* pool) { pool_ = pool; }
    // Runs done on the window's thread once no picture handed in is waiting or being written
    // (at once when none is), unless context is gone by then.
    void whenWritten(QObject* context, std::function<void()> done);
    // The last write's failure; nothing when it was written.
    const std::optional<platform::FileError>& lastFailure() const { return lastFailure_; }
    // Blocks until every picture handed in is on disk: for the end of the program and for
    // tests, never for the window. False when the last write failed (lastFailure()).
    bool waitForWrites();

  Q_SIGNALS:
    // A write failed; the failure names the file and the reason.
    void failed(const platform::FileError& failure);

  private:
    struct Picture {
        QImage image;
        bool quietly = false;
    };
    void start(Picture picture);
    // The write watched by `watcher` ended: tells its failure, starts the picture waiting, or
    // calls those waiting for the writes to end.
    void written(QFutureWatcher<void>* watcher);

    platform::DataFolder folder_;
    // What a write found, told by its thread under a lock of its own (not through the future,
    // so that a race checker sees the hand-over).
    struct Outcome {
        std::mutex mutex;
        std::optional<platform::FileError> failure;
    };
    QThreadPool* pool_ = nullptr;              // none: Qt's global pool
    QFutureWatcher<void>* writing_ = nullptr;  // the write under way; a child of this
    std::shared_ptr<Outcome> outcome_;         // the outcome of the write under way
    bool writingQuietly_ = false;
    std::optional<Picture> waiting_;
    std::optional<platform::FileError> lastFailure_;
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> whenWritten_;
};

}  // namespace canvas

#pragma once

#include "platform/DataFolder.h"

#include <QImage>
#include <QObject>
#include <QString>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace canvas {

// The working copy of the map picture (temp.png in the data folder): its picture layer, never
// the drawing, always written lossless so the map never degrades however often it is written
// and read back. It is written on a thread of its own, so the window never waits for it: a
// picture handed in while another is being written is written next, and only the newest one
// waiting is kept. Whatever reads the file waits for the writes handed in before (finish()).
class WorkingCopy : public QObject {
    Q_OBJECT

  public:
    static constexpr const char* kFileName = "temp.png";

    explicit WorkingCopy(platform::DataFolder folder);
    ~WorkingCopy() override;  // finishes the writes handed in

    QString path() const;
    // Whether the file can be written at all (the folder made when missing); false with a
    // message naming the folder or the file. Checked before a picture is handed in, so the
    // common failures are told at once.
    bool canWrite(QString* error) const;
    // Hands a picture in to be written; returns at once. A failure to write it is signalled
    // (failed) unless `quietly`.
    void write(const QImage& picture, bool quietly = false);
    // Waits until every picture handed in is on disk. False, with the message, when the last
    // write failed.
    bool finish(QString* error = nullptr);
    bool busy() const;

  Q_SIGNALS:
    // A write failed; the message names the file and the reason.
    void failed(const QString& message);

  private:
    void run();

    platform::DataFolder folder_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::optional<QImage> waiting_;
    bool waitingQuietly_ = false;
    bool writing_ = false;
    bool stopping_ = false;
    QString lastError_;
    std::thread thread_;  // started with the first write
};

}  // namespace canvas

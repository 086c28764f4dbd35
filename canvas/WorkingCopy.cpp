#include "canvas/WorkingCopy.h"

#include "platform/PictureFile.h"
#include "platform/ReplacingFile.h"

#include <QFileInfo>
#include <QMetaObject>

#include <unistd.h>

namespace canvas {

WorkingCopy::WorkingCopy(platform::DataFolder folder) : folder_(std::move(folder)) {}

WorkingCopy::~WorkingCopy() {
    {
        std::unique_lock lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
}

QString WorkingCopy::path() const {
    return folder_.filePath(QString::fromLatin1(kFileName));
}

bool WorkingCopy::canWrite(QString* error) const {
    if (!folder_.ensureExists(error)) {
        return false;
    }
    const QFileInfo file(path());
    // The file is written in its folder; a link in its place is replaced, not followed.
    const bool regular = platform::pathKind(path()) == platform::PathKind::RegularFile;
    const QString target = regular ? file.absoluteFilePath() : file.absolutePath();
    if (::access(QFile::encodeName(target).constData(), W_OK) != 0) {
        if (error) {
            *error = QStringLiteral("Cannot save %1: %2 is read-only.")
                         .arg(file.absoluteFilePath(),
                              regular ? QStringLiteral("the file") : QStringLiteral("its folder"));
        }
        return false;
    }
    return true;
}

void WorkingCopy::write(const QImage& picture, bool quietly) {
    {
        std::unique_lock lock(mutex_);
        waiting_ = picture;  // a picture still waiting is replaced: only the newest matters
        waitingQuietly_ = quietly;
        if (!thread_.joinable()) {
            thread_ = std::thread([this] { run(); });
        }
    }
    wake_.notify_all();
}

bool WorkingCopy::busy() const {
    std::unique_lock lock(mutex_);
    return waiting_.has_value() || writing_;
}

bool WorkingCopy::finish(QString* error) {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return !waiting_ && !writing_; });
    if (error) {
        *error = lastError_;
    }
    return lastError_.isEmpty();
}

void WorkingCopy::run() {
    std::unique_lock lock(mutex_);
    while (true) {
        wake_.wait(lock, [this] { return waiting_.has_value() || stopping_; });
        if (!waiting_) {
            return;  // stopping, with nothing left to write
        }
        const QImage picture = std::move(*waiting_);
        const bool quietly = waitingQuietly_;
        waiting_.reset();
        writing_ = true;
        lock.unlock();
        QString error;
        // A link planted in the working copy's place is replaced, never written through.
        const bool written =
            platform::savePicture(picture, path(), &error, platform::LinkAtPath::Replace);
        lock.lock();
        writing_ = false;
        lastError_ = written ? QString() : error;
        if (!written && !quietly) {
            // Told on the window's thread, as a message of the command that handed it in.
            QMetaObject::invokeMethod(
                this, [this, error] { Q_EMIT failed(error); }, Qt::QueuedConnection);
        }
        idle_.notify_all();
    }
}

}  // namespace canvas

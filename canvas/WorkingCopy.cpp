#include "canvas/WorkingCopy.h"

#include "platform/HandOff.h"
#include "platform/PictureFile.h"
#include "platform/ReplacingFile.h"

#include <QDir>
#include <QFileInfo>

#include <unistd.h>

namespace canvas {

WorkingCopy::WorkingCopy(platform::DataFolder folder) : folder_(std::move(folder)) {}

WorkingCopy::~WorkingCopy() {
    // Nothing is told any more: those it would tell may be gone already.
    whenWritten_.clear();
    blockSignals(true);
    waitForWrites();
}

QString WorkingCopy::path() const {
    return folder_.filePath(QString::fromLatin1(kFileName));
}

namespace {
// How failures name the working copy at path.
QString named(const QString& path) {
    return QStringLiteral("The working copy of the map picture \"%1\"")
        .arg(QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()));
}
}  // namespace

std::optional<platform::FileError> WorkingCopy::writeProblem() const {
    if (auto problem = folder_.ensureExists()) {
        return problem;
    }
    const QFileInfo file(path());
    // The file is written in its folder; a link in its place is replaced, not followed.
    const bool regular = platform::pathKind(path()) == platform::PathKind::RegularFile;
    const QString target = regular ? file.absoluteFilePath() : file.absolutePath();
    if (::access(QFile::encodeName(target).constData(), W_OK) != 0) {
        return platform::FileError(
            named(path()),
            QStringLiteral("cannot be written: %1 is read-only")
                .arg(regular ? QStringLiteral("the file") : QStringLiteral("its folder")),
            platform::Remedy::MakeWritable);
    }
    return std::nullopt;
}

void WorkingCopy::write(const QImage& picture, bool quietly) {
    if (writing_) {
        waiting_ = Picture{picture, quietly};  // one still waiting is replaced: the newest counts
        return;
    }
    start({picture, quietly});
}

void WorkingCopy::start(Picture picture) {
    auto* watcher = new QFutureWatcher<void>(this);
    writing_ = watcher;
    writingQuietly_ = picture.quietly;
    outcome_ = std::make_shared<Outcome>();
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] { written(watcher); });
    // The image is shared, not copied: the window's later drawing detaches its own.
    watcher->setFuture(platform::startInPool(
        [image = std::move(picture.image), file = path(), outcome = outcome_] {
            // A link planted in the working copy's place is replaced, never written through.
            std::optional<platform::FileError> failure =
                platform::savePicture(image, file, platform::LinkAtPath::Replace);
            if (failure) {
                // Told as the working copy, which is what the user knows it as.
                failure = platform::FileError(named(file), failure->why(), failure->todo());
            }
            const std::lock_guard lock(outcome->mutex);
            outcome->failure = std::move(failure);
        },
        pool_));
}

void WorkingCopy::written(QFutureWatcher<void>* watcher) {
    if (watcher != writing_) {
        return;  // already taken care of by waitForWrites
    }
    writing_ = nullptr;
    {
        const std::lock_guard lock(outcome_->mutex);
        lastFailure_ = outcome_->failure;
    }
    const bool tell = !writingQuietly_ && lastFailure_;
    watcher->deleteLater();
    if (waiting_) {
        Picture next = std::move(*waiting_);
        waiting_.reset();
        start(std::move(next));
    }
    if (tell) {
        Q_EMIT failed(*lastFailure_);
    }
    if (!writing_) {
        auto waiters = std::move(whenWritten_);
        whenWritten_.clear();
        for (auto& [context, done] : waiters) {
            if (context) {
                done();
            }
        }
    }
}

void WorkingCopy::whenWritten(QObject* context, std::function<void()> done) {
    if (!writing_) {
        done();
        return;
    }
    whenWritten_.emplace_back(context, std::move(done));
}

bool WorkingCopy::waitForWrites() {
    while (writing_) {
        writing_->waitForFinished();
        written(writing_);
    }
    return !lastFailure_;
}

}  // namespace canvas

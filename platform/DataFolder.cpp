/*
 * Settles which folder holds the program's data and reports, as a returned FileError rather than
 * an exception, why a path cannot serve as one. Choosing only picks a path; the disk is changed by
 * ensureExists() alone.
 */
#include "platform/DataFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace platform {

DataFolder DataFolder::choose(const QString& commandLineDir, const QProcessEnvironment& env) {
    if (!commandLineDir.isEmpty()) {
        return DataFolder(commandLineDir);
    }
    // A variable set to an empty text counts as unset.
    const QString fromEnv = env.value(QStringLiteral("TESSMAR_DATA_DIR"));
    if (!fromEnv.isEmpty()) {
        return DataFolder(fromEnv);
    }
    QString location = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (location.isEmpty()) {
        location = QDir::homePath() + QStringLiteral("/.local/share/tessmar-map");
    }
    return DataFolder(location);
}

QString DataFolder::filePath(const QString& fileName) const {
    // An absolute fileName comes back unchanged, without the folder in front.
    return QDir(path_).filePath(fileName);
}

namespace {

FileError unusable(const QString& path, const QString& reason) {
    return FileError(QStringLiteral("The data folder \"%1\"").arg(QDir::toNativeSeparators(path)),
                     QStringLiteral("cannot be used: %1").arg(reason), Remedy::UseAnotherFolder);
}

}  // namespace

std::optional<FileError> DataFolder::notAFolder() const {
    const QFileInfo info(path_);
    // A missing folder is no problem here, since ensureExists() can still create it.
    if (path_.isEmpty() || !info.exists() || info.isDir()) {
        return std::nullopt;
    }
    return unusable(path_, info.isFile() ? QStringLiteral("it is a file, not a folder")
                                         : QStringLiteral("it is not a folder"));
}

std::optional<FileError> DataFolder::ensureExists() const {
    if (path_.isEmpty()) {
        return unusable(path_, QStringLiteral("no folder was given"));
    }
    // Checked before mkpath, whose plain false could not say what stands in the way.
    if (auto problem = notAFolder()) {
        return problem;
    }
    // Makes missing parents too, and succeeds when the folder already exists.
    if (QDir().mkpath(path_)) {
        return std::nullopt;
    }
    return unusable(path_, QStringLiteral("it could not be created"));
}

}  // namespace platform

#include "platform/DataFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace platform {

DataFolder DataFolder::choose(const QString& commandLineDir, const QProcessEnvironment& env) {
    if (!commandLineDir.isEmpty()) {
        return DataFolder(commandLineDir);
    }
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
    return QDir(path_).filePath(fileName);
}

namespace {

QString unusable(const QString& path, const QString& reason) {
    return QStringLiteral("The data folder \"%1\" cannot be used: %2.")
        .arg(QDir::toNativeSeparators(path), reason);
}

}  // namespace

QString DataFolder::notAFolder() const {
    const QFileInfo info(path_);
    if (path_.isEmpty() || !info.exists() || info.isDir()) {
        return QString();
    }
    return unusable(path_, info.isFile() ? QStringLiteral("it is a file, not a folder")
                                         : QStringLiteral("it is not a folder"));
}

bool DataFolder::ensureExists(QString* error) const {
    QString problem;
    if (path_.isEmpty()) {
        problem = unusable(path_, QStringLiteral("no folder was given"));
    } else if (problem = notAFolder(); problem.isEmpty()) {
        if (QDir().mkpath(path_)) {
            return true;
        }
        problem = unusable(path_, QStringLiteral("it could not be created"));
    }
    if (error) {
        *error = problem;
    }
    return false;
}

}  // namespace platform

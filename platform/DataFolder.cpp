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

bool DataFolder::ensureExists(QString* error) const {
    const QFileInfo info(path_);
    QString reason;
    if (path_.isEmpty()) {
        reason = QStringLiteral("no folder was given");
    } else if (info.exists() && !info.isDir()) {
        reason = QStringLiteral("a file of that name is in the way");
    } else if (!QDir().mkpath(path_)) {
        reason = QStringLiteral("it could not be created");
    } else {
        return true;
    }
    if (error) {
        *error = QStringLiteral("The data folder \"%1\" cannot be used: %2.")
                     .arg(QDir::toNativeSeparators(path_), reason);
    }
    return false;
}

}  // namespace platform

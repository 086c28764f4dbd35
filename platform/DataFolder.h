#pragma once

#include "platform/Failure.h"

#include <QProcessEnvironment>
#include <QString>

#include <optional>

namespace platform {

// The folder that holds the database and the working copy of the picture.
class DataFolder {
  public:
    explicit DataFolder(QString path) : path_(std::move(path)) {}

    // The folder given on the command line, else TESSMAR_DATA_DIR, else the per-user data
    // location.
    static DataFolder choose(const QString& commandLineDir, const QProcessEnvironment& env);

    const QString& path() const { return path_; }
    QString filePath(const QString& fileName) const;
    // Creates the folder when missing. The failure, naming the folder, when it cannot be used;
    // nothing when it is there.
    std::optional<FileError> ensureExists() const;
    // When something other than a folder stands at the path (a file, say): the failure that
    // says so, naming it. Nothing when the folder is there or missing. Makes nothing.
    std::optional<FileError> notAFolder() const;

  private:
    QString path_;
};

}  // namespace platform

#pragma once

#include <QProcessEnvironment>
#include <QString>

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
    // Creates the folder when missing. False with a message naming the folder on failure.
    bool ensureExists(QString* error) const;
    // When something other than a folder stands at the path (a file, say): the message that
    // says so, naming it. Empty when the folder is there or missing. Makes nothing.
    QString notAFolder() const;

  private:
    QString path_;
};

}  // namespace platform

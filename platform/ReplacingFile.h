#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>

namespace platform {

// What stands at a path, without following a symbolic link there.
enum class PathKind { Missing, RegularFile, Link, Folder, Device, Pipe, Socket, Other };
PathKind pathKind(const QString& path);
// How a message names it: "a symbolic link", "a folder", "a device", ...
QString describe(PathKind kind);

// A file written whole or not at all, into the folder of its path as written: the bytes go to a
// new temporary file there, and commit() renames it over the path. Whatever stood at the path is
// replaced, a symbolic link included: the link goes, and what it pointed to is left as it was.
// A file it replaces keeps its permission bits; a new one gets those the umask leaves of
// rw-rw-rw-; a file that may not be written is not replaced. Without commit(), the temporary
// file goes and the path is left as it was.
//
// Writes are buffered; a write the disk refuses, even in part, makes the device fail, with the
// system's reason ("No space left on device") as its errorString().
class ReplacingFile : public QIODevice {
    Q_OBJECT

  public:
    explicit ReplacingFile(QString path);
    ~ReplacingFile() override;

    // Makes the temporary file and opens the device for writing. False with errorString() on
    // failure.
    bool create();
    // Writes out what is buffered and puts it on the disk, still under the temporary name: a
    // commit() after it has only the rename left, so it can follow another file's writing and
    // hardly fail. False with errorString() on failure, and then nothing is left.
    bool sync();
    // Writes out what is buffered, puts it on the disk and renames the file into place. False
    // with errorString() on failure, and then nothing is left.
    bool commit();
    // Gives up: the temporary file goes.
    void cancel();
    // Whether a write or a seek failed since create().
    bool failed() const { return failed_; }
    // The system's error number of the last failure (ENOSPC, EACCES, ...); 0 before any.
    int systemError() const { return error_; }

    bool seek(qint64 position) override;
    qint64 size() const override;

  protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 size) override;

  private:
    bool writeOut();
    void failWith(int error);

    QString path_;
    QString temporary_;
    int fd_ = -1;
    QByteArray buffer_;  // bytes written but not yet handed to the system
    qint64 end_ = 0;     // the file's length once the buffer is out
    bool failed_ = false;
    int error_ = 0;
};

}  // namespace platform

/*
 * Writes a file's new content to a temporary file beside it and renames that over the path on
 * commit, so the path keeps its old content until the new one is complete. create opens the
 * temporary file, writes gather in a buffer that writeOut empties into it, and commit syncs,
 * closes and renames. Destroying the object without a commit removes the temporary file. The first
 * failure is remembered and stops further writing until create is called again.
 */
#include "platform/ReplacingFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace platform {

namespace {

// Tries this many random names before giving up on a folder that has them all.
constexpr int kNameAttempts = 100;
// The buffer is handed to the system once it holds this much.
constexpr qsizetype kBufferBytes = 64 * 1024;

QString systemReason(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

}  // namespace

// Uses lstat, so a link is reported as a link and not as what it points to. Whatever makes lstat
// fail counts as Missing.
PathKind pathKind(const QString& path) {
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0) {
        return PathKind::Missing;
    }
    if (S_ISREG(status.st_mode)) {
        return PathKind::RegularFile;
    }
    if (S_ISLNK(status.st_mode)) {
        return PathKind::Link;
    }
    if (S_ISDIR(status.st_mode)) {
        return PathKind::Folder;
    }
    if (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode)) {
        return PathKind::Device;
    }
    if (S_ISFIFO(status.st_mode)) {
        return PathKind::Pipe;
    }
    if (S_ISSOCK(status.st_mode)) {
        return PathKind::Socket;
    }
    return PathKind::Other;
}

QString describe(PathKind kind) {
    switch (kind) {
        case PathKind::Missing:
            return QStringLiteral("nothing");
        case PathKind::RegularFile:
            return QStringLiteral("a file");
        case PathKind::Link:
            return QStringLiteral("a symbolic link");
        case PathKind::Folder:
            return QStringLiteral("a folder");
        case PathKind::Device:
            return QStringLiteral("a device");
        case PathKind::Pipe:
            return QStringLiteral("a named pipe");
        case PathKind::Socket:
            return QStringLiteral("a socket");
        case PathKind::Other:
            break;
    }
    return QStringLiteral("not a regular file");
}

ReplacingFile::ReplacingFile(QString path) : path_(std::move(path)) {}

// After a successful commit there is no descriptor or temporary name left, so this does not touch
// the new file.
ReplacingFile::~ReplacingFile() {
    cancel();
}

void ReplacingFile::failWith(int error) {
    failed_ = true;
    error_ = error;
    setErrorString(systemReason(error));
}

// Starts afresh, dropping an unfinished attempt. The access check is needed because a rename asks
// for write permission on the folder, not on the file it replaces.
bool ReplacingFile::create() {
    cancel();
    failed_ = false;
    setErrorString(QString());
    // A file that may not be written is not replaced either.
    if (pathKind(path_) == PathKind::RegularFile &&
        ::access(QFile::encodeName(path_).constData(), W_OK) != 0) {
        failWith(errno);
        return false;
    }
    // The folder of the path as written: a link at the path is not followed to another folder.
    const QFileInfo info(path_);
    const QDir folder(info.path());
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        // The same folder keeps the rename within one file system. For "plan.pic" and the random
        // number 42 the name is ".plan.pic.0000002a".
        const QString name = folder.filePath(
            QStringLiteral(".%1.%2")
                .arg(info.fileName())
                .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0')));
        // O_EXCL refuses a name that already exists, even as a link, so no other file is opened or
        // cut short; the loop then tries another name.
        const int fd = ::open(QFile::encodeName(name).constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) {
                continue;
            }
            failWith(errno);
            return false;
        }
        // The new file takes over the permissions of the regular file it replaces; the mask drops
        // the type bits, so 0100640 becomes 0640. Otherwise the umask decides.
        struct stat replaced {};
        if (::lstat(QFile::encodeName(path_).constData(), &replaced) == 0 &&
            S_ISREG(replaced.st_mode)) {
            ::fchmod(fd, replaced.st_mode & 07777);
        }
        fd_ = fd;
        temporary_ = name;
        end_ = 0;
        QIODevice::open(QIODevice::WriteOnly | QIODevice::Unbuffered);
        return true;
    }
    failWith(EEXIST);
    return false;
}

// One write may take only part of the data: if 40000 of 70000 bytes go out, the next round starts
// at 40000. An interrupted call is repeated.
bool ReplacingFile::writeOut() {
    qsizetype done = 0;
    while (done < buffer_.size()) {
        const ssize_t n = ::write(fd_, buffer_.constData() + done, size_t(buffer_.size() - done));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            failWith(errno);
            buffer_.clear();
            return false;
        }
        done += n;
    }
    buffer_.clear();
    return true;
}

// Success means the bytes were accepted, perhaps only into the buffer, so a disk error can show up
// at a later write, seek or sync.
qint64 ReplacingFile::writeData(const char* data, qint64 size) {
    if (fd_ < 0 || failed_) {
        return -1;
    }
    buffer_.append(data, qsizetype(size));
    // pos() is still where this block starts. After 100 bytes, going back to 10 and writing 4
    // gives 14, and the end stays 100.
    end_ = std::max(end_, pos() + size);
    if (buffer_.size() >= kBufferBytes && !writeOut()) {
        return -1;
    }
    return size;
}

qint64 ReplacingFile::readData(char*, qint64) {
    return -1;  // written only
}

// Buffered bytes belong at the old offset, so they must go out before the descriptor moves.
// QIODevice::seek then brings pos() into line.
bool ReplacingFile::seek(qint64 position) {
    if (fd_ < 0 || failed_ || !writeOut()) {
        return false;
    }
    if (::lseek(fd_, off_t(position), SEEK_SET) < 0) {
        failWith(errno);
        return false;
    }
    return QIODevice::seek(position);
}

qint64 ReplacingFile::size() const {
    return end_;
}

bool ReplacingFile::sync() {
    if (fd_ < 0) {
        if (errorString().isEmpty()) {
            setErrorString(QStringLiteral("the file was not created"));
        }
        return false;
    }
    if (failed_ || !writeOut()) {
        cancel();
        return false;
    }
    // A full disk may show only when the data is put on it.
    if (::fsync(fd_) != 0) {
        failWith(errno);
        cancel();
        return false;
    }
    return true;
}

// The data is synced before the rename, so that after a crash the path does not name content that
// never reached the disk.
bool ReplacingFile::commit() {
    if (!sync()) {
        return false;
    }
    QIODevice::close();
    // Given up before closing, so that cancel cannot close the same number again if this close
    // fails.
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0) {
        failWith(errno);
        cancel();
        return false;
    }
    // A link at the path is itself replaced, and its target stays as it was.
    if (::rename(QFile::encodeName(temporary_).constData(), QFile::encodeName(path_).constData()) !=
        0) {
        failWith(errno);
        cancel();
        return false;
    }
    temporary_.clear();
    return true;
}

// Works in any state, since each step checks whether there is something to undo. It leaves failed_
// set, which is why create clears that itself.
void ReplacingFile::cancel() {
    buffer_.clear();
    if (isOpen()) {
        QIODevice::close();
    }
    if (fd_ >= 0) {
        ::close(std::exchange(fd_, -1));
    }
    if (!temporary_.isEmpty()) {
        ::unlink(QFile::encodeName(temporary_).constData());
        temporary_.clear();
    }
}

}  // namespace platform

/*
 * Helpers for tests about writing: one blocks writes to a path for as long as it lives, the other
 * takes a snapshot that can be compared before and after.
 */
#include "FileState.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

ReadOnly::ReadOnly(QString path) : path_(std::move(path)) {
    const QFile::Permissions before = QFile::permissions(path_);
    permissions_ = int(before);
    QFile::setPermissions(path_, before & ~(QFile::WriteOwner | QFile::WriteUser |
                                            QFile::WriteGroup | QFile::WriteOther));
    // The attribute comes after the permissions, because an immutable file refuses a change of
    // permissions.
    if (geteuid() == 0) {
        immutable_ = setImmutable(true);
    }
}

ReadOnly::~ReadOnly() {
    // Cleared first for the same reason: the old permissions could not be restored otherwise.
    if (immutable_) {
        setImmutable(false);
    }
    QFile::setPermissions(path_, QFile::Permissions(permissions_));
}

bool ReadOnly::effective() const {
    if (QFileInfo(path_).isDir()) {
        QFile probe(QDir(path_).filePath(QStringLiteral("probe")));
        // For a folder, the test is whether a new file can be created in it; one that was created
        // is removed again.
        if (probe.open(QIODevice::WriteOnly)) {
            probe.close();
            probe.remove();
            return false;
        }
        return true;
    }
    QFile file(path_);
    // Append keeps the contents if the open succeeds, where WriteOnly alone would truncate the
    // file.
    return !file.open(QIODevice::WriteOnly | QIODevice::Append);
}

bool ReadOnly::setImmutable(bool on) const {
    const int fd = ::open(QFile::encodeName(path_).constData(), O_RDONLY | O_NONBLOCK);
    if (fd < 0) {
        return false;
    }
    int flags = 0;
    // The flags are read first so that the file's other attributes are kept.
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
}

FileState FileState::of(const QString& path) {
    QFile file(path);
    FileState s;
    if (file.open(QIODevice::ReadOnly)) {
        s.bytes = file.readAll();
    }
    s.modified = QFileInfo(path).lastModified();
    s.folder = QDir(QFileInfo(path).path())
                   .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    return s;
}

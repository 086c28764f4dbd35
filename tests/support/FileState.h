#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

// Makes a file or folder unwritable for the life of the object: write permission taken away
// and, for the superuser (whom permissions do not stop), the immutable attribute set.
class ReadOnly {
  public:
    explicit ReadOnly(QString path);
    ~ReadOnly();
    ReadOnly(const ReadOnly&) = delete;
    ReadOnly& operator=(const ReadOnly&) = delete;

    // Whether writing really is refused here (it may not be, e.g. as root on a file system
    // without attributes).
    bool effective() const;

  private:
    bool setImmutable(bool on) const;

    QString path_;
    int permissions_ = 0;
    bool immutable_ = false;
};

// What a file and its folder look like, to show that nothing was written.
struct FileState {
    QByteArray bytes;
    QDateTime modified;
    QStringList folder;  // every entry of the file's folder

    static FileState of(const QString& path);
    friend bool operator==(const FileState&, const FileState&) = default;
};

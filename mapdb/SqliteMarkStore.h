#pragma once

#include "mapdb/MarkStore.h"
#include "platform/DataFolder.h"

#include <QString>

#include <memory>

namespace mapdb {

// The database file in the data folder: DB1.sqlite.
QString databasePath(const platform::DataFolder& folder);

// The marks in a local SQLite file, created with its tables when missing. A connection to a
// file that can be written is kept between operations, so its page cache stays warm; it holds
// no lock between them, and is let go of when the file at the path is replaced.
//
// Reading works on a file or folder that cannot be written and changes nothing on disk: no
// table, journal or shared-memory file is made. Writing first checks the whole file (that it
// is a database, of a version this program knows, whose tables have the fields it needs) and
// leaves a file it refuses byte for byte as it was; then it brings an older schema up to date,
// once per run. The file uses a write-ahead log and waits up to kBusyTimeoutMs for another
// program's write.
class SqliteMarkStore final : public MarkStore {
  public:
    static constexpr int kSchemaVersion = 3;  // in PRAGMA user_version
    static constexpr int kBusyTimeoutMs = 10000;

    explicit SqliteMarkStore(QString path, int busyTimeoutMs = kBusyTimeoutMs);

    const QString& path() const { return path_; }
    QString filePath() const override { return path_; }
    QString label() const override;
    std::unique_ptr<MarkStore> clone() const override;
    // By the file's data version, which another connection's commit moves on.
    bool othersMayHaveChanged() override;

    StoredMark append(const NewMark& mark) override;
    void visitMarksOfMap(const QString& mapName,
                         const std::function<bool(const StoredMark&)>& visit,
                         const std::function<void(qint64)>& counted) override;
    using MarkStore::visitMarksOfMap;
    std::unique_ptr<MarkCursor> openCursor() override;
    std::unique_ptr<MarkTable> openTable() override;
    std::vector<MapCount> mapCounts() override;
    qint64 appendMarks(const std::function<bool(NewMark&)>& next,
                       const std::function<void(qint64)>& stored) override;

    // A connection that only reads; nothing when there is no file. Throws DbError for a file
    // that cannot be read as the program's database.
    std::shared_ptr<platform::Connection> openForReading();
    // A connection that writes, to a file created or brought to the current schema first.
    std::shared_ptr<platform::Connection> openForWriting();

  protected:
    std::shared_ptr<platform::Connection> changeLogReader() override;

  private:
    struct FileId {
        quint64 device = 0;
        quint64 inode = 0;
        bool exists = false;
        friend bool operator==(const FileId&, const FileId&) = default;
    };
    FileId fileId() const;
    std::shared_ptr<platform::Connection> cachedConnection();
    std::shared_ptr<platform::Connection> connect(const QString& uriQuery, bool readOnly) const;
    void checkForReading(platform::Connection& connection);
    void prepareForWriting(platform::Connection& connection);

    QString path_;
    int busyTimeoutMs_;
    bool checkedForReading_ = false;  // the file was checked for reading in this run
    bool readyForWriting_ = false;    // ... and brought to the current schema
    bool hasTables_ = false;          // it holds the three tables (an empty file does not)
    bool hasLog_ = false;             // ... and the change log
    std::shared_ptr<platform::Connection> cached_;     // to the file that can be written
    const platform::Connection* versionOf_ = nullptr;  // the connection dataVersion_ is of
    qint64 dataVersion_ = -1;
    FileId cachedId_;
};

// The mark store of a data folder.
std::unique_ptr<MarkStore> openLocalStore(const platform::DataFolder& folder);

}  // namespace mapdb

#pragma once

#include "mapdb/MarkTable.h"

#include <memory>
#include <vector>

namespace mapdb {
class MarkStore;
}

namespace editor {

// Where the Marks window reads and changes the stored marks: every call is one small indexed
// statement (a change: one short transaction), so the window never waits long on one.
class MarkSource {
  public:
    virtual ~MarkSource() = default;
    virtual qint64 count(const mapdb::MarkFilter& filter) = 0;
    virtual std::vector<mapdb::MarkRow> rows(const mapdb::MarkFilter& filter,
                                             const mapdb::MarkOrder& order, qint64 offset,
                                             int limit) = 0;
    virtual std::vector<mapdb::MarkRow> rowsAfter(const mapdb::MarkFilter& filter,
                                                  const mapdb::MarkOrder& order,
                                                  const mapdb::MarkRow& after, int limit) = 0;
    virtual std::vector<mapdb::MapCount> maps() = 0;
    virtual std::vector<mapdb::ItemAreaCount> itemAreas(const mapdb::MarkFilter& filter) = 0;
    virtual std::optional<mapdb::MarkRow> row(qint64 key) = 0;
    virtual std::vector<mapdb::KeyedMarkRows> remove(const std::vector<qint64>& keys) = 0;
    virtual void restore(const std::vector<mapdb::KeyedMarkRows>& marks) = 0;
    virtual bool setText(qint64 key, mapdb::MarkColumn column, const QString& text) = 0;
    // The same marks through a connection of their own, for one other thread to read from its
    // first statement on (made here, used and let go of there); nothing when there is none.
    virtual std::unique_ptr<MarkSource> another() const { return nullptr; }
};

// The marks of a store, read and changed on the caller's thread.
class StoreMarkSource final : public MarkSource {
  public:
    explicit StoreMarkSource(mapdb::MarkStore& store);
    ~StoreMarkSource() override;

    qint64 count(const mapdb::MarkFilter& filter) override { return table_->count(filter); }
    std::vector<mapdb::MarkRow> rows(const mapdb::MarkFilter& filter, const mapdb::MarkOrder& order,
                                     qint64 offset, int limit) override {
        return table_->rows(filter, order, offset, limit);
    }
    std::vector<mapdb::MarkRow> rowsAfter(const mapdb::MarkFilter& filter,
                                          const mapdb::MarkOrder& order,
                                          const mapdb::MarkRow& after, int limit) override {
        return table_->rowsAfter(filter, order, after, limit);
    }
    std::vector<mapdb::MapCount> maps() override { return table_->maps(); }
    std::vector<mapdb::ItemAreaCount> itemAreas(const mapdb::MarkFilter& filter) override {
        return table_->itemAreas(filter);
    }
    std::optional<mapdb::MarkRow> row(qint64 key) override { return table_->row(key); }
    std::vector<mapdb::KeyedMarkRows> remove(const std::vector<qint64>& keys) override {
        return table_->remove(keys);
    }
    void restore(const std::vector<mapdb::KeyedMarkRows>& marks) override {
        table_->restore(marks);
    }
    bool setText(qint64 key, mapdb::MarkColumn column, const QString& text) override {
        return table_->setText(key, column, text);
    }
    // On a copy of the store, which opens its own connection when first read.
    std::unique_ptr<MarkSource> another() const override;

  private:
    explicit StoreMarkSource(std::unique_ptr<mapdb::MarkStore> own);

    mapdb::MarkStore& store_;
    std::unique_ptr<mapdb::MarkStore> own_;  // a copy this source made, or nothing
    std::unique_ptr<mapdb::MarkTable> table_;
};

}  // namespace editor

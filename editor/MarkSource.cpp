/*
 * Serves marks from a table opened on a store that is either lent by the caller or a clone the
 * source owns.
 */
#include "editor/MarkSource.h"

#include "mapdb/MarkStore.h"

namespace editor {

StoreMarkSource::StoreMarkSource(mapdb::MarkStore& store)
    : store_(store), table_(store.openTable()) {}

// store_ is bound before own is moved from; moving the pointer leaves the store itself in place.
StoreMarkSource::StoreMarkSource(std::unique_ptr<mapdb::MarkStore> own)
    : store_(*own), own_(std::move(own)), table_(store_.openTable()) {}

std::unique_ptr<MarkSource> StoreMarkSource::another() const {
    return std::unique_ptr<MarkSource>(new StoreMarkSource(store_.clone()));
}

StoreMarkSource::~StoreMarkSource() = default;

}  // namespace editor

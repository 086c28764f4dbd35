#include "editor/MarkSource.h"

#include "mapdb/MarkStore.h"

namespace editor {

StoreMarkSource::StoreMarkSource(mapdb::MarkStore& store) : table_(store.openTable()) {}

StoreMarkSource::~StoreMarkSource() = default;

}  // namespace editor

/*
 * Stores a mark's two controls under one slot, growing both lists together so that they stay
 * equally long.
 */
#include "shell/MarkTextSlots.h"

#include <stdexcept>

namespace shell {

void MarkTextSlots::store(int slot, QObject* item, QObject* area) {
    if (slot < 0) {
        throw std::out_of_range("label slot below 0");
    }
    if (slot >= items_.size()) {
        items_.resize(slot + 1);
        areas_.resize(slot + 1);
    }
    items_[slot] = item;
    areas_[slot] = area;
}

}  // namespace shell

#pragma once

#include <QObject>
#include <QPointer>
#include <QVector>

namespace shell {

// Handles to the two texts a mark shows on the picture, its item and its area, by slot: labels,
// or text boxes after Refresh Map. The slots do not
// own the controls: storing a new one in a slot leaves the old one on the picture. There are
// at least 21 slots (0..20) and as many more as are used.
class MarkTextSlots {
  public:
    static constexpr int kMinSlots = 21;

    MarkTextSlots() : items_(kMinSlots), areas_(kMinSlots) {}

    void store(int slot, QObject* item, QObject* area);
    QObject* item(int slot) const { return slot < items_.size() ? items_[slot].data() : nullptr; }
    QObject* area(int slot) const { return slot < areas_.size() ? areas_[slot].data() : nullptr; }
    int size() const { return int(items_.size()); }

  private:
    QVector<QPointer<QObject>> items_;
    QVector<QPointer<QObject>> areas_;
};

}  // namespace shell

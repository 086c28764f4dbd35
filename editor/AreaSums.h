#pragma once

#include "mapdb/MarkTable.h"

#include <QString>

#include <vector>

namespace editor {

// The floor areas of the marks shown, summed per item kind: the number each area text begins
// with ("300m2", "300 m2", "1,000 m2"); areas without a number are counted apart.
struct ItemSum {
    QString item;
    qint64 marks = 0;
    double area = 0;  // the sum of the numbers found
    qint64 withoutNumber = 0;
};
// By number of marks, the most first, then by item.
std::vector<ItemSum> sumAreas(const std::vector<mapdb::ItemAreaCount>& counts);

// A count as the status line shows it: "2,914".
QString countText(qint64 count);

// The Marks window's status line: "29 of 2,914 marks", then the sums of the kinds of the marks
// shown ("hotel: 7 marks, 2,150 m2; bar: 1 mark, 0 m2, 1 without a number"), at most
// kShownKinds of them.
inline constexpr int kShownKinds = 12;
QString statusText(qint64 shown, qint64 total, const std::vector<ItemSum>& sums);

}  // namespace editor

/*
 * Adds up floor areas per item kind and words them for the status line. sumAreas groups the
 * counted rows and sorts the sums; statusText shows them in the order given, so its limit keeps
 * the kinds with the most marks.
 */
#include "editor/AreaSums.h"

#include <QHash>
#include <QLocale>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace editor {

std::vector<ItemSum> sumAreas(const std::vector<mapdb::ItemAreaCount>& counts) {
    // Holds positions in sums rather than pointers, because push_back may move the elements. The
    // sort below would make the positions wrong, so it waits until the last lookup.
    QHash<QString, std::size_t> byItem;
    std::vector<ItemSum> sums;
    for (const mapdb::ItemAreaCount& count : counts) {
        const QString item = count.item.toString();
        auto found = byItem.find(item);
        if (found == byItem.end()) {
            found = byItem.insert(item, sums.size());
            sums.push_back({item, 0, 0, 0});
        }
        ItemSum& sum = sums[found.value()];
        sum.marks += count.marks;
        if (const std::optional<double> number = mapdb::areaNumber(count.area.toString())) {
            // One row stands for several marks with the same area text: "300m2" on 4 marks adds
            // 1,200.
            sum.area += *number * double(count.marks);
        } else {
            sum.withoutNumber += count.marks;
        }
    }
    std::sort(sums.begin(), sums.end(), [](const ItemSum& a, const ItemSum& b) {
        return a.marks != b.marks ? a.marks > b.marks : a.item < b.item;
    });
    return sums;
}

QString countText(qint64 count) {
    return QLocale(QLocale::English, QLocale::UnitedStates).toString(count);
}

namespace {

QString areaText(double area) {
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    // The tolerance absorbs rounding errors left by adding doubles, and the upper bound keeps the
    // value well within what qint64 holds.
    if (std::abs(area - std::round(area)) < 1e-9 && std::abs(area) < 9e15) {
        return english.toString(qint64(std::llround(area)));
    }
    QString text = english.toString(area, 'f', 2);
    while (text.endsWith(QLatin1Char('0'))) {
        text.chop(1);
    }
    return text;
}

QString marksText(qint64 count) {
    return count == 1 ? QStringLiteral("1 mark") : countText(count) + QStringLiteral(" marks");
}

}  // namespace

QString statusText(qint64 shown, qint64 total, const std::vector<ItemSum>& sums) {
    QString text = QStringLiteral("%1 of %2 marks").arg(countText(shown), countText(total));
    QStringList kinds;
    for (std::size_t i = 0; i < sums.size() && i < std::size_t(kShownKinds); ++i) {
        const ItemSum& sum = sums[i];
        QString kind = QStringLiteral("%1: %2").arg(sum.item, marksText(sum.marks));
        // The area is left out when no mark of the kind has a number: a single such bar mark reads
        // "bar: 1 mark, 1 without a number".
        if (sum.withoutNumber < sum.marks) {
            kind += QStringLiteral(", %1 m2").arg(areaText(sum.area));
        }
        if (sum.withoutNumber > 0) {
            kind += QStringLiteral(", %1 without a number").arg(countText(sum.withoutNumber));
        }
        kinds << kind;
    }
    if (sums.size() > std::size_t(kShownKinds)) {
        // With 15 kinds, 12 are listed and this adds "3 more kinds".
        kinds << QStringLiteral("%1 more kinds").arg(countText(qint64(sums.size()) - kShownKinds));
    }
    if (!kinds.isEmpty()) {
        text += QLatin1Char('\n') + kinds.join(QStringLiteral("; "));
    }
    return text;
}

}  // namespace editor

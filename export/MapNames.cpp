/*
 * Finds which stored names a mistyped map name was probably meant to be, and words them as a
 * question. closestNames measures each name against the given one with editDistance, once with
 * letter case folded to decide and rank, once as written to break ties, then sorts and cuts the
 * list. didYouMean turns such a list into the end of a message. Nothing is kept between calls.
 */
#include "export/MapNames.h"

#include <algorithm>
#include <tuple>

namespace mapexport {

namespace {

// The number of insertions, deletions and substitutions that turn a into b.
int editDistance(const QString& a, const QString& b) {
    // Two rows stand in for the whole table: previous[j] is the distance from the letters of a
    // taken so far to the first j letters of b. The swap leaves the newest row in previous, so its
    // last entry is the answer, also for an empty a, where it is the length of b.
    std::vector<int> previous(std::size_t(b.size()) + 1);
    std::vector<int> current(previous.size());
    for (std::size_t j = 0; j < previous.size(); ++j) {
        previous[j] = int(j);
    }
    for (qsizetype i = 0; i < a.size(); ++i) {
        current[0] = int(i) + 1;
        for (qsizetype j = 0; j < b.size(); ++j) {
            const int substitute = previous[std::size_t(j)] + (a[i] == b[j] ? 0 : 1);
            current[std::size_t(j) + 1] = std::min(
                {substitute, previous[std::size_t(j) + 1] + 1, current[std::size_t(j)] + 1});
        }
        std::swap(previous, current);
    }
    return previous.back();
}

}  // namespace

QStringList closestNames(const QString& name, const QStringList& names, int most) {
    const QString folded = name.toCaseFolded();
    // Up to a third of the name's letters may differ, and never fewer than two.
    const int allowed = std::max(2, int(folded.size()) / 3);
    struct Candidate {
        int distance;
        int exactDistance;
        QString name;
    };
    std::vector<Candidate> candidates;
    for (const QString& candidate : names) {
        if (candidate == name) {
            continue;
        }
        const QString other = candidate.toCaseFolded();
        const int distance = editDistance(folded, other);
        // Empty texts are ruled out because every text contains the empty one.
        const bool holds = !folded.isEmpty() &&
                           (other.contains(folded) || folded.contains(other)) && !other.isEmpty();
        if (distance <= allowed || holds) {
            // For "north", both "North" and "NORTH" have distance 0, but exact distances of 1 and
            // 5 put "North" first.
            candidates.push_back({distance, editDistance(name, candidate), candidate});
        }
    }
    std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        return std::tie(a.distance, a.exactDistance, a.name) <
               std::tie(b.distance, b.exactDistance, b.name);
    });
    QStringList closest;
    for (const Candidate& candidate : candidates) {
        if (closest.size() == most) {
            break;
        }
        closest << candidate.name;
    }
    return closest;
}

QString didYouMean(const QStringList& names) {
    if (names.isEmpty()) {
        return {};
    }
    QStringList quoted;
    for (const QString& name : names) {
        quoted << QStringLiteral("\"%1\"").arg(name);
    }
    const QString last = quoted.takeLast();
    // Both parts go into one arg() call, so a "%2" inside a name is not taken for a place marker.
    const QString list =
        quoted.isEmpty() ? last
                         : QStringLiteral("%1 or %2").arg(quoted.join(QStringLiteral(", ")), last);
    return QStringLiteral(" Did you mean %1?").arg(list);
}

}  // namespace mapexport

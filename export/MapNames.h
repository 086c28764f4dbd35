#pragma once

#include <QString>
#include <QStringList>

#include <vector>

namespace mapexport {

// Of the names given, up to most of those closest to name, the closest first: those a few
// letters away from it (insertions, deletions, substitutions, letter case not counted as a
// difference but breaking ties), or that hold it or are held in it. Names too far from it to
// be what was meant are left out, so the list may be empty.
QStringList closestNames(const QString& name, const QStringList& names, int most = 3);

// " Did you mean "a", "b" or "c"?" for a message, or nothing when the list is empty.
QString didYouMean(const QStringList& names);

}  // namespace mapexport

/*
 * Finds, reads and writes the small text file of six numbers that ties a picture's pixels to map
 * coordinates. Reading and naming share one list of extensions, so the name worldFileName gives is
 * also the first one worldFileBeside looks for. A file that is found passes through parsing and a
 * check of its transform before toMap can use the numbers. The struct's member order is the file's
 * order, and both the reader and the writer depend on it.
 */
#include "export/WorldFile.h"

#include "platform/Failure.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <array>
#include <charconv>
#include <cmath>

namespace mapexport {

namespace {

// The extensions of a picture's world file, the usual one first, then .wld.
QStringList worldExtensions(const QString& pictureSuffix) {
    const QString suffix = pictureSuffix.toLower();
    QStringList names;
    if (suffix == QLatin1String("png")) {
        names << QStringLiteral("pgw") << QStringLiteral("pngw");
    } else if (suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg")) {
        names << QStringLiteral("jgw") << QStringLiteral("jpgw");
    } else if (suffix == QLatin1String("tif") || suffix == QLatin1String("tiff")) {
        names << QStringLiteral("tfw");
    } else if (suffix == QLatin1String("bmp")) {
        names << QStringLiteral("bpw");
    }
    // Added for every picture, so the list is never empty and worldFileName can take its first
    // entry.
    names << QStringLiteral("wld");
    return names;
}

// The file in folder named base.extension in any letter case.
QString findFile(const QDir& folder, const QString& base, const QString& extension) {
    const QString wanted = base + QLatin1Char('.') + extension;
    if (QFileInfo::exists(folder.filePath(wanted))) {
        return folder.filePath(wanted);
    }
    // On a case-sensitive file system the exact test misses names such as PLAN.PGW, so the folder
    // is searched too.
    for (const QString& name : folder.entryList(QDir::Files)) {
        if (name.compare(wanted, Qt::CaseInsensitive) == 0) {
            return folder.filePath(name);
        }
    }
    return {};
}

QString shown(const QString& path) {
    return QDir::toNativeSeparators(path);
}

}  // namespace

QPointF WorldFile::toMap(QPointF pixels) const {
    // The pixel's centre is where (C, F) stands, half a pixel in from the corner.
    const double column = pixels.x() - 0.5;
    const double row = pixels.y() - 0.5;
    // With a = 2, e = -2, c = 101, f = 199 and no rotation, the corner (0, 0) becomes column and
    // row -0.5 and maps to (100, 200), one unit out from the first pixel's centre.
    return {a * column + b * row + c, d * column + e * row + f};
}

std::optional<WorldFile> worldFileBeside(const QString& picture, QString* found) {
    const QFileInfo info(picture);
    const QDir folder = info.absoluteDir();
    QString path;
    // The list's order decides: for plan.png, plan.pgw wins over plan.wld when both exist.
    for (const QString& extension : worldExtensions(info.suffix())) {
        path = findFile(folder, info.completeBaseName(), extension);
        if (!path.isEmpty()) {
            break;
        }
    }
    if (path.isEmpty()) {
        return std::nullopt;
    }
    if (found) {
        *found = path;
    }
    const QString where = QStringLiteral("The world file \"%1\"").arg(shown(path));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw platform::FileError(where,
                                  QStringLiteral("cannot be read: %1").arg(file.errorString()),
                                  platform::Remedy::FixWorldFile);
    }
    std::array<double, 6> numbers{};
    int count = 0;
    // Line ends, tabs and runs of spaces all become single spaces, so the numbers may share a
    // line. An empty file gives one empty word, skipped below, and ends with a count of 0.
    for (const QByteArray& word : file.read(4096).simplified().split(' ')) {
        if (word.isEmpty()) {
            continue;
        }
        double value = 0;
        const auto [end, problem] =
            std::from_chars(word.constData(), word.constData() + word.size(), value);
        // The count is tested before anything is stored, so a seventh number cannot write past the
        // array. Comparing end with the word's end refuses partly read words: "1,5" stops at the
        // comma. The -1 then fails the test for six below.
        if (count == 6 || problem != std::errc() || end != word.constData() + word.size() ||
            !std::isfinite(value)) {
            count = -1;
            break;
        }
        numbers[std::size_t(count++)] = value;
    }
    if (count != 6) {
        throw platform::FileError(where,
                                  QStringLiteral("does not hold six numbers, as a world file does"),
                                  platform::Remedy::FixWorldFile);
    }
    WorldFile world{numbers[0], numbers[1], numbers[2], numbers[3], numbers[4], numbers[5]};
    // A zero determinant puts all pixels on one line: a = 2, b = 4, d = 1, e = 2 gives 4 - 4 = 0,
    // and x - c is always twice y - f.
    if (world.a * world.e - world.b * world.d == 0) {
        throw platform::FileError(where,
                                  QStringLiteral("maps the picture onto a line, not a plane"),
                                  platform::Remedy::FixWorldFile);
    }
    return world;
}

QString worldFileName(const QString& picture) {
    const QFileInfo info(picture);
    return info.absoluteDir().filePath(info.completeBaseName() + QLatin1Char('.') +
                                       worldExtensions(info.suffix()).first());
}

QByteArray worldFileText(const WorldFile& world) {
    QByteArray text;
    for (const double value : {world.a, world.d, world.b, world.e, world.c, world.f}) {
        // Seventeen significant digits bring back the same double when read, though 0.1 is written
        // as 0.10000000000000001.
        text += QByteArray::number(value, 'g', 17) + "\n";
    }
    return text;
}

}  // namespace mapexport

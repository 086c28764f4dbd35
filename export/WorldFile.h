#pragma once

#include <QByteArray>
#include <QPointF>
#include <QString>

#include <optional>

namespace mapexport {

// The six numbers of a world file (.pgw, .jgw, .tfw, .wld, ...): the affine transform from a
// picture's pixels to map coordinates, in the file's order A, D, B, E, C, F. (C, F) is the
// centre of the top-left pixel: x = A*column + B*row + C, y = D*column + E*row + F.
struct WorldFile {
    double a = 1, d = 0, b = 0, e = -1, c = 0, f = 0;

    // A position in the picture's pixels from its top-left corner (the corner, not the centre,
    // of the first pixel), in map coordinates.
    QPointF toMap(QPointF pixels) const;
};

// The world file beside a picture: the picture's name with the extension GIS tools give it
// (.pgw or .pngw for .png, .jgw or .jpgw for .jpg and .jpeg, .tfw for .tif and .tiff, .bpw for
// .bmp), else .wld, whatever the case; the first there is, its path in *found (when given).
// Nothing when there is none; a platform::FileError naming it when there is one that cannot be
// read or holds no world file (*found is set before it is read).
std::optional<WorldFile> worldFileBeside(const QString& picture, QString* found = nullptr);

// The usual name of a picture's world file (plan.pgw for plan.png, plan.wld for plan.gif).
QString worldFileName(const QString& picture);

// The text of a world file: its six numbers in the file's order, one a line, each as exact as
// a double holds it.
QByteArray worldFileText(const WorldFile& world);

}  // namespace mapexport

#pragma once

#include <QImage>
#include <QString>

namespace platform {

// The largest picture the program opens, in pixels.
inline constexpr qint64 kMaxPicturePixels = 100'000'000;

struct LoadedPicture {
    QImage image;   // null on failure; otherwise RGB32, ready to draw on
    QString error;  // on failure: a message naming the file and the reason
};

// Reads a picture file, whatever its extension says: bitmap, JPEG, GIF, PNG and any other
// format Qt's image reader knows. A JPEG's orientation tag is applied once, the same way every
// time. Palette and 1-bit pictures are converted so they can be drawn on. Pictures over
// kMaxPicturePixels are refused with their size, before any pixel is decoded; so are files that
// end before their picture data does. An empty path gives an empty picture and no error.
LoadedPicture loadPicture(const QString& path);

// Writes a picture in the format its file name's extension names (png, bmp, jpg/jpeg, ...),
// through a temporary file renamed into place, so a failure never leaves a half-written file
// over a good one. False with a message naming the file and the reason on failure, also for an
// empty picture or an extension no writer knows.
bool savePicture(const QImage& picture, const QString& path, QString* error);

// The file-name patterns of every format the image reader knows ("*.bmp *.gif *.jpg ...").
QString readablePicturePatterns();

}  // namespace platform

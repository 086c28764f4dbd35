#pragma once

#include "platform/Failure.h"

#include <QImage>
#include <QString>
#include <QStringList>

#include <optional>

namespace platform {

// The largest picture the program opens, in pixels.
inline constexpr qint64 kMaxPicturePixels = 100'000'000;

struct LoadedPicture {
    QImage image;                      // null on failure; otherwise RGB32, ready to draw on
    std::optional<FileError> failure;  // naming the file and the reason, on failure
};

// Reads a picture file, whatever its extension says: bitmap, JPEG, GIF, PNG and any other
// format Qt's image reader knows. A JPEG's orientation tag is applied once, the same way every
// time. Palette and 1-bit pictures are converted so they can be drawn on. Pictures over
// kMaxPicturePixels are refused with their size, before any pixel is decoded; so are files that
// end before their picture data does. Anything but a regular file (after following symbolic
// links: a named pipe, a device) is refused before it is opened, as its open or its reading
// could wait for ever. An empty path gives an empty picture and no failure.
LoadedPicture loadPicture(const QString& path);

// What a picture written to a path where a symbolic link stands does with the link.
enum class LinkAtPath {
    Follow,   // writes the file the link points to, as a file chosen in a dialog
    Replace,  // the file takes the link's place; what it pointed to is left as it was
};

// Writes a picture in the format its file name's extension names (png, bmp, jpg/jpeg, ...),
// through a temporary file renamed into place, so a failure never leaves a half-written file
// over a good one. The failure naming the file and the reason (the system's, such as "No space
// left on device", when the disk refused it), also for an empty picture or an extension no
// writer knows; nothing when it was written.
std::optional<FileError> savePicture(const QImage& picture, const QString& path,
                                     LinkAtPath link = LinkAtPath::Follow);

// The extensions of the formats pictures can be written in, in lower case and sorted ("bmp",
// "jpeg", "jpg", "png", ...).
QStringList writablePictureExtensions();

// Whether a picture can be written to a file of this name: its extension names a format that
// can be written. If not, the failure naming the file and the formats that can be.
std::optional<FileError> pictureFormatProblem(const QString& path);

// A file name in the same folder a picture can be written to: the name itself if its format can
// be written, else the same name with the extension .png (town.gif gives town.png).
QString writablePictureName(const QString& path);

// The file-name patterns of every format the image reader knows ("*.bmp *.gif *.jpg ...").
QString readablePicturePatterns();

}  // namespace platform

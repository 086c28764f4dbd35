// Picture files: reading one into a picture the program draws on, telling why a file cannot
// be read (by what its bytes hold, not its name), and writing one whole or not at all.

#include "platform/PictureFile.h"

#include "platform/ReplacingFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QSet>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// Room for one picture of kMaxPicturePixels in 32 bits per pixel, with some to spare. Qt's
// default (128 MB) would refuse pictures well below our own limit.
constexpr int kAllocationLimitMb = 512;

// Result of looking at a file's structure before handing it to the decoder.
enum class Structure { Whole, Incomplete, Damaged };

struct Bytes {
    const uchar* data;
    qint64 size;

    bool has(qint64 pos, qint64 count) const {
        return pos >= 0 && count >= 0 && pos + count <= size;
    }
    quint32 be32(qint64 pos) const {
        return (quint32(data[pos]) << 24) | (quint32(data[pos + 1]) << 16) |
               (quint32(data[pos + 2]) << 8) | quint32(data[pos + 3]);
    }
    quint32 be16(qint64 pos) const { return (quint32(data[pos]) << 8) | quint32(data[pos + 1]); }
    quint32 le16(qint64 pos) const { return quint32(data[pos]) | (quint32(data[pos + 1]) << 8); }
    quint32 le32(qint64 pos) const { return le16(pos) | (le16(pos + 2) << 16); }
};

// Several decoders fill the missing part of a cut-off file with grey or black and report
// success (JPEG, BMP), so a truncated map would open as half a map. These checks walk the
// file's blocks, without decoding pixels, and tell whether the file ends where its data does.

// PNG: chunks (length, type, data, CRC) until IEND. Anything after IEND is ignored.
Structure pngStructure(const Bytes& b) {
    qint64 pos = 8;  // signature
    while (b.has(pos, 8)) {
        const quint32 length = b.be32(pos);
        if (length > 0x7fffffffu) {
            return Structure::Damaged;
        }
        if (!b.has(pos, 12 + qint64(length))) {
            return Structure::Incomplete;
        }
        if (std::memcmp(b.data + pos + 4, "IEND", 4) == 0) {
            return Structure::Whole;
        }
        pos += 12 + qint64(length);
    }
    return Structure::Incomplete;
}

// JPEG: marker segments, entropy-coded data after each SOS, until the EOI marker (FF D9).
// Segments carry their length, so an EXIF thumbnail's own EOI is skipped over.
Structure jpegStructure(const Bytes& b) {
    qint64 pos = 2;  // SOI
    while (true) {
        // The next marker: FF (any fill bytes FF) then the marker code. Stray bytes between
        // segments are skipped, as decoders do.
        const void* ff =
            b.has(pos, 1) ? std::memchr(b.data + pos, 0xff, size_t(b.size - pos)) : nullptr;
        if (!ff) {
            return Structure::Incomplete;
        }
        pos = static_cast<const uchar*>(ff) - b.data;
        while (b.has(pos, 1) && b.data[pos] == 0xff) {
            ++pos;
        }
        if (!b.has(pos, 1)) {
            return Structure::Incomplete;
        }
        const uchar marker = b.data[pos++];
        if (marker == 0xd9) {
            return Structure::Whole;
        }
        if (marker == 0x00 || marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7)) {
            continue;  // no length follows
        }
        if (!b.has(pos, 2)) {
            return Structure::Incomplete;
        }
        const quint32 length = b.be16(pos);
        if (length < 2) {
            return Structure::Damaged;
        }
        if (!b.has(pos, length)) {
            return Structure::Incomplete;
        }
        pos += length;
        if (marker != 0xda) {
            continue;
        }
        // Entropy-coded data: FF is followed by 00 (a stuffed byte), a restart marker or fill
        // bytes; any other code is the next marker.
        while (true) {
            const void* next =
                b.has(pos, 1) ? std::memchr(b.data + pos, 0xff, size_t(b.size - pos)) : nullptr;
            if (!next) {
                return Structure::Incomplete;
            }
            pos = static_cast<const uchar*>(next) - b.data;
            if (!b.has(pos, 2)) {
                return Structure::Incomplete;
            }
            const uchar code = b.data[pos + 1];
            if (code == 0x00 || (code >= 0xd0 && code <= 0xd7)) {
                pos += 2;
            } else if (code == 0xff) {
                pos += 1;
            } else {
                break;  // pos is at the next marker
            }
        }
    }
}

// GIF: header, colour table, then extension and image blocks (each a chain of sub-blocks)
// until the trailer 3B. A file that stops right after a complete image, short only of its
// trailer, still holds every pixel and is accepted.
Structure gifStructure(const Bytes& b) {
    if (!b.has(0, 13)) {
        return Structure::Incomplete;
    }
    qint64 pos = 13;
    if (b.data[10] & 0x80) {
        pos += 3 * (qint64(2) << (b.data[10] & 0x07));
    }
    const auto skipSubBlocks = [&b, &pos]() {
        while (true) {
            if (!b.has(pos, 1)) {
                return false;
            }
            const qint64 count = b.data[pos];
            pos += 1 + count;
            if (count == 0) {
                return true;
            }
            if (pos > b.size) {
                return false;
            }
        }
    };
    bool sawImage = false;
    while (true) {
        if (!b.has(pos, 1)) {
            return sawImage && pos == b.size ? Structure::Whole : Structure::Incomplete;
        }
        const uchar block = b.data[pos];
        if (block == 0x3b) {
            return Structure::Whole;
        }
        if (block == 0x21) {
            pos += 2;  // introducer and label
            if (!skipSubBlocks()) {
                return Structure::Incomplete;
            }
        } else if (block == 0x2c) {
            if (!b.has(pos, 11)) {
                return Structure::Incomplete;
            }
            const uchar packed = b.data[pos + 9];
            pos += 10;
            if (packed & 0x80) {
                pos += 3 * (qint64(2) << (packed & 0x07));
            }
            pos += 1;  // LZW minimum code size
            if (!skipSubBlocks()) {
                return Structure::Incomplete;
            }
            sawImage = true;
        } else {
            // Junk after a complete image is ignored by every decoder; before one, the file
            // is not a usable GIF.
            return sawImage ? Structure::Whole : Structure::Damaged;
        }
    }
}

// BMP: an uncompressed bitmap must hold every row the header promises.
Structure bmpStructure(const Bytes& b) {
    if (!b.has(0, 26)) {
        return Structure::Incomplete;
    }
    const quint32 fileSize = b.le32(2);
    const qint64 pixelOffset = b.le32(10);
    const quint32 headerSize = b.le32(14);
    qint64 width = 0;
    qint64 height = 0;
    quint32 bitCount = 0;
    quint32 compression = 0;
    if (headerSize == 12) {  // OS/2 core header
        width = b.le16(18);
        height = b.le16(20);
        bitCount = b.le16(24);
    } else {
        if (!b.has(0, 34)) {
            return Structure::Incomplete;
        }
        width = qint32(b.le32(18));
        height = qint32(b.le32(22));
        bitCount = b.le16(28);
        compression = b.le32(30);
    }
    if (height < 0) {
        height = -height;  // top-down rows
    }
    if (width <= 0 || height == 0 || bitCount == 0 || bitCount > 32) {
        return Structure::Damaged;
    }
    if (compression == 0 || compression == 3 || compression == 6) {
        const qint64 stride = ((width * bitCount + 31) / 32) * 4;
        const qint64 rowsPresent = pixelOffset <= b.size ? (b.size - pixelOffset) / stride : 0;
        return height <= rowsPresent ? Structure::Whole : Structure::Incomplete;
    }
    // Run-length data has no fixed size; the header's file size is all there is to go by.
    return fileSize == 0 || fileSize <= quint64(b.size) ? Structure::Whole : Structure::Incomplete;
}

Structure structureOf(const QByteArray& format, const Bytes& b) {
    if (format == "png") {
        return pngStructure(b);
    }
    if (format == "jpeg" || format == "jpg") {
        return jpegStructure(b);
    }
    if (format == "gif") {
        return gifStructure(b);
    }
    if (format == "bmp") {
        return bmpStructure(b);
    }
    return Structure::Whole;  // the other decoders report a short file themselves
}

// Looks at the whole file, leaving the reader's position where it was.
Structure structureOfFile(QFile& file, qint64 size, const QByteArray& format) {
    if (uchar* mapped = file.map(0, size)) {
        const Structure structure = structureOf(format, Bytes{mapped, size});
        file.unmap(mapped);
        return structure;
    }
    const qint64 at = file.pos();
    if (!file.seek(0)) {
        return Structure::Damaged;
    }
    const QByteArray copy = file.readAll();
    file.seek(at);
    return structureOf(format,
                       Bytes{reinterpret_cast<const uchar*>(copy.constData()), copy.size()});
}

// What a file that is not a regular one is, for the message that refuses it.
QString kindOf(mode_t mode) {
    if (S_ISFIFO(mode)) {
        return QStringLiteral("a named pipe (FIFO)");
    }
    if (S_ISCHR(mode) || S_ISBLK(mode)) {
        return QStringLiteral("a device");
    }
    if (S_ISSOCK(mode)) {
        return QStringLiteral("a socket");
    }
    return QStringLiteral("no ordinary file");
}

// How failures name a picture file.
QString fileNamed(const QString& path) {
    return QStringLiteral("The file \"%1\"").arg(QDir::toNativeSeparators(path));
}

// A picture file that cannot be opened, and why.
FileError unreadable(const QString& path, const QString& why) {
    return FileError(fileNamed(path), QStringLiteral("cannot be opened: %1").arg(why),
                     Remedy::ChoosePicture);
}

FileError notRegular(const QString& path, mode_t mode) {
    return unreadable(path, QStringLiteral("it is not a regular file but %1").arg(kindOf(mode)));
}

// Opens a regular file to read. A named pipe or a device is refused before it is opened (an
// open would wait for a writer, a read might never end); the open itself does not wait either,
// and what it opened is checked again, in case the file was replaced in between.
std::optional<FileError> openRegular(const QString& path, QFile& file) {
    const QByteArray native = QFile::encodeName(path);
    struct stat status {};
    if (::stat(native.constData(), &status) != 0) {
        return unreadable(path, qt_error_string(errno));
    }
    if (!S_ISREG(status.st_mode)) {
        return notRegular(path, status.st_mode);
    }
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return unreadable(path, qt_error_string(errno));
    }
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return notRegular(path, status.st_mode);
    }
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return unreadable(path, file.errorString());
    }
    return std::nullopt;
}

LoadedPicture refused(FileError failure) {
    return LoadedPicture{QImage(), std::move(failure)};
}

LoadedPicture tooLarge(const QString& path, QSize size) {
    return refused(FileError(fileNamed(path),
                             QStringLiteral("cannot be opened: it is %1 × %2 pixels, and pictures "
                                            "up to %3 megapixels can be opened")
                                 .arg(size.width())
                                 .arg(size.height())
                                 .arg(kMaxPicturePixels / 1'000'000),
                             QStringLiteral("Open a smaller copy of the map picture.")));
}

// Pictures with transparent parts are shown on white, as a map on paper.
QImage drawable(const QImage& image) {
    if (!image.hasAlphaChannel()) {
        return image.convertToFormat(QImage::Format_RGB32);
    }
    QImage opaque(image.size(), QImage::Format_RGB32);
    if (opaque.isNull()) {
        return opaque;
    }
    opaque.fill(Qt::white);
    QPainter painter(&opaque);
    painter.drawImage(0, 0, image);
    painter.end();
    return opaque;
}

// What to do when the system refused to write a file, by its reason.
Remedy remedyFor(int systemError) {
    switch (systemError) {
        case ENOSPC:
        case EDQUOT:
            return Remedy::FreeSpace;
        case EACCES:
        case EPERM:
        case EROFS:
            return Remedy::MakeWritable;
        case EIO:
            return Remedy::CheckDisk;
        case EISDIR:
        case ENOTDIR:
            return Remedy::ClearThePlace;
        default:
            return Remedy::TryAgain;
    }
}

}  // namespace

LoadedPicture loadPicture(const QString& path) {
    if (path.isEmpty()) {
        return {};  // no file: an empty picture, which is not a failure
    }
    const QFileInfo info(path);
    if (!info.exists()) {
        return refused(
            unreadable(info.absoluteFilePath(), QStringLiteral("there is no such file")));
    }
    if (info.isDir()) {
        return refused(unreadable(path, QStringLiteral("it is a folder, not a picture file")));
    }
    QFile file;
    if (auto failure = openRegular(path, file)) {
        return refused(std::move(*failure));
    }
    const qint64 size = file.size();
    if (size <= 0) {
        return refused(unreadable(path, QStringLiteral("the file is empty")));
    }

    // The content decides the format; the extension may say anything.
    QImageReader::setAllocationLimit(kAllocationLimitMb);
    QImageReader reader(&file);
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(true);  // a JPEG's orientation tag, applied once, here
    if (!reader.canRead()) {
        return refused(
            unreadable(path, QStringLiteral("it is not a picture in a format that can be read")));
    }
    const QByteArray format = reader.format();

    const Structure structure = structureOfFile(file, size, format);
    if (structure == Structure::Incomplete) {
        return refused(unreadable(path, QStringLiteral("the file is incomplete; it ends before "
                                                       "the end of its picture data")));
    }
    if (structure == Structure::Damaged) {
        return refused(unreadable(path, QStringLiteral("the file is damaged")));
    }

    const QSize claimed = reader.size();
    if (claimed.isValid() && qint64(claimed.width()) * claimed.height() > kMaxPicturePixels) {
        return tooLarge(path, claimed);
    }

    QImage image;
    if (!reader.read(&image) || image.isNull()) {
        return refused(unreadable(path, reader.errorString()));
    }
    if (qint64(image.width()) * image.height() > kMaxPicturePixels) {
        return tooLarge(path, image.size());
    }
    QImage result = drawable(image);
    if (result.isNull()) {
        return refused(FileError(fileNamed(path),
                                 QStringLiteral("cannot be opened: there is not enough memory "
                                                "for it"),
                                 QStringLiteral("Close other programs to free memory, or open a "
                                                "smaller copy of the map picture.")));
    }
    return LoadedPicture{result, std::nullopt};
}

QStringList writablePictureExtensions() {
    QStringList extensions;
    for (const QByteArray& format : QImageWriter::supportedImageFormats()) {
        extensions << QString::fromLatin1(format).toLower();
    }
    extensions.sort();
    extensions.removeDuplicates();
    return extensions;
}

std::optional<FileError> pictureFormatProblem(const QString& path) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    const QStringList writable = writablePictureExtensions();
    if (!suffix.isEmpty() && writable.contains(suffix)) {
        return std::nullopt;
    }
    const QString formats = QLatin1Char('.') + writable.join(QStringLiteral(", ."));
    return FileError(
        fileNamed(path),
        suffix.isEmpty()
            ? QStringLiteral("cannot be saved: the file name has no extension to tell the "
                             "picture format")
            : QStringLiteral("cannot be saved: pictures cannot be written as .%1 files")
                  .arg(suffix),
        QStringLiteral("Save it under a name ending in one of %1.").arg(formats));
}

QString writablePictureName(const QString& path) {
    if (path.isEmpty() || !pictureFormatProblem(path)) {
        return path;
    }
    const QFileInfo info(path);
    const QString base = info.suffix().isEmpty() ? info.fileName() : info.completeBaseName();
    return QDir(info.path()).filePath(base + QStringLiteral(".png"));
}

std::optional<FileError> savePicture(const QImage& picture, const QString& path, LinkAtPath link) {
    const auto fail = [&path](const QString& reason, Remedy remedy) {
        return FileError(fileNamed(path), QStringLiteral("cannot be written: %1").arg(reason),
                         remedy);
    };
    if (path.isEmpty()) {
        return FileError(QStringLiteral("The picture"),
                         QStringLiteral("cannot be saved: no file "
                                        "name was given"),
                         Remedy::ChooseOtherName);
    }
    if (picture.isNull()) {
        return fail(QStringLiteral("there is no picture to save"), Remedy::ChoosePicture);
    }
    if (auto problem = pictureFormatProblem(path)) {
        return problem;
    }
    const QByteArray format = QFileInfo(path).suffix().toLower().toLatin1();

    // The picture goes to a temporary file beside the target, renamed over it only once it is
    // complete.
    QString target = path;
    if (link == LinkAtPath::Follow && pathKind(path) == PathKind::Link) {
        // The file at the end of the links; for a link to nowhere, the name it gives.
        const QFileInfo info(path);
        const QString canonical = info.canonicalFilePath();
        target = canonical.isEmpty() ? info.symLinkTarget() : canonical;
    }
    ReplacingFile file(target);
    if (!file.create()) {
        const QDir folder = QFileInfo(target).absoluteDir();
        if (!folder.exists()) {
            return fail(QStringLiteral("the folder %1 does not exist")
                            .arg(QDir::toNativeSeparators(folder.path())),
                        Remedy::ChooseOtherName);
        }
        return fail(file.errorString(), remedyFor(file.systemError()));
    }
    QImageWriter writer(&file, format);
    if (format == "jpg" || format == "jpeg") {
        writer.setQuality(95);  // keeps thin lines and lettering of a map readable
    }
    if (!writer.write(picture)) {
        // A failing disk shows on the file, whose reason is filled in once its buffer is
        // pushed out; the writer itself then only knows that it failed.
        QString reason = QStringLiteral("the picture could not be written");
        Remedy remedy = Remedy::TryAgain;
        if (file.failed()) {
            reason = file.errorString();
            remedy = remedyFor(file.systemError());
        } else if (writer.error() != QImageWriter::UnknownError) {
            reason = writer.errorString();
        }
        file.cancel();
        return fail(reason, remedy);
    }
    if (!file.commit()) {
        return fail(file.errorString(), remedyFor(file.systemError()));
    }
    return std::nullopt;
}

QString readablePicturePatterns() {
    QStringList patterns;
    for (const QByteArray& format : QImageReader::supportedImageFormats()) {
        patterns << QStringLiteral("*.") + QString::fromLatin1(format).toLower();
    }
    patterns.sort();
    patterns.removeDuplicates();
    return patterns.join(QLatin1Char(' '));
}

}  // namespace platform

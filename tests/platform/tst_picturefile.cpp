/*
 * Checks how pictures are read from and written to disk, in good cases and bad ones. Fixture
 * builders make the bytes of a picture in memory, partly through Qt's writers and partly by hand
 * where a broken or unusual file is needed. A test puts such bytes into a temporary folder, calls
 * loadPicture or savePicture, and compares the pixels, the bytes left on disk and the failure text
 * that told() produces. Rows from the _data slots drive many of the tests, and the shared folder
 * must be valid before the first of them runs. Tests that change permissions, limits or links work
 * in folders of their own.
 */
#include "platform/PictureFile.h"
#include "support/GuardedFifo.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <optional>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

using platform::loadPicture;
using platform::savePicture;

namespace {
// A failure as the user reads it (which file, why, what to do); empty for none.
QString told(const std::optional<platform::FileError>& failure) {
    return failure ? platform::failureMessage(*failure, QString()) : QString();
}
}  // namespace

namespace {

// A picture whose every pixel differs from its neighbours, so a lost or moved pixel shows.
QImage pattern(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Red moves on by 7 for each step right and green by 11 for each step down, both
            // modulo 256. Pixel (3, 2) is (21, 22, 6). Swapped axes or a shift by one pixel
            // therefore change the colour.
            image.setPixel(x, y, qRgb((x * 7) % 256, (y * 11) % 256, (x * y) % 256));
        }
    }
    return image;
}

// A smooth picture for the lossy format, where neighbours are alike.
QImage gradient(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The integer division keeps each channel below 255: at width 64 the last column has
            // red 63 * 255 / 64 = 251. Width and height only divide inside the loops, so a size of
            // zero does no division.
            image.setPixel(x, y, qRgb(x * 255 / width, y * 255 / height, 128));
        }
    }
    return image;
}

// Encodes through Qt into memory, so that a fixture can be cut or patched before it reaches the
// disk. A fixture that cannot be encoded aborts the whole run, since each test built on it would
// mean nothing.
QByteArray encoded(const QImage& image, const char* format, bool progressive = false) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setProgressiveScanWrite(progressive);
    if (!writer.write(image)) {
        qFatal("cannot encode fixture as %s", format);
    }
    return bytes;
}

// Bit-by-bit CRC-32 in the reflected form that PNG chunks use. The hand-made chunks need a correct
// sum, or a reader could refuse them for the checksum instead of for the size they claim.
quint32 crc32(const QByteArray& bytes) {
    quint32 crc = 0xffffffffu;
    for (const char c : bytes) {
        crc ^= quint8(c);
        for (int bit = 0; bit < 8; ++bit) {
            // The subtraction gives a mask: all ones when the lowest bit is set, zero when it is
            // not. The polynomial is thus mixed in only for a set bit, without a branch.
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

// PNG stores its numbers with the high byte first, whatever the byte order of the machine; 100000
// becomes 00 01 86 a0.
QByteArray be32(quint32 value) {
    QByteArray bytes(4, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

// A small PNG file whose header claims the given size: its one data chunk holds a few bytes.
QByteArray pngClaiming(quint32 width, quint32 height) {
    const auto chunk = [](const QByteArray& type, const QByteArray& data) {
        // The length counts the data alone, while the checksum covers the type and the data. An
        // empty chunk such as IEND therefore still takes 12 bytes.
        return be32(quint32(data.size())) + type + data + be32(crc32(type + data));
    };
    // The explicit length is needed because the text holds zero bytes, at which a plain C string
    // would end.
    const QByteArray header = be32(width) + be32(height) + QByteArray("\x08\x02\x00\x00\x00", 5);
    // qCompress puts a four-byte length of its own before the zlib stream. PNG wants the bare
    // stream, so mid(4) cuts that length off.
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) +
           chunk("IDAT", qCompress(QByteArray(16, '\0')).mid(4)) + chunk("IEND", {});
}

// A GIF of up to four colours, hand-made since Qt writes none. The LZW stream sends a clear
// code before every two pixels, so codes never grow past three bits and need no table.
QByteArray gif(int width, int height, const QList<QRgb>& palette, const QList<int>& indices,
               bool trailer = true) {
    QByteArray out("GIF89a");
    // GIF stores its 16-bit numbers low byte first, the opposite of the PNG helper above.
    const auto le16 = [&out](int v) {
        out += char(v & 0xff);
        out += char((v >> 8) & 0xff);
    };
    le16(width);
    le16(height);
    out += char(0x81);  // global colour table of 4 entries
    out += '\0';
    out += '\0';
    // The header promises four colours, so a shorter palette is filled up with black. Without the
    // filling, a reader would take the bytes that follow for colours.
    for (int i = 0; i < 4; ++i) {
        const QRgb c = i < palette.size() ? palette[i] : qRgb(0, 0, 0);
        out += char(qRed(c));
        out += char(qGreen(c));
        out += char(qBlue(c));
    }
    out += ',';
    le16(0);
    le16(0);
    le16(width);
    le16(height);
    out += '\0';
    out += char(2);  // minimum code size: clear is 4, end is 5

    // Indices must lie in 0 to 3, because 4 and 5 are taken by the clear and end codes. The 2x2
    // picture {0, 1, 1, 0} becomes the codes 4 0 1 4 1 0 5.
    QList<int> codes;
    for (qsizetype i = 0; i < indices.size(); ++i) {
        if (i % 2 == 0) {
            codes << 4;
        }
        codes << indices[i];
    }
    codes << 5;
    QByteArray data;
    quint32 bits = 0;
    int count = 0;
    for (int code : codes) {
        // Codes are packed from the lowest bit up, and a byte leaves as soon as eight bits are
        // there. For 4 0 1 4 1 0 5 that gives the bytes 44 and 18 in hex, with five bits left
        // over.
        bits |= quint32(code) << count;
        count += 3;
        while (count >= 8) {
            data += char(bits & 0xff);
            bits >>= 8;
            count -= 8;
        }
    }
    // The leftover bits go out as a last byte padded with zeros. In the example this is hex 14,
    // and without it the end code would be lost.
    if (count > 0) {
        data += char(bits & 0xff);
    }
    // GIF data comes in blocks of at most 255 bytes, each after a byte with its length. The zero
    // byte written after the loop is an empty block, which ends the data.
    for (qsizetype at = 0; at < data.size(); at += 255) {
        const QByteArray block = data.mid(at, 255);
        out += char(block.size());
        out += block;
    }
    out += '\0';
    if (trailer) {
        out += ';';
    }
    return out;
}

// Has four entries because gifIndices yields 0 to 3. The expected images look their colours up
// here too, so the file and the expectation cannot drift apart.
const QList<QRgb> kGifPalette = {qRgb(255, 0, 0), qRgb(0, 0, 255), qRgb(0, 255, 0),
                                 qRgb(255, 255, 255)};

// Each row starts two colours further on than the one above: for width 5 the rows are 0 1 2 3 0,
// then 2 3 0 1 2. Neighbours differ both across and down, so a lost pixel or row shows.
QList<int> gifIndices(int width, int height) {
    QList<int> indices;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            indices << (x + 2 * y) % 4;
        }
    }
    return indices;
}

// A JPEG with an Exif block whose orientation tag says "turn 90 degrees clockwise".
QByteArray withOrientation6(const QByteArray& jpeg) {
    // These literals contain zero bytes, so each is given its length. The block comes to 6 + 8 + 2
    // + 12 + 4 = 32 bytes.
    QByteArray exif("Exif\0\0", 6);
    exif += QByteArray("II*\0\x08\0\0\0", 8);                      // little-endian TIFF header
    exif += QByteArray("\x01\0", 2);                               // one entry
    exif += QByteArray("\x12\x01\x03\0\x01\0\0\0\x06\0\0\0", 12);  // Orientation = 6
    exif += QByteArray("\0\0\0\0", 4);                             // no next directory
    QByteArray segment("\xff\xe1", 2);
    // A JPEG segment's length counts its own two bytes but not the marker, hence the + 2: 32 bytes
    // of Exif give 34, stored high byte first.
    segment += char(((exif.size() + 2) >> 8) & 0xff);
    segment += char((exif.size() + 2) & 0xff);
    segment += exif;
    // The segment goes right behind the two-byte start marker, where Exif readers look for it. The
    // rest of the JPEG follows unchanged.
    return jpeg.left(2) + segment + jpeg.mid(2);
}

// A file that cannot be opened reads as empty. The callers compare with bytes that are not empty,
// so a file that has vanished fails their check as well.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Opening for writing truncates, so a name used by an earlier row starts afresh. The file is
// closed on return, which puts all bytes on disk before a load. A failed check marks the test as
// failed but leaves only this helper, not the test that called it.
void write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Gives the largest difference in one colour channel over the whole picture, with alpha left out.
// The loops run over the size of `a`, so `b` must be at least as large; callers compare the sizes
// first.
int maxChannelDifference(const QImage& a, const QImage& b) {
    int worst = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                              std::abs(qBlue(p) - qBlue(q))});
        }
    }
    return worst;
}

}  // namespace

// Qt Test runs the private slots in the order they are declared. A slot with a _data partner runs
// once per row of it, and QFETCH names must match the column names and types exactly.
class TestPictureFile : public QObject {
    Q_OBJECT

  private:
    // Lives as long as the test object and is removed with it. Rows share it, and several use the
    // same name, so a test must write its file before it reads it and must not count what is in
    // the folder.
    QTemporaryDir dir_;

    QString place(const QString& name, const QByteArray& bytes) {
        const QString path = dir_.filePath(name);
        write(path, bytes);
        return path;
    }

  private Q_SLOTS:
    // Qt Test calls this before all other tests and runs none of them if it fails, so they can
    // rely on the folder.
    void initTestCase() { QVERIFY(dir_.isValid()); }

    // Whatever the file is called and however it was written, it loads as the same RGB32
    // pixels.
    void loadsKnownFormats_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QImage>("expected");

        const QImage picture = pattern(23, 17);
        QTest::newRow("png") << "map.png" << encoded(picture, "png") << picture;
        QTest::newRow("bmp") << "map.bmp" << encoded(picture, "bmp") << picture;
        QTest::newRow("png named .jpg") << "map.jpg" << encoded(picture, "png") << picture;
        QTest::newRow("bmp named .gif") << "bmp.gif" << encoded(picture, "bmp") << picture;
        QTest::newRow("no extension") << "map" << encoded(picture, "png") << picture;
        QTest::newRow("bytes after IEND")
            << "tail.png" << encoded(picture, "png") + QByteArray(100, 'x') << picture;

        // More than 16 colours, so the writer keeps 8 bits per pixel.
        QImage indexed(9, 7, QImage::Format_Indexed8);
        // Forty different colours, with red rising by 6 and green falling by 5, so that a wrong
        // palette entry shows as a wrong pixel.
        QList<QRgb> table;
        for (int i = 0; i < 40; ++i) {
            table << qRgb(i * 6, 255 - i * 5, (i * 37) % 256);
        }
        indexed.setColorTable(table);
        for (int y = 0; y < indexed.height(); ++y) {
            for (int x = 0; x < indexed.width(); ++x) {
                // The remainder keeps the index inside the 40-entry table: the last pixel (8, 6)
                // gives 24 + 30 = 54, which becomes 14.
                indexed.setPixel(x, y, uint((x * 3 + y * 5) % 40));
            }
        }
        QCOMPARE(int(encoded(indexed, "bmp").at(28)), 8);  // bits per pixel in the header
        QTest::newRow("palette bmp") << "palette.bmp" << encoded(indexed, "bmp")
                                     << indexed.convertToFormat(QImage::Format_RGB32);

        // Thirteen pixels do not fill whole bytes, and BMP pads each row to a multiple of four
        // bytes. A reader that gets the row length wrong would shift the lower rows.
        QImage mono(13, 6, QImage::Format_Mono);
        mono.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
        for (int y = 0; y < mono.height(); ++y) {
            for (int x = 0; x < mono.width(); ++x) {
                mono.setPixel(x, y, uint((x * y) % 2));
            }
        }
        // Makes sure the fixture really is a 1-bit file. If the writer chose another depth, the
        // row would pass without testing what it is named for.
        QCOMPARE(int(encoded(mono, "bmp").at(28)), 1);
        QTest::newRow("1-bit bmp")
            << "mono.bmp" << encoded(mono, "bmp") << mono.convertToFormat(QImage::Format_RGB32);

        QImage gifExpected(5, 3, QImage::Format_RGB32);
        const QList<int> indices = gifIndices(5, 3);
        for (int i = 0; i < indices.size(); ++i) {
            // Turns the running index back into column and row: index 7 is pixel (2, 1), whose
            // colour number is (2 + 2 * 1) % 4 = 0, red.
            gifExpected.setPixel(i % 5, i / 5, kGifPalette[indices[i]]);
        }
        QTest::newRow("gif") << "map.gif" << gif(5, 3, kGifPalette, indices) << gifExpected;
        QImage tiny(2, 2, QImage::Format_RGB32);
        tiny.setPixel(0, 0, kGifPalette[0]);
        tiny.setPixel(1, 0, kGifPalette[1]);
        tiny.setPixel(0, 1, kGifPalette[1]);
        tiny.setPixel(1, 1, kGifPalette[0]);
        QTest::newRow("2x2 gif") << "tiny.gif" << gif(2, 2, kGifPalette, {0, 1, 1, 0}) << tiny;
        // Every pixel is there, only the closing byte is missing.
        QTest::newRow("gif without trailer")
            << "notrailer.gif" << gif(5, 3, kGifPalette, indices, false) << gifExpected;
    }
    void loadsKnownFormats() {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QImage, expected);
        const auto loaded = loadPicture(place(name, bytes));
        QVERIFY2(told(loaded.failure).isEmpty(), qPrintable(told(loaded.failure)));
        // Image equality covers format and size too; comparing them first makes a failure say
        // which of the three is wrong.
        QCOMPARE(loaded.image.format(), QImage::Format_RGB32);
        QCOMPARE(loaded.image.size(), expected.size());
        QCOMPARE(loaded.image, expected);
    }
    void loadsJpegWhateverItsName_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray jpeg = encoded(gradient(64, 48), "jpeg");
        QTest::newRow("jpg") << "map.jpg" << jpeg;
        QTest::newRow("named .png") << "jpeg.png" << jpeg;
        QTest::newRow("progressive")
            << "progressive.jpeg" << encoded(gradient(64, 48), "jpeg", true);
        QTest::newRow("bytes after EOI") << "tail.jpg" << jpeg + QByteArray(64, '\0');
    }
    void loadsJpegWhateverItsName() {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        const auto loaded = loadPicture(place(name, bytes));
        QVERIFY2(told(loaded.failure).isEmpty(), qPrintable(told(loaded.failure)));
        QCOMPARE(loaded.image.format(), QImage::Format_RGB32);
        QCOMPARE(loaded.image.size(), QSize(64, 48));
        // JPEG does not keep exact values, so only a bound is asked for. It still catches swapped
        // channels or a displaced picture, as the gradient runs nearly from 0 to 255 in red and
        // green.
        QVERIFY(maxChannelDifference(loaded.image, gradient(64, 48)) < 24);
    }

    // Orientation 6: the stored picture is shown turned a quarter clockwise, so its left
    // column becomes the top row. Loading twice gives the same pixels: the turn is applied
    // once, at load.
    void jpegOrientationAppliedOnce() {
        // Width and height differ on purpose, so the turn shows in the size as well as in the
        // colours.
        QImage stored(40, 20, QImage::Format_RGB32);
        stored.fill(qRgb(0, 0, 255));
        for (int y = 0; y < 20; ++y) {
            for (int x = 0; x < 20; ++x) {
                stored.setPixel(x, y, qRgb(255, 0, 0));  // left half red, right half blue
            }
        }
        const QString path = place("turned.jpg", withOrientation6(encoded(stored, "jpeg")));
        const auto first = loadPicture(path);
        QVERIFY2(told(first.failure).isEmpty(), qPrintable(told(first.failure)));
        QCOMPARE(first.image.size(), QSize(20, 40));
        // A quarter turn clockwise takes stored pixel (x, y) to (19 - y, x). Shown pixel (10, 5)
        // thus comes from (5, 9) in the red half, and (10, 35) from (35, 9) in the blue half. A
        // turn the other way would swap the two. The bounds leave room for JPEG loss.
        QVERIFY(qRed(first.image.pixel(10, 5)) > 200 && qBlue(first.image.pixel(10, 5)) < 60);
        QVERIFY(qBlue(first.image.pixel(10, 35)) > 200 && qRed(first.image.pixel(10, 35)) < 60);
        const auto second = loadPicture(path);
        QCOMPARE(second.image, first.image);
    }

    void transparentPartsShowWhite() {
        QImage picture(4, 1, QImage::Format_ARGB32);
        // Qt::transparent is black with alpha 0. A loader that merely dropped the alpha would show
        // black here, so the white expected below proves that the picture was laid on white.
        picture.fill(Qt::transparent);
        picture.setPixel(0, 0, qRgba(255, 0, 0, 255));
        const auto loaded = loadPicture(place("transparent.png", encoded(picture, "png")));
        QVERIFY2(told(loaded.failure).isEmpty(), qPrintable(told(loaded.failure)));
        QCOMPARE(loaded.image.pixel(0, 0), qRgb(255, 0, 0));
        QCOMPARE(loaded.image.pixel(3, 0), qRgb(255, 255, 255));
    }

    // No bad file crashes, allocates its claimed size or opens as part of a picture; each
    // gives a message naming the file.
    void refusesBadFiles_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("reason");

        const QByteArray png = encoded(pattern(64, 48), "png");
        // Busy pictures, so most of each file is compressed pixel data.
        const QByteArray jpeg = encoded(pattern(160, 120), "jpeg");
        const QByteArray progressive = encoded(pattern(160, 120), "jpeg", true);
        const QByteArray bmp = encoded(pattern(64, 48), "bmp");
        const QByteArray gif24 = gif(24, 24, kGifPalette, gifIndices(24, 24));
        const QString incomplete = QStringLiteral("incomplete");

        QTest::newRow("zero bytes") << "empty.png" << QByteArray() << "empty";
        QTest::newRow("text named .jpg")
            << "notes.jpg" << QByteArray("just some words\n") << "not a picture";
        QTest::newRow("png cut in half") << "half.png" << png.left(png.size() / 2) << incomplete;
        // The closing IEND chunk is exactly 12 bytes: length, type, no data and checksum. All
        // pixels are still present, yet the file must count as incomplete.
        QTest::newRow("png without IEND") << "noend.png" << png.chopped(12) << incomplete;
        QTest::newRow("jpeg cut at 60%")
            << "cut.jpg" << jpeg.left(jpeg.size() * 6 / 10) << incomplete;
        // Only the two bytes of the end marker are missing. Compare the GIF without its closing
        // byte, which is expected to load.
        QTest::newRow("jpeg without EOI") << "noeoi.jpg" << jpeg.chopped(2) << incomplete;
        QTest::newRow("progressive jpeg cut")
            << "cutp.jpg" << progressive.left(progressive.size() * 3 / 4) << incomplete;
        QTest::newRow("jpeg header only") << "head.jpg" << jpeg.left(200) << incomplete;
        // The 576 pixels take 865 codes of three bits, or 325 bytes, in blocks of 255 and 70. Of
        // the 20 bytes cut, two are the closing bytes and 18 are pixel data, so the second block
        // ends early.
        QTest::newRow("gif cut in its data")
            << "cut.gif" << gif24.left(gif24.size() - 20) << incomplete;
        QTest::newRow("bmp cut") << "cut.bmp" << bmp.left(bmp.size() - 100) << incomplete;
        QByteArray hugeBmp = bmp;
        // Width and height sit at offsets 18 and 22 of a BMP header as signed 32-bit numbers. Both
        // get the largest positive value, whose product no 32-bit number can hold.
        for (int at : {18, 22}) {
            qToLittleEndian(qint32(0x7fffffff), hugeBmp.data() + at);
        }
        QTest::newRow("bmp claiming 2^31 x 2^31") << "huge.bmp" << hugeBmp << incomplete;
        QTest::newRow("png claiming 100000 x 100000")
            << "town.png" << pngClaiming(100000, 100000) << "100000 × 100000 pixels";
        // This is 100,010,000 pixels. Its data chunk is far too short as well, but the message
        // must speak of the size, so the size has to be judged before the pixels are decoded.
        QTest::newRow("png claiming 10001 x 10000")
            << "big.png" << pngClaiming(10001, 10000) << "10001 × 10000 pixels";

        QByteArray hugeJpeg = jpeg;
        // Finds the baseline frame header. After the two marker bytes come two of length and one
        // of sample precision, so height starts at offset 5 and width at 7, high byte first:
        // 0xfde8 is 65000.
        const qsizetype frame = hugeJpeg.indexOf(QByteArray("\xff\xc0", 2));
        QVERIFY(frame > 0);
        hugeJpeg[frame + 5] = char(0xfd);  // height 65000
        hugeJpeg[frame + 6] = char(0xe8);
        hugeJpeg[frame + 7] = char(0xfd);  // width 65000
        hugeJpeg[frame + 8] = char(0xe8);
        QTest::newRow("jpeg claiming 65000 x 65000")
            << "huge.jpg" << hugeJpeg << "65000 × 65000 pixels";
    }
    void refusesBadFiles() {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, reason);
        const auto loaded = loadPicture(place(name, bytes));
        // A refusal must bring no image at all, so a caller cannot end up showing the part that
        // was decoded.
        QVERIFY(loaded.image.isNull());
        QVERIFY2(told(loaded.failure).contains(name), qPrintable(told(loaded.failure)));
        QVERIFY2(told(loaded.failure).contains(reason), qPrintable(told(loaded.failure)));
    }

    void refusesWhatIsNoFile() {
        const auto missing = loadPicture(dir_.filePath(QStringLiteral("missing.jpg")));
        QVERIFY(missing.image.isNull());
        QVERIFY2(told(missing.failure).contains(QStringLiteral("missing.jpg")),
                 qPrintable(told(missing.failure)));

        // The folder is named like a picture, so its extension alone must not be enough to have it
        // read.
        QVERIFY(QDir(dir_.path()).mkpath(QStringLiteral("folder.png")));
        const auto folder = loadPicture(dir_.filePath(QStringLiteral("folder.png")));
        QVERIFY(folder.image.isNull());
        QVERIFY2(told(folder.failure).contains(QStringLiteral("folder.png")),
                 qPrintable(told(folder.failure)));
    }

    // A named pipe or a device is refused by what it is, at once, not opened: an open of a pipe
    // waits for a writer. Links are followed: a link to a picture opens.
    void refusesWhatIsNoRegularFile_data() {
        QTest::addColumn<QString>("target");  // "fifo", a path, or "picture"
        QTest::addColumn<bool>("throughLink");
        QTest::addColumn<QString>("reason");
        QTest::newRow("named pipe") << "fifo" << false << "not a regular file but a named pipe";
        QTest::newRow("link to a named pipe") << "fifo" << true << "not a regular file";
        QTest::newRow("device") << "/dev/null" << false << "not a regular file but a device";
        QTest::newRow("link to a device") << "/dev/zero" << true << "not a regular file";
        QTest::newRow("link to a picture") << "picture" << true << "";
    }
    void refusesWhatIsNoRegularFile() {
        QFETCH(QString, target);
        QFETCH(bool, throughLink);
        QFETCH(QString, reason);
        QTemporaryDir folder;
        // Filled only for the pipe rows. It is declared outside the branch so that it lives
        // through the load and can be asked afterwards.
        std::optional<GuardedFifo> fifo;
        QString path = target;
        if (target == QLatin1String("fifo")) {
            path = folder.filePath(QStringLiteral("pipe.png"));
            fifo.emplace(path);
            QVERIFY(fifo->created());
        } else if (target == QLatin1String("picture")) {
            path = folder.filePath(QStringLiteral("map.png"));
            write(path, encoded(pattern(6, 4), "png"));
        }
        if (throughLink) {
            const QString link = folder.filePath(QStringLiteral("link.png"));
            QVERIFY(QFile::link(path, link));
            // From here on the test knows the file by the link's name, so the message is expected
            // to name link.png, which the user chose, and not the target.
            path = link;
        }
        const auto loaded = loadPicture(path);
        if (fifo) {
            QVERIFY2(!fifo->rescued(), "the named pipe was opened");
        }
        // An empty reason marks the row that must load. It returns here, because the checks below
        // are for refusals.
        if (reason.isEmpty()) {
            QVERIFY2(told(loaded.failure).isEmpty(), qPrintable(told(loaded.failure)));
            QCOMPARE(loaded.image, pattern(6, 4));
            return;
        }
        QVERIFY(loaded.image.isNull());
        QVERIFY2(told(loaded.failure).contains(QFileInfo(path).fileName()),
                 qPrintable(told(loaded.failure)));
        QVERIFY2(told(loaded.failure).contains(reason), qPrintable(told(loaded.failure)));
    }

    void sampleTownOpens() {
        // The environment variable takes precedence over the folder found from the source tree.
        // Its path is not checked for existence here, so a wrong folder shows up as a failed load.
        const QString samples = qEnvironmentVariable("TESSMAR_SAMPLES");
        const QString path = samples.isEmpty() ? QFINDTESTDATA("../../samples/town.png")
                                               : samples + QStringLiteral("/town.png");
        QVERIFY2(!path.isEmpty(), "samples/town.png not found");
        const auto loaded = loadPicture(path);
        QVERIFY2(told(loaded.failure).isEmpty(), qPrintable(told(loaded.failure)));
        QCOMPARE(loaded.image.size(), QSize(900, 700));
    }

    // No file name is an empty picture, not a failure.
    void emptyPathIsEmptyPicture() {
        const auto loaded = loadPicture(QString());
        // A null image alone does not mean failure: callers have to look at the failure to tell no
        // picture from a bad one.
        QVERIFY(loaded.image.isNull());
        QVERIFY(told(loaded.failure).isEmpty());
    }

    void saveRoundTrip_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("lossless");
        QTest::newRow("png") << "out.png" << true;
        QTest::newRow("bmp") << "out.bmp" << true;
        QTest::newRow("ppm") << "out.ppm" << true;
        QTest::newRow("upper-case PNG") << "OUT.PNG" << true;
        QTest::newRow("jpg") << "out.jpg" << false;
        QTest::newRow("jpeg") << "out.jpeg" << false;
    }
    void saveRoundTrip() {
        QFETCH(QString, name);
        QFETCH(bool, lossless);
        // The lossy rows get the gradient because the sharp changes in pattern() would exceed any
        // useful bound after JPEG compression.
        const QImage picture = lossless ? pattern(31, 19) : gradient(64, 48);
        const QString path = dir_.filePath(name);
        const auto failure = savePicture(picture, path);
        QVERIFY2(!failure, qPrintable(told(failure)));
        const auto loaded = loadPicture(path);
        QVERIFY2(told(loaded.failure).isEmpty(), qPrintable(told(loaded.failure)));
        if (lossless) {
            QCOMPARE(loaded.image, picture);
        } else {
            QCOMPARE(loaded.image.size(), picture.size());
            QVERIFY(maxChannelDifference(loaded.image, picture) < 16);
        }
        // The file holds the format its extension names.
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Given a device, Qt judges the format by the content, so a PNG saved under another
        // extension would be found out. It answers "jpeg" for both JPEG extensions, hence the
        // special case for "jpg".
        QCOMPARE(QImageReader::imageFormat(&file),
                 QFileInfo(name).suffix().toLower() == "jpg"
                     ? QByteArray("jpeg")
                     : QFileInfo(name).suffix().toLower().toLatin1());
    }

    // A refused save names the file and the reason and leaves the old file as it was.
    void refusedSaveKeepsOldFile_data() {
        // Each row has one reason to be refused: the first has a writable name but no picture, the
        // others a picture but no writable name. For those, the message must offer .png.
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("empty");
        QTest::addColumn<QString>("reason");
        QTest::newRow("empty picture") << "keep.png" << true << "no picture";
        QTest::newRow("gif") << "keep.gif" << false << ".png";
        QTest::newRow("unknown extension") << "keep.xyz" << false << ".png";
        QTest::newRow("no extension") << "keep" << false << ".png";
    }
    void refusedSaveKeepsOldFile() {
        QFETCH(QString, name);
        QFETCH(bool, empty);
        QFETCH(QString, reason);
        // The old file holds PNG bytes whatever its name, which does no harm as it is only
        // compared byte by byte.
        const QByteArray good = encoded(pattern(8, 8), "png");
        const QString path = place(name, good);
        const QString error = told(savePicture(empty ? QImage() : pattern(20, 20), path));
        QVERIFY(!error.isEmpty());
        QVERIFY2(error.contains(name), qPrintable(error));
        QVERIFY2(error.contains(reason), qPrintable(error));
        QCOMPARE(readAll(path), good);
    }

    // The write itself fails half-way (here: the process may write no file over 2 KB). The
    // temporary file is dropped and the good file is untouched.
    void failedWriteKeepsOldFile() {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString path = folder.filePath(QStringLiteral("map.bmp"));
        const QByteArray good = encoded(pattern(8, 8), "bmp");
        write(path, good);

        rlimit old{};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &old), 0);
        // By default the signal for a file over the limit ends the process. Ignored, it lets the
        // write return an error instead, which is the case to be tested.
        const auto oldHandler = signal(SIGXFSZ, SIG_IGN);
        rlimit small = old;
        // Only the soft limit is lowered, since an ordinary process may raise it again up to the
        // hard one. The new picture has 40,000 pixels and cannot fit in 2048 bytes.
        small.rlim_cur = 2048;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        const QString error = told(savePicture(pattern(200, 200), path));
        // Limit and handler are put back before the first check. A failing check leaves the
        // function at once, and later tests would then run under the small limit.
        setrlimit(RLIMIT_FSIZE, &old);
        signal(SIGXFSZ, oldHandler);

        QVERIFY(!error.isEmpty());
        QVERIFY2(error.contains(QStringLiteral("map.bmp")), qPrintable(error));
        // "Unknown error" is Qt's text for a device that has no error set. The message must carry
        // the real cause, taken before cleaning up can lose it.
        QVERIFY2(!error.contains(QStringLiteral("Unknown error")), qPrintable(error));
        QCOMPARE(readAll(path), good);
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList{"map.bmp"});
    }

    // Saved through a link: the file a dialog's choice points to is written, and the link
    // stays; for a file of the program's own, the link is replaced and its target left alone.
    void aLinkIsFollowedOrReplacedAsAsked() {
        for (const auto link : {platform::LinkAtPath::Follow, platform::LinkAtPath::Replace}) {
            QTemporaryDir here;
            QTemporaryDir elsewhere;
            const QString target = elsewhere.filePath(QStringLiteral("map.png"));
            const QByteArray old = encoded(pattern(8, 8), "png");
            write(target, old);
            const QString path = here.filePath(QStringLiteral("map.png"));
            QVERIFY(QFile::link(target, path));
            const auto failure = savePicture(pattern(20, 20), path, link);
            QVERIFY2(!failure, qPrintable(told(failure)));
            const bool follow = link == platform::LinkAtPath::Follow;
            QCOMPARE(QFileInfo(path).isSymLink(), follow);
            // Followed, the link leads the new picture into the target, so the old bytes are gone.
            // Replaced, the target keeps them.
            QCOMPARE(readAll(target) == old, !follow);
            // Reading by the chosen path gives the new picture either way, through the link in one
            // case and from a plain file in the other.
            QCOMPARE(QImage(path).size(), QSize(20, 20));
            // Hidden files are listed too, so a temporary file left beside the target would be
            // noticed.
            QCOMPARE(QDir(elsewhere.path())
                         .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                     QStringList{QStringLiteral("map.png")});
        }
    }

    void unwritableFolder() {
        const QString missing = dir_.filePath(QStringLiteral("no/such/folder/out.png"));
        QString error = told(savePicture(pattern(4, 4), missing));
        QVERIFY(!error.isEmpty());
        QVERIFY2(error.contains(QDir::toNativeSeparators(missing)), qPrintable(error));
        QVERIFY(!QFile::exists(missing));

        // Skipping ends the function here, but the check of the missing folder above has already
        // counted.
        if (geteuid() == 0) {
            QSKIP("folder permissions do not bind the superuser");
        }
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("map.png"));
        const QByteArray good = encoded(pattern(8, 8), "png");
        write(path, good);
        // Without write permission on the folder no file can be created or renamed in it, although
        // map.png itself stays writable. The save must report this and not fall back to writing
        // over the old file.
        QVERIFY(QFile::setPermissions(folder.path(), QFile::ReadOwner | QFile::ExeOwner));
        error = told(savePicture(pattern(20, 20), path));
        // Restored before the checks, which may leave the function early; otherwise the temporary
        // folder could not delete its content.
        QFile::setPermissions(folder.path(),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QVERIFY(!error.isEmpty());
        QVERIFY2(error.contains(QStringLiteral("map.png")), qPrintable(error));
        QCOMPARE(readAll(path), good);
    }

    // Before a file is written to, its name tells whether its format can be written, with
    // the formats that can be; the name proposed instead keeps the folder and the base name.
    void writableNames_data() {
        // The paths need not exist, since only the name is judged. Just the last extension is
        // exchanged, so old.town.gif becomes old.town.png, and a writable name comes back
        // unchanged, its capitals included.
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("writable");
        QTest::addColumn<QString>("proposed");
        QTest::newRow("png") << "/maps/town.png" << true << "/maps/town.png";
        QTest::newRow("upper-case JPG") << "/maps/TOWN.JPG" << true << "/maps/TOWN.JPG";
        QTest::newRow("gif") << "/maps/town.gif" << false << "/maps/town.png";
        QTest::newRow("two dots") << "/maps/old.town.gif" << false << "/maps/old.town.png";
        QTest::newRow("no extension") << "/maps/town" << false << "/maps/town.png";
        QTest::newRow("no file yet") << "" << false << "";
    }
    void writableNames() {
        QFETCH(QString, path);
        QFETCH(bool, writable);
        QFETCH(QString, proposed);
        const QString error = told(platform::pictureFormatProblem(path));
        QCOMPARE(error.isEmpty(), writable);
        QCOMPARE(platform::writablePictureName(path), proposed);
        // With an empty path there is no file name the message could contain, so that row checks
        // only that a problem is reported and nothing is proposed.
        if (!writable && !path.isEmpty()) {
            QVERIFY2(error.contains(QFileInfo(path).fileName()), qPrintable(error));
            for (const char* format : {".bmp", ".jpg", ".png"}) {
                QVERIFY2(error.contains(QLatin1String(format)), qPrintable(error));
            }
        }
        // Ties the two functions together: a name proposed in place of a refused one must not be
        // refused in turn.
        if (!proposed.isEmpty()) {
            QVERIFY(!platform::pictureFormatProblem(proposed));
        }
    }

    void patternsCoverEveryReadableFormat() {
        const QStringList patterns = platform::readablePicturePatterns().split(QLatin1Char(' '));
        for (const char* needed : {"*.bmp", "*.gif", "*.jpg", "*.jpeg", "*.png"}) {
            QVERIFY2(patterns.contains(QLatin1String(needed)), needed);
        }
        // Qt's list depends on the image plugins installed, so it is asked at run time. The fixed
        // names above must be there on every machine, even if a plugin is absent from Qt's list.
        for (const QByteArray& format : QImageReader::supportedImageFormats()) {
            QVERIFY(patterns.contains(QStringLiteral("*.") + QString::fromLatin1(format)));
        }
        QCOMPARE(QStringList(patterns).size(), patterns.size());
        QStringList unique = patterns;
        // removeDuplicates keeps the order of what remains, so equality means that no pattern was
        // listed twice.
        unique.removeDuplicates();
        QCOMPARE(unique, patterns);
    }
};

// Supplies main() and runs the slots. The moc output has to be included after the class, because
// it defines members of a class declared in a source file and not in a header.
QTEST_MAIN(TestPictureFile)
#include "tst_picturefile.moc"

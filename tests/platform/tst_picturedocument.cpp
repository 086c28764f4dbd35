#include "support/PixelTests.h"

#include "platform/PictureDocument.h"

#include <QTest>

#include <cmath>
#include <memory>
#include <random>

using platform::DrawMode;
using platform::FillStyle;
using platform::PictureDocument;
using platform::UserScale;

// The picture document on its own, pixel by pixel: its figures, its layers and snapshots.

namespace {

// A picture in invert mode with hatch fill over `base`, in pixel units.
std::unique_ptr<PictureDocument> invertDocument(const QImage& base, int drawWidth = 1) {
    auto box = std::make_unique<PictureDocument>();
    box->setScale(kPixelScale);
    box->setDrawMode(DrawMode::Invert);
    box->setFillStyle(FillStyle::HorizontalLine);
    box->setDrawWidth(drawWidth);
    box->setPicture(base);
    return box;
}

// Draws a box (b: the other corner) or a circle (b.x: the radius) on `box`.
void drawFigure(PictureDocument& box, const QString& figure, QPointF a, QPointF b) {
    if (figure == QLatin1String("box")) {
        box.lineBox(a, b);
    } else {
        box.circle(a, b.x());
    }
}

}  // namespace

class PictureDocumentTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    // --- figures in invert mode
    void invertTwiceRestores_data();
    void invertTwiceRestores();
    void boxPenAndHatch_data();
    void boxPenAndHatch();
    void circleWidePen();
    void circleRadiusInHorizontalUnits();
    void copyPenColours();
    void nothingForRadiusZeroOrLess_data();
    void nothingForRadiusZeroOrLess();
    void absurdFiguresAreSafe_data();
    void absurdFiguresAreSafe();
    void paintPictureCopiesStretched_data();
    void paintPictureCopiesStretched();

    // --- layers
    void layers();
    void clsDropsDrawing();
    void nullPictureEmptiesBox();
    void previewRestoreMatchesFullRestore();
    void snapshotOutlivesChanges_data();
    void snapshotOutlivesChanges();
    void otherFormatsDraw_data();
    void otherFormatsDraw();
};

void PictureDocumentTest::invertTwiceRestores_data() {
    QTest::addColumn<QString>("figure");
    QTest::addColumn<QPointF>("a");
    QTest::addColumn<QPointF>("b");
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("hatch");

    QTest::newRow("box pen 1") << "box" << QPointF(5, 6) << QPointF(40, 30) << 1 << true;
    QTest::newRow("box pen 2, corners swapped")
        << "box" << QPointF(50, 40) << QPointF(3, 2) << 2 << true;
    QTest::newRow("box pen 7, no fill") << "box" << QPointF(9, 9) << QPointF(55, 33) << 7 << false;
    QTest::newRow("box smaller than its pen")
        << "box" << QPointF(20, 20) << QPointF(30, 25) << 50 << true;
    QTest::newRow("box partly off the picture")
        << "box" << QPointF(-10, -5) << QPointF(30, 70) << 3 << true;
    QTest::newRow("box at fractional units")
        << "box" << QPointF(4.49, 7.51) << QPointF(33.5, 20.2) << 1 << true;
    QTest::newRow("circle pen 1") << "circle" << QPointF(32, 24) << QPointF(15, 0) << 1 << true;
    QTest::newRow("circle pen 50") << "circle" << QPointF(32, 24) << QPointF(10, 0) << 50 << true;
    QTest::newRow("circle partly off, fractional centre")
        << "circle" << QPointF(60.3, 5.7) << QPointF(30, 0) << 3 << true;
    QTest::newRow("tiny circle") << "circle" << QPointF(10, 10) << QPointF(0.6, 0) << 1 << false;
}

void PictureDocumentTest::invertTwiceRestores() {
    QFETCH(QString, figure);
    QFETCH(QPointF, a);
    QFETCH(QPointF, b);
    QFETCH(int, width);
    QFETCH(bool, hatch);

    const QImage base = noise(64, 48);
    auto box = invertDocument(base, width);
    box->setFillStyle(hatch ? FillStyle::HorizontalLine : FillStyle::Transparent);

    drawFigure(*box, figure, a, b);
    QImage mask;
    QVERIFY(invertedPixels(base, box->image(), &mask));
    QVERIFY(box->image() != base);
    QCOMPARE(box->picture(), base);

    drawFigure(*box, figure, a, b);
    QCOMPARE(box->image(), base);
}

void PictureDocumentTest::boxPenAndHatch_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<QRect>("outer");   // every pixel of the pen lies in here...
    QTest::addColumn<QRect>("inside");  // ...and outside this

    // The box from (8, 5) to (40, 30); a wider pen is centred on the outline, with the extra
    // pixel of an even width outside.
    QTest::newRow("pen 1") << 1 << QRect(QPoint(8, 5), QPoint(40, 30))
                           << QRect(QPoint(9, 6), QPoint(39, 29));
    QTest::newRow("pen 2") << 2 << QRect(QPoint(7, 4), QPoint(40, 30))
                           << QRect(QPoint(9, 6), QPoint(38, 28));
    QTest::newRow("pen 3") << 3 << QRect(QPoint(7, 4), QPoint(41, 31))
                           << QRect(QPoint(10, 7), QPoint(38, 28));
}

void PictureDocumentTest::boxPenAndHatch() {
    QFETCH(int, width);
    QFETCH(QRect, outer);
    QFETCH(QRect, inside);

    const QImage base = noise(64, 48);
    auto box = invertDocument(base, width);
    box->lineBox(QPointF(8, 5), QPointF(40, 30));

    QImage mask;
    QVERIFY(invertedPixels(base, box->image(), &mask));
    for (int y = 0; y < base.height(); ++y) {
        for (int x = 0; x < base.width(); ++x) {
            const QPoint p(x, y);
            // Hatch rows are counted in picture rows, not from the top of the box.
            const bool expected = inside.contains(p) ? y % 8 == 0 : outer.contains(p);
            QVERIFY2(isSet(mask, x, y) == expected,
                     qPrintable(QStringLiteral("pixel (%1, %2)").arg(x).arg(y)));
        }
    }
}

void PictureDocumentTest::circleWidePen() {
    // The circle preview: radius 60 with a 50-pixel pen, so the ring spans radius 35 to 85.
    const QImage base = noise(200, 200);
    auto box = invertDocument(base, 50);
    const QPointF centre(100, 101);
    box->circle(centre, 60);

    QImage mask;
    QVERIFY(invertedPixels(base, box->image(), &mask));
    for (int y = 0; y < base.height(); ++y) {
        for (int x = 0; x < base.width(); ++x) {
            const double d = std::hypot(x - centre.x(), y - centre.y());
            if (std::abs(d - 35) < 1 || std::abs(d - 85) < 1) {
                continue;  // at the ring's edges, rounding decides
            }
            const bool expected = (d > 35 && d < 85) || (d < 35 && y % 8 == 0);
            QVERIFY2(isSet(mask, x, y) == expected,
                     qPrintable(QStringLiteral("pixel (%1, %2)").arg(x).arg(y)));
        }
    }
    // The pen reaches 20 pixels either side of the circle, the inside shows hatch lines only.
    for (const QPoint p : {QPoint(180, 101), QPoint(140, 101), QPoint(20, 101), QPoint(100, 21),
                           QPoint(100, 61), QPoint(110, 104)}) {
        QVERIFY2(isSet(mask, p.x(), p.y()),
                 qPrintable(QStringLiteral("%1,%2").arg(p.x()).arg(p.y())));
    }
    QVERIFY(!isSet(mask, 110, 101));
    QVERIFY(!isSet(mask, 100, 100));
}

void PictureDocumentTest::circleRadiusInHorizontalUnits() {
    // In the map's own scale a radius of 20 horizontal units is 20 * 14.40441 / 15 = 19.21
    // pixels, in both directions.
    const QImage base = noise(64, 48);
    auto box = invertDocument(base, 1);
    box->setScale(UserScale{});
    box->setFillStyle(FillStyle::Transparent);
    box->circle(UserScale{}.toUnits(QPointF(32, 24)), 20);

    QImage mask;
    QVERIFY(invertedPixels(base, box->image(), &mask));
    QList<int> row;
    QList<int> column;
    for (int x = 0; x < base.width(); ++x) {
        if (isSet(mask, x, 24)) {
            row.append(x);
        }
    }
    for (int y = 0; y < base.height(); ++y) {
        if (isSet(mask, 32, y)) {
            column.append(y);
        }
    }
    QCOMPARE(row, QList<int>({13, 51}));
    QCOMPARE(column, QList<int>({5, 43}));
}

void PictureDocumentTest::copyPenColours() {
    const QImage base = noise(64, 48);
    auto box = invertDocument(base, 1);
    box->setDrawMode(DrawMode::CopyPen);
    platform::Pen pen = box->pen();
    pen.foreColor = qRgb(255, 0, 0);
    box->setPen(pen);
    box->setFillColor(qRgb(0, 0, 255));
    box->lineBox(QPointF(8, 5), QPointF(40, 30));

    const QImage image = box->image();
    QCOMPARE(image.pixel(8, 20), qRgb(255, 0, 0));
    QCOMPARE(image.pixel(25, 30), qRgb(255, 0, 0));
    QCOMPARE(image.pixel(20, 16), qRgb(0, 0, 255));
    QCOMPARE(image.pixel(20, 17), base.pixel(20, 17));
    QCOMPARE(image.pixel(41, 20), base.pixel(41, 20));
    QCOMPARE(image.pixel(7, 16), base.pixel(7, 16));
}

void PictureDocumentTest::nothingForRadiusZeroOrLess_data() {
    QTest::addColumn<double>("radius");
    QTest::newRow("zero") << 0.0;
    QTest::newRow("negative") << -50.0;
    QTest::newRow("NaN") << kNaN;
}

void PictureDocumentTest::nothingForRadiusZeroOrLess() {
    QFETCH(double, radius);
    const QImage base = noise(64, 48);
    auto box = invertDocument(base, 50);
    box->circle(QPointF(32, 24), radius);
    QCOMPARE(box->image(), base);
    QCOMPARE(box->image().cacheKey(), base.cacheKey());  // not even detached
}

void PictureDocumentTest::absurdFiguresAreSafe_data() {
    QTest::addColumn<QString>("figure");
    QTest::addColumn<QPointF>("a");
    QTest::addColumn<QPointF>("b");
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("expect");  // "nothing", "hatch only", "everything" or "some"

    QTest::newRow("box far off") << "box" << QPointF(1e9, 1e9) << QPointF(2e9, 2e9) << 1
                                 << "nothing";
    QTest::newRow("box far around the picture")
        << "box" << QPointF(-1e9, -1e9) << QPointF(1e9, 1e9) << 50 << "hatch only";
    QTest::newRow("box beyond any number")
        << "box" << QPointF(-1e300, -1e300) << QPointF(1e300, 1e300) << 1 << "hatch only";
    QTest::newRow("box NaN") << "box" << QPointF(kNaN, 5) << QPointF(20, 20) << 1 << "nothing";
    QTest::newRow("box infinite") << "box" << QPointF(5, 5) << QPointF(kInf, -kInf) << 1
                                  << "nothing";
    QTest::newRow("widest pen") << "box" << QPointF(30, 20) << QPointF(31, 21) << 1000000
                                << "everything";
    QTest::newRow("circle far off")
        << "circle" << QPointF(-1e8, 5) << QPointF(1000, 0) << 50 << "nothing";
    QTest::newRow("circle far off, its ring over the picture")
        << "circle" << QPointF(1e9, 24) << QPointF(1e9 + 12, 0) << 50 << "some";
    QTest::newRow("circle around the picture")
        << "circle" << QPointF(32, 24) << QPointF(1e12, 0) << 50 << "hatch only";
    QTest::newRow("circle NaN centre")
        << "circle" << QPointF(kNaN, 24) << QPointF(10, 0) << 1 << "nothing";
    QTest::newRow("circle infinite radius")
        << "circle" << QPointF(32, 24) << QPointF(kInf, 0) << 1 << "nothing";
}

void PictureDocumentTest::absurdFiguresAreSafe() {
    QFETCH(QString, figure);
    QFETCH(QPointF, a);
    QFETCH(QPointF, b);
    QFETCH(int, width);
    QFETCH(QString, expect);

    const QImage base = noise(64, 48);
    auto box = invertDocument(base, width);
    drawFigure(*box, figure, a, b);

    QImage mask;
    QVERIFY(invertedPixels(base, box->image(), &mask));
    int count = 0;
    int hatchMismatches = 0;
    for (int y = 0; y < base.height(); ++y) {
        for (int x = 0; x < base.width(); ++x) {
            count += isSet(mask, x, y) ? 1 : 0;
            hatchMismatches += isSet(mask, x, y) != (y % 8 == 0) ? 1 : 0;
        }
    }
    if (expect == QLatin1String("nothing")) {
        QCOMPARE(count, 0);
    } else if (expect == QLatin1String("hatch only")) {
        QCOMPARE(hatchMismatches, 0);
    } else if (expect == QLatin1String("everything")) {
        QCOMPARE(count, base.width() * base.height());
    } else {
        QVERIFY(count > 0 && count < base.width() * base.height());
    }
    drawFigure(*box, figure, a, b);
    QCOMPARE(box->image(), base);
}

void PictureDocumentTest::paintPictureCopiesStretched_data() {
    QTest::addColumn<QRectF>("target");
    QTest::addColumn<QRgb>("left");   // colour at pixel (10, 11)
    QTest::addColumn<QRgb>("right");  // colour at pixel (17, 11)

    const QRgb red = qRgb(255, 0, 0);
    const QRgb green = qRgb(0, 255, 0);
    QTest::newRow("stretched") << QRectF(10, 10, 8, 4) << red << green;
    QTest::newRow("negative width mirrors") << QRectF(18, 10, -8, 4) << green << red;
}

void PictureDocumentTest::paintPictureCopiesStretched() {
    QFETCH(QRectF, target);
    QFETCH(QRgb, left);
    QFETCH(QRgb, right);

    // Left half red, right half green.
    QImage source(4, 2, QImage::Format_RGB32);
    source.fill(qRgb(255, 0, 0));
    for (int y = 0; y < 2; ++y) {
        source.setPixel(2, y, qRgb(0, 255, 0));
        source.setPixel(3, y, qRgb(0, 255, 0));
    }
    const QImage base = noise(64, 48);
    auto box = invertDocument(base);  // the source is copied, not inverted, in invert mode too
    box->paintPicture(source, target);

    const QImage image = box->image();
    QCOMPARE(image.pixel(10, 11), left);
    QCOMPARE(image.pixel(17, 11), right);
    QCOMPARE(image.pixel(10, 13), left);
    for (const QPoint p : {QPoint(9, 11), QPoint(18, 11), QPoint(12, 9), QPoint(12, 14)}) {
        QCOMPARE(image.pixel(p), base.pixel(p));
    }
    // Cls takes the copy away like any drawing.
    box->cls();
    QCOMPARE(box->image(), base);

    // Partly off the picture, and absurdly big: clipped.
    box->paintPicture(source, QRectF(-2, -2, 8, 8));
    QCOMPARE(box->image().pixel(0, 0), qRgb(255, 0, 0));
    QCOMPARE(box->image().pixel(5, 5), qRgb(0, 255, 0));
    QCOMPARE(box->image().pixel(6, 0), base.pixel(6, 0));
    QCOMPARE(box->image().pixel(0, 6), base.pixel(0, 6));
    box->paintPicture(source, QRectF(-1e12, -1e12, 2e12, 2e12));
    box->paintPicture(source, QRectF(kNaN, 0, 10, 10));
    QCOMPARE(box->image().size(), base.size());
}

void PictureDocumentTest::layers() {
    const QImage base = noise(64, 48, 1);
    const QImage other = noise(64, 48, 2);
    auto box = invertDocument(base, 3);
    box->lineBox(QPointF(5, 5), QPointF(30, 30));

    // image() is the picture with the drawing; the picture layer is left as it was.
    QImage mask;
    QVERIFY(invertedPixels(base, box->image(), &mask));
    QVERIFY(isSet(mask, 5, 5));
    QCOMPARE(box->picture(), base);

    // A new picture drops the drawing.
    box->setPicture(other);
    QCOMPARE(box->picture(), other);
    QCOMPARE(box->image(), other);
    box->setPicture(base);
    QCOMPARE(box->image(), base);

    // The picture with its drawing can become the layer, keeping every pixel.
    box->circle(QPointF(32, 24), 10);
    const QImage drawn = box->image();
    box->setPicture(drawn);
    QCOMPARE(box->picture(), drawn);
    box->cls();
    QCOMPARE(box->image(), drawn);
}

void PictureDocumentTest::clsDropsDrawing() {
    const QImage base = noise(64, 48);
    auto box = invertDocument(base, 50);
    box->lineBox(QPointF(5, 5), QPointF(60, 20));
    box->circle(QPointF(40, 30), 12);
    QVERIFY(box->image() != base);
    box->cls();
    QCOMPARE(box->image(), base);
    QCOMPARE(box->picture(), base);

    // Drawing goes on after a cls.
    box->setDrawWidth(1);
    box->lineBox(QPointF(1, 1), QPointF(3, 3));
    QCOMPARE(box->image().pixel(1, 1), inverted(base.pixel(1, 1)));
    QCOMPARE(box->image().pixel(0, 0), base.pixel(0, 0));
}

void PictureDocumentTest::nullPictureEmptiesBox() {
    auto box = invertDocument(noise(64, 48));
    box->lineBox(QPointF(5, 5), QPointF(30, 30));
    box->setPicture(QImage());
    QVERIFY(!box->hasPicture());
    QVERIFY(box->image().isNull());

    box->lineBox(QPointF(5, 5), QPointF(30, 30));
    box->circle(QPointF(5, 5), 10);
    box->paintPicture(noise(4, 4), QRectF(0, 0, 10, 10));
    box->cls();
    box->setPicture(box->picture());
    QVERIFY(box->image().isNull());
    QVERIFY(!box->hasPicture());
}

void PictureDocumentTest::previewRestoreMatchesFullRestore() {
    // Two drags as the map does them: at the press a snapshot of the picture with its drawing
    // goes into the snapshot box; each move puts the snapshot back and draws the figure. A
    // reference box is given a distinct copy of the snapshot at each move, so it takes the full
    // path every time.
    std::mt19937 random(7);
    auto coordinate = [&](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(random) + 0.25;
    };
    const QImage base = noise(64, 48);
    auto box = invertDocument(base);
    auto reference = invertDocument(base);
    PictureDocument picture18;
    box->circle(QPointF(20, 20), 8);  // an earlier mark, in the drawing layer
    reference->circle(QPointF(20, 20), 8);
    // The picture as it was set is shared with `base` here: a box that wrote into it would
    // copy it, and leave `base` alone with its pixels.
    QVERIFY(!base.isDetached());

    for (int drag = 0; drag < 2; ++drag) {
        const QImage snapshotPixels = box->image().copy();
        // Taking the press's snapshot copies nothing, not even for the previous drag's one,
        // which the snapshot box still holds and lets go of now.
        platform::PictureSnapshot press = box->takeSnapshot();
        QVERIFY(!picture18.heldSnapshot().hasOwnPixels());
        picture18.holdSnapshot(std::move(press));
        QVERIFY(!picture18.heldSnapshot().hasOwnPixels());
        const QPointF anchor(coordinate(0, 63), coordinate(0, 47));
        for (int move = 0; move < 12; ++move) {
            const bool circle = move % 3 == 2;
            const QPointF to(coordinate(-20, 80), coordinate(-20, 70));
            for (PictureDocument* target : {box.get(), reference.get()}) {
                target->setDrawWidth(circle ? 50 : 1);
                if (target == box.get()) {
                    target->setPicture(picture18.heldSnapshot());
                } else {
                    target->setPicture(snapshotPixels.copy());
                }
                if (circle) {
                    target->circle(anchor, anchor.x() - to.x() + 10);
                } else {
                    target->lineBox(anchor, to);
                }
            }
            QCOMPARE(box->image(), reference->image());
            QCOMPARE(box->picture(), snapshotPixels);
        }
        // The snapshot gives its pixels back unchanged, and the picture as it was set was never
        // written: no copy of the picture was made.
        QVERIFY(!picture18.heldSnapshot().hasOwnPixels());
        QCOMPARE(picture18.heldSnapshot().image(), snapshotPixels);
        QVERIFY(!base.isDetached());
    }
    // Clearing the drawing after the release takes back the last preview only.
    box->cls();
    QCOMPARE(box->image(), picture18.heldSnapshot().image());
}

// A snapshot keeps its pixels whatever happens to the box afterwards: a new picture, a cls
// that takes back an earlier drawing, or the box going away.
void PictureDocumentTest::snapshotOutlivesChanges_data() {
    QTest::addColumn<QString>("change");
    QTest::newRow("new picture") << QStringLiteral("picture");
    QTest::newRow("cls") << QStringLiteral("cls");
    QTest::newRow("paint over") << QStringLiteral("paint");
    QTest::newRow("box deleted") << QStringLiteral("delete");
    QTest::newRow("another snapshot") << QStringLiteral("again");
}

void PictureDocumentTest::snapshotOutlivesChanges() {
    QFETCH(QString, change);
    const QImage base = noise(64, 48);
    auto box = invertDocument(base);
    box->lineBox(QPointF(5, 5), QPointF(30, 30));  // drawn, not yet in the layer
    const QImage expected = box->image().copy();
    const platform::PictureSnapshot snapshot = box->takeSnapshot();
    if (change == QLatin1String("picture")) {
        box->setPicture(noise(64, 48, 9));
    } else if (change == QLatin1String("cls")) {
        box->cls();
        QCOMPARE(box->image(), base);
    } else if (change == QLatin1String("paint")) {
        box->paintPicture(noise(8, 8, 3), QRectF(0, 0, 64, 48));
    } else if (change == QLatin1String("delete")) {
        box.reset();
    } else {
        box->setPicture(snapshot);
        box->circle(QPointF(30, 20), 9);
        const platform::PictureSnapshot later = box->takeSnapshot();
        box->setPicture(noise(64, 48, 4));
        QVERIFY(later.image() != expected);
    }
    QCOMPARE(snapshot.image(), expected);
    if (box) {
        box->setPicture(snapshot);
        QCOMPARE(box->image(), expected);
        box->cls();
        QCOMPARE(box->image(), expected);  // the snapshot became the layer
    }
}

void PictureDocumentTest::otherFormatsDraw_data() {
    QTest::addColumn<QImage>("picture");

    QImage palette(64, 48, QImage::Format_Indexed8);
    palette.setColorTable({qRgb(10, 20, 30), qRgb(200, 100, 50), qRgb(0, 255, 0)});
    QImage mono(64, 48, QImage::Format_Mono);
    QImage argb(64, 48, QImage::Format_ARGB32);
    for (int y = 0; y < 48; ++y) {
        for (int x = 0; x < 64; ++x) {
            palette.setPixel(x, y, uint((x + y) % 3));
            mono.setPixel(x, y, uint((x ^ y) & 1));
            argb.setPixel(x, y, qRgba(x * 4, y * 5, 99, 255));
        }
    }
    QTest::newRow("palette") << palette;
    QTest::newRow("mono") << mono;
    QTest::newRow("argb") << argb;
}

void PictureDocumentTest::otherFormatsDraw() {
    QFETCH(QImage, picture);
    auto box = invertDocument(picture);
    QCOMPARE(box->picture().format(), QImage::Format_RGB32);
    for (const QPoint p : {QPoint(0, 0), QPoint(5, 7), QPoint(63, 47)}) {
        QCOMPARE(box->picture().pixel(p), picture.pixel(p));
    }
    const QImage shown = box->picture();
    box->lineBox(QPointF(5, 5), QPointF(30, 30));
    QCOMPARE(box->image().pixel(5, 7), inverted(picture.pixel(5, 7)));
    QCOMPARE(box->image().pixel(6, 7), picture.pixel(6, 7));
    box->lineBox(QPointF(5, 5), QPointF(30, 30));
    QCOMPARE(box->image(), shown);
}

QTEST_MAIN(PictureDocumentTest)
#include "tst_picturedocument.moc"

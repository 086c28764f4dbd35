#include "platform/PictureBox.h"
#include "platform/PictureItem.h"

#include <QLineEdit>
#include <QPaintEvent>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <random>

using platform::DrawMode;
using platform::FillStyle;
using platform::PictureBox;
using platform::PictureDocument;
using platform::UserScale;

namespace {

// One unit per pixel with the origin on the first pixel: figures land on the pixels they name.
const UserScale kPixelScale{0.0, 0.0, 15.0, 15.0};

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Random opaque colours: every pixel differs from its neighbours, so a misplaced pixel shows.
QImage noise(int width, int height, unsigned seed = 1) {
    std::mt19937 random(seed);
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            row[x] = 0xff000000u | (random() & 0xffffffu);
        }
    }
    return image;
}

QRgb inverted(QRgb pixel) {
    return pixel ^ 0x00ffffffu;
}

// A box in invert mode with hatch fill over `base`, in pixel units.
std::unique_ptr<PictureBox> invertBox(const QImage& base, int drawWidth = 1) {
    auto box = std::make_unique<PictureBox>();
    box->document().setScale(kPixelScale);
    box->document().setDrawMode(DrawMode::Invert);
    box->document().setFillStyle(FillStyle::HorizontalLine);
    box->document().setDrawWidth(drawWidth);
    box->document().setPicture(base);
    return box;
}

// Pixels of `drawn` that are the inverse of `base`. Fails the test (returning false) where a
// pixel is neither unchanged nor inverted.
bool invertedPixels(const QImage& base, const QImage& drawn, QImage* mask) {
    if (drawn.size() != base.size() || drawn.format() != QImage::Format_RGB32) {
        qWarning() << "drawn image has size" << drawn.size() << "format" << drawn.format();
        return false;
    }
    *mask = QImage(base.size(), QImage::Format_Grayscale8);
    mask->fill(0);
    for (int y = 0; y < base.height(); ++y) {
        for (int x = 0; x < base.width(); ++x) {
            const QRgb before = base.pixel(x, y);
            const QRgb after = drawn.pixel(x, y);
            if (after == inverted(before)) {
                mask->setPixel(x, y, 255);
            } else if (after != before) {
                qWarning("pixel (%d, %d) is %08x, neither %08x nor its inverse", x, y, after,
                         before);
                return false;
            }
        }
    }
    return true;
}

bool isSet(const QImage& mask, int x, int y) {
    return qGray(mask.pixel(x, y)) != 0;
}

// Draws a box (b: the other corner) or a circle (b.x: the radius) on `box`.
void drawFigure(PictureBox& box, const QString& figure, QPointF a, QPointF b) {
    if (figure == QLatin1String("box")) {
        box.document().lineBox(a, b);
    } else {
        box.document().circle(a, b.x());
    }
}

// Records the region of every paint event.
class PaintRecorder : public PictureBox {
  public:
    QRegion painted;

  protected:
    void paintEvent(QPaintEvent* event) override {
        painted += event->region();
        PictureBox::paintEvent(event);
    }
};

}  // namespace

class PictureBoxTest : public QObject {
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
    void layersOfEveryKindCompose();
    void snapshotOutlivesChanges_data();
    void snapshotOutlivesChanges();
    void otherFormatsDraw_data();
    void otherFormatsDraw();
    void autoSizeFitsNewPictures();
    void autoSizedBoxDrawsAllOverItself();
    void growingKeepsWhatIsUnderTheDrawing();

    // --- widget
    void unitConversion_data();
    void unitConversion();
    void mouseEventsInUnits();
    void itemsAreDrawnOverThePicture();
    void itemsRepaintOnlyWhereTheyAre();
    void textBoxTakesTheKeyboard();
    void lostReleaseIsReported_data();
    void lostReleaseIsReported();
    void doubleClickReportsSecondPress();
    void paintShowsImageAndBackground();
    void partialPaintShowsTheRightPixels();
    void repaintsOnlyWhatChanged();
};

void PictureBoxTest::invertTwiceRestores_data() {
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

void PictureBoxTest::invertTwiceRestores() {
    QFETCH(QString, figure);
    QFETCH(QPointF, a);
    QFETCH(QPointF, b);
    QFETCH(int, width);
    QFETCH(bool, hatch);

    const QImage base = noise(64, 48);
    auto box = invertBox(base, width);
    box->document().setFillStyle(hatch ? FillStyle::HorizontalLine : FillStyle::Transparent);

    drawFigure(*box, figure, a, b);
    QImage mask;
    QVERIFY(invertedPixels(base, box->document().image(), &mask));
    QVERIFY(box->document().image() != base);
    QCOMPARE(box->document().picture(), base);

    drawFigure(*box, figure, a, b);
    QCOMPARE(box->document().image(), base);
}

void PictureBoxTest::boxPenAndHatch_data() {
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

void PictureBoxTest::boxPenAndHatch() {
    QFETCH(int, width);
    QFETCH(QRect, outer);
    QFETCH(QRect, inside);

    const QImage base = noise(64, 48);
    auto box = invertBox(base, width);
    box->document().lineBox(QPointF(8, 5), QPointF(40, 30));

    QImage mask;
    QVERIFY(invertedPixels(base, box->document().image(), &mask));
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

void PictureBoxTest::circleWidePen() {
    // The circle preview: radius 60 with a 50-pixel pen, so the ring spans radius 35 to 85.
    const QImage base = noise(200, 200);
    auto box = invertBox(base, 50);
    const QPointF centre(100, 101);
    box->document().circle(centre, 60);

    QImage mask;
    QVERIFY(invertedPixels(base, box->document().image(), &mask));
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

void PictureBoxTest::circleRadiusInHorizontalUnits() {
    // In the map's own scale a radius of 20 horizontal units is 20 * 14.40441 / 15 = 19.21
    // pixels, in both directions.
    const QImage base = noise(64, 48);
    auto box = invertBox(base, 1);
    box->document().setScale(UserScale{});
    box->document().setFillStyle(FillStyle::Transparent);
    box->document().circle(UserScale{}.toUnits(QPointF(32, 24)), 20);

    QImage mask;
    QVERIFY(invertedPixels(base, box->document().image(), &mask));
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

void PictureBoxTest::copyPenColours() {
    const QImage base = noise(64, 48);
    auto box = invertBox(base, 1);
    box->document().setDrawMode(DrawMode::CopyPen);
    platform::Pen pen = box->document().pen();
    pen.foreColor = qRgb(255, 0, 0);
    box->document().setPen(pen);
    box->document().setFillColor(qRgb(0, 0, 255));
    box->document().lineBox(QPointF(8, 5), QPointF(40, 30));

    const QImage image = box->document().image();
    QCOMPARE(image.pixel(8, 20), qRgb(255, 0, 0));
    QCOMPARE(image.pixel(25, 30), qRgb(255, 0, 0));
    QCOMPARE(image.pixel(20, 16), qRgb(0, 0, 255));
    QCOMPARE(image.pixel(20, 17), base.pixel(20, 17));
    QCOMPARE(image.pixel(41, 20), base.pixel(41, 20));
    QCOMPARE(image.pixel(7, 16), base.pixel(7, 16));
}

void PictureBoxTest::nothingForRadiusZeroOrLess_data() {
    QTest::addColumn<double>("radius");
    QTest::newRow("zero") << 0.0;
    QTest::newRow("negative") << -50.0;
    QTest::newRow("NaN") << kNaN;
}

void PictureBoxTest::nothingForRadiusZeroOrLess() {
    QFETCH(double, radius);
    const QImage base = noise(64, 48);
    auto box = invertBox(base, 50);
    box->document().circle(QPointF(32, 24), radius);
    QCOMPARE(box->document().image(), base);
    QCOMPARE(box->document().image().cacheKey(), base.cacheKey());  // not even detached
}

void PictureBoxTest::absurdFiguresAreSafe_data() {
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

void PictureBoxTest::absurdFiguresAreSafe() {
    QFETCH(QString, figure);
    QFETCH(QPointF, a);
    QFETCH(QPointF, b);
    QFETCH(int, width);
    QFETCH(QString, expect);

    const QImage base = noise(64, 48);
    auto box = invertBox(base, width);
    drawFigure(*box, figure, a, b);

    QImage mask;
    QVERIFY(invertedPixels(base, box->document().image(), &mask));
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
    QCOMPARE(box->document().image(), base);
}

void PictureBoxTest::paintPictureCopiesStretched_data() {
    QTest::addColumn<QRectF>("target");
    QTest::addColumn<QRgb>("left");   // colour at pixel (10, 11)
    QTest::addColumn<QRgb>("right");  // colour at pixel (17, 11)

    const QRgb red = qRgb(255, 0, 0);
    const QRgb green = qRgb(0, 255, 0);
    QTest::newRow("stretched") << QRectF(10, 10, 8, 4) << red << green;
    QTest::newRow("negative width mirrors") << QRectF(18, 10, -8, 4) << green << red;
}

void PictureBoxTest::paintPictureCopiesStretched() {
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
    auto box = invertBox(base);  // the source is copied, not inverted, in invert mode too
    box->document().paintPicture(source, target);

    const QImage image = box->document().image();
    QCOMPARE(image.pixel(10, 11), left);
    QCOMPARE(image.pixel(17, 11), right);
    QCOMPARE(image.pixel(10, 13), left);
    for (const QPoint p : {QPoint(9, 11), QPoint(18, 11), QPoint(12, 9), QPoint(12, 14)}) {
        QCOMPARE(image.pixel(p), base.pixel(p));
    }
    // Cls takes the copy away like any drawing.
    box->document().cls();
    QCOMPARE(box->document().image(), base);

    // Partly off the picture, and absurdly big: clipped.
    box->document().paintPicture(source, QRectF(-2, -2, 8, 8));
    QCOMPARE(box->document().image().pixel(0, 0), qRgb(255, 0, 0));
    QCOMPARE(box->document().image().pixel(5, 5), qRgb(0, 255, 0));
    QCOMPARE(box->document().image().pixel(6, 0), base.pixel(6, 0));
    QCOMPARE(box->document().image().pixel(0, 6), base.pixel(0, 6));
    box->document().paintPicture(source, QRectF(-1e12, -1e12, 2e12, 2e12));
    box->document().paintPicture(source, QRectF(kNaN, 0, 10, 10));
    QCOMPARE(box->document().image().size(), base.size());
}

void PictureBoxTest::layers() {
    const QImage base = noise(64, 48, 1);
    const QImage other = noise(64, 48, 2);
    auto box = invertBox(base, 3);
    box->document().lineBox(QPointF(5, 5), QPointF(30, 30));

    // image() is the picture with the drawing; the picture layer is left as it was.
    QImage mask;
    QVERIFY(invertedPixels(base, box->document().image(), &mask));
    QVERIFY(isSet(mask, 5, 5));
    QCOMPARE(box->document().picture(), base);

    // A new picture drops the drawing.
    box->document().setPicture(other);
    QCOMPARE(box->document().picture(), other);
    QCOMPARE(box->document().image(), other);
    box->document().setPicture(base);
    QCOMPARE(box->document().image(), base);

    // The picture with its drawing can become the layer, keeping every pixel.
    box->document().circle(QPointF(32, 24), 10);
    const QImage drawn = box->document().image();
    box->document().setPicture(drawn);
    QCOMPARE(box->document().picture(), drawn);
    box->document().cls();
    QCOMPARE(box->document().image(), drawn);
}

void PictureBoxTest::clsDropsDrawing() {
    const QImage base = noise(64, 48);
    auto box = invertBox(base, 50);
    box->document().lineBox(QPointF(5, 5), QPointF(60, 20));
    box->document().circle(QPointF(40, 30), 12);
    QVERIFY(box->document().image() != base);
    box->document().cls();
    QCOMPARE(box->document().image(), base);
    QCOMPARE(box->document().picture(), base);

    // Drawing goes on after a cls.
    box->document().setDrawWidth(1);
    box->document().lineBox(QPointF(1, 1), QPointF(3, 3));
    QCOMPARE(box->document().image().pixel(1, 1), inverted(base.pixel(1, 1)));
    QCOMPARE(box->document().image().pixel(0, 0), base.pixel(0, 0));
}

void PictureBoxTest::nullPictureEmptiesBox() {
    auto box = invertBox(noise(64, 48));
    box->document().lineBox(QPointF(5, 5), QPointF(30, 30));
    box->document().setPicture(QImage());
    QVERIFY(!box->document().hasPicture());
    QVERIFY(box->document().image().isNull());

    box->document().lineBox(QPointF(5, 5), QPointF(30, 30));
    box->document().circle(QPointF(5, 5), 10);
    box->document().paintPicture(noise(4, 4), QRectF(0, 0, 10, 10));
    box->document().cls();
    box->document().setPicture(box->document().picture());
    QVERIFY(box->document().image().isNull());
    QVERIFY(!box->document().hasPicture());
}

void PictureBoxTest::previewRestoreMatchesFullRestore() {
    // Two drags as the map does them: at the press a snapshot of the picture with its drawing
    // goes into the snapshot box; each move puts the snapshot back and draws the figure. A
    // reference box is given a distinct copy of the snapshot at each move, so it takes the full
    // path every time.
    std::mt19937 random(7);
    auto coordinate = [&](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(random) + 0.25;
    };
    const QImage base = noise(64, 48);
    auto box = invertBox(base);
    auto reference = invertBox(base);
    PictureBox picture18;
    box->document().circle(QPointF(20, 20), 8);  // an earlier mark, in the drawing layer
    reference->document().circle(QPointF(20, 20), 8);
    // The picture as it was set is shared with `base` here: a box that wrote into it would
    // copy it, and leave `base` alone with its pixels.
    QVERIFY(!base.isDetached());

    for (int drag = 0; drag < 2; ++drag) {
        const QImage snapshotPixels = box->document().image().copy();
        // Taking the press's snapshot copies nothing, not even for the previous drag's one,
        // which the snapshot box still holds and lets go of now.
        platform::PictureSnapshot press = box->document().takeSnapshot();
        QVERIFY(!picture18.document().heldSnapshot().hasOwnPixels());
        picture18.document().holdSnapshot(std::move(press));
        QVERIFY(!picture18.document().heldSnapshot().hasOwnPixels());
        const QPointF anchor(coordinate(0, 63), coordinate(0, 47));
        for (int move = 0; move < 12; ++move) {
            const bool circle = move % 3 == 2;
            const QPointF to(coordinate(-20, 80), coordinate(-20, 70));
            for (PictureBox* target : {box.get(), reference.get()}) {
                target->document().setDrawWidth(circle ? 50 : 1);
                if (target == box.get()) {
                    target->document().setPicture(picture18.document().heldSnapshot());
                } else {
                    target->document().setPicture(snapshotPixels.copy());
                }
                if (circle) {
                    target->document().circle(anchor, anchor.x() - to.x() + 10);
                } else {
                    target->document().lineBox(anchor, to);
                }
            }
            QCOMPARE(box->document().image(), reference->document().image());
            QCOMPARE(box->document().picture(), snapshotPixels);
        }
        // The snapshot gives its pixels back unchanged, and the picture as it was set was never
        // written: no copy of the picture was made.
        QVERIFY(!picture18.document().heldSnapshot().hasOwnPixels());
        QCOMPARE(picture18.document().heldSnapshot().image(), snapshotPixels);
        QVERIFY(!base.isDetached());
    }
    // Clearing the drawing after the release takes back the last preview only.
    box->document().cls();
    QCOMPARE(box->document().image(), picture18.document().heldSnapshot().image());
}

// Inverting, painting with the pen's colour, stretched copies, the drawing made part of the
// layer and taken back, in a random order: the image and what the box paints are always what
// the same steps give on a fresh picture after each one, where nothing lies under a tile.
void PictureBoxTest::layersOfEveryKindCompose() {
    std::mt19937 random(11);
    auto pick = [&](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(random);
    };
    const QImage base = noise(150, 110);
    auto box = invertBox(base);
    box->resize(154, 114);
    box->show();
    QVERIFY(QTest::qWaitForWindowExposed(box.get()));
    QImage layer = base;     // what Cls goes back to
    QImage expected = base;  // the image, each step made on a fresh picture
    const QImage stamp = noise(9, 7, 5);
    for (int step = 0; step < 300; ++step) {
        const int what = pick(0, 9);
        if (what == 8) {
            box->document().setPicture(box->document().takeSnapshot());
            layer = expected;
            continue;
        }
        if (what == 9) {
            box->document().cls();
            expected = layer;
        } else {
            PictureDocument fresh;
            fresh.setScale(kPixelScale);
            fresh.setPicture(expected.copy());
            const QPointF a(pick(-20, 160), pick(-20, 120));
            const QPointF b(pick(-20, 160), pick(-20, 120));
            const bool copyPen = what == 6;
            const int width = what % 2 ? 1 : pick(2, 40);
            const int radius = pick(1, 50);
            const QSizeF size(pick(1, 60), pick(1, 40));
            for (PictureDocument* picture : {&box->document(), &fresh}) {
                picture->setDrawMode(copyPen ? DrawMode::CopyPen : DrawMode::Invert);
                picture->setFillStyle(FillStyle::HorizontalLine);
                picture->setFillColor(qRgb(0, 0, 255));
                picture->setDrawWidth(width);
                if (what == 7) {
                    picture->paintPicture(stamp, QRectF(a, size));
                } else if (what < 3) {
                    picture->circle(a, radius);
                } else {
                    picture->lineBox(a, b);
                }
            }
            expected = fresh.image();
        }
        QVERIFY2(box->document().image() == expected,
                 qPrintable(QStringLiteral("step %1, kind %2").arg(step).arg(what)));
    }
    QCOMPARE(box->document().picture(), layer);
    QTest::qWait(0);
    const QImage shown =
        box->grab(box->contentsRect()).toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(shown, expected);
}

// A snapshot keeps its pixels whatever happens to the box afterwards: a new picture, a cls
// that takes back an earlier drawing, or the box going away.
void PictureBoxTest::snapshotOutlivesChanges_data() {
    QTest::addColumn<QString>("change");
    QTest::newRow("new picture") << QStringLiteral("picture");
    QTest::newRow("cls") << QStringLiteral("cls");
    QTest::newRow("paint over") << QStringLiteral("paint");
    QTest::newRow("box deleted") << QStringLiteral("delete");
    QTest::newRow("another snapshot") << QStringLiteral("again");
}

void PictureBoxTest::snapshotOutlivesChanges() {
    QFETCH(QString, change);
    const QImage base = noise(64, 48);
    auto box = invertBox(base);
    box->document().lineBox(QPointF(5, 5), QPointF(30, 30));  // drawn, not yet in the layer
    const QImage expected = box->document().image().copy();
    const platform::PictureSnapshot snapshot = box->document().takeSnapshot();
    if (change == QLatin1String("picture")) {
        box->document().setPicture(noise(64, 48, 9));
    } else if (change == QLatin1String("cls")) {
        box->document().cls();
        QCOMPARE(box->document().image(), base);
    } else if (change == QLatin1String("paint")) {
        box->document().paintPicture(noise(8, 8, 3), QRectF(0, 0, 64, 48));
    } else if (change == QLatin1String("delete")) {
        box.reset();
    } else {
        box->document().setPicture(snapshot);
        box->document().circle(QPointF(30, 20), 9);
        const platform::PictureSnapshot later = box->document().takeSnapshot();
        box->document().setPicture(noise(64, 48, 4));
        QVERIFY(later.image() != expected);
    }
    QCOMPARE(snapshot.image(), expected);
    if (box) {
        box->document().setPicture(snapshot);
        QCOMPARE(box->document().image(), expected);
        box->document().cls();
        QCOMPARE(box->document().image(), expected);  // the snapshot became the layer
    }
}

void PictureBoxTest::otherFormatsDraw_data() {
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

void PictureBoxTest::otherFormatsDraw() {
    QFETCH(QImage, picture);
    auto box = invertBox(picture);
    QCOMPARE(box->document().picture().format(), QImage::Format_RGB32);
    for (const QPoint p : {QPoint(0, 0), QPoint(5, 7), QPoint(63, 47)}) {
        QCOMPARE(box->document().picture().pixel(p), picture.pixel(p));
    }
    const QImage shown = box->document().picture();
    box->document().lineBox(QPointF(5, 5), QPointF(30, 30));
    QCOMPARE(box->document().image().pixel(5, 7), inverted(picture.pixel(5, 7)));
    QCOMPARE(box->document().image().pixel(6, 7), picture.pixel(6, 7));
    box->document().lineBox(QPointF(5, 5), QPointF(30, 30));
    QCOMPARE(box->document().image(), shown);
}

void PictureBoxTest::autoSizeFitsNewPictures() {
    PictureBox box;
    box.resize(10, 10);
    box.document().setPicture(noise(64, 48));
    QCOMPARE(box.size(), QSize(10, 10));

    box.setAutoSize(true);
    box.document().setPicture(noise(64, 48, 2));
    QCOMPARE(box.size(), QSize(68, 52));
    // Putting a snapshot of the box back is not a new picture: the size the program set stays.
    box.resize(30, 30);
    const platform::PictureSnapshot snapshot = box.document().takeSnapshot();
    box.document().lineBox(QPointF(20, 40), QPointF(30, 50));
    box.document().setPicture(snapshot);
    box.document().setPicture(box.document().takeSnapshot());
    QCOMPARE(box.size(), QSize(30, 30));
}

// An auto-sized box made larger than its picture: what is drawn shows anywhere in the box, the
// picture layer keeps its own size, and the press-and-drag snapshot round trip keeps the size
// the box was given.
void PictureBoxTest::autoSizedBoxDrawsAllOverItself() {
    PictureBox box;
    box.document().setScale(kPixelScale);
    box.setAutoSize(true);
    box.document().setDrawMode(DrawMode::Invert);
    const QImage base = noise(40, 30);
    box.document().setPicture(base);
    box.resize(84, 64);  // 80 x 60 inside the border
    const QRgb background = box.palette().color(box.backgroundRole()).rgb();
    QCOMPARE(box.document().image(), base);  // nothing drawn yet

    box.document().lineBox(QPointF(50, 40), QPointF(70, 50));
    QCOMPARE(box.document().image().size(), QSize(80, 60));
    QCOMPARE(box.document().image().pixel(50, 45), inverted(background));
    QCOMPARE(box.document().image().pixel(10, 10), base.pixel(10, 10));
    QCOMPARE(box.document().image().pixel(45, 10), background);
    QCOMPARE(box.document().picture(), base);
    QCOMPARE(box.document().pictureSize(), QSize(40, 30));
    box.document().cls();
    QCOMPARE(box.document().image().copy(0, 0, 40, 30), base);
    QCOMPARE(box.document().image().pixel(50, 45), background);

    const platform::PictureSnapshot snapshot = box.document().takeSnapshot();
    box.document().lineBox(QPointF(5, 5), QPointF(60, 55));
    box.document().setPicture(snapshot);
    QCOMPARE(box.size(), QSize(84, 64));
    QCOMPARE(box.document().image().copy(0, 0, 40, 30), base);
    // The snapshot, with the box's background beyond the picture, is the layer now.
    QCOMPARE(box.document().pictureSize(), QSize(80, 60));
}

// A box that grows after something was drawn at its edge: taking the drawing back restores
// the picture and shows the background beyond it, nothing left of the drawing.
void PictureBoxTest::growingKeepsWhatIsUnderTheDrawing() {
    PictureBox box;
    box.document().setScale(kPixelScale);
    box.setAutoSize(true);
    box.document().setDrawMode(DrawMode::Invert);
    box.document().setFillStyle(FillStyle::HorizontalLine);
    const QImage base = noise(100, 70);
    box.document().setPicture(base);
    box.document().lineBox(QPointF(60, 40), QPointF(99, 69));  // up to the picture's corner
    box.resize(204, 164);
    box.document().lineBox(QPointF(90, 60), QPointF(150, 120));  // over the old edge
    const QRgb background = box.palette().color(box.backgroundRole()).rgb();
    box.document().cls();
    const QImage shown = box.document().image();
    QCOMPARE(shown.size(), QSize(200, 160));
    QCOMPARE(shown.copy(0, 0, 100, 70), base);
    for (const QPoint at : {QPoint(120, 90), QPoint(100, 65), QPoint(95, 100), QPoint(199, 159)}) {
        QCOMPARE(shown.pixel(at), background);
    }
}

void PictureBoxTest::unitConversion_data() {
    QTest::addColumn<QPointF>("units");
    QTest::addColumn<QPointF>("pixels");  // client pixels, from the first pixel's centre

    QTest::newRow("origin") << QPointF(13, 38) << QPointF(0, 0);
    QTest::newRow("100 units in") << QPointF(113, 138) << QPointF(96.0294, 97.389867);
    QTest::newRow("left of and above the origin")
        << QPointF(-2, 8) << QPointF(-14.40441, -29.21696);
    QTest::newRow("a design-size corner") << QPointF(680, 651) << QPointF(640.516098, 596.999883);
}

void PictureBoxTest::unitConversion() {
    QFETCH(QPointF, units);
    QFETCH(QPointF, pixels);

    const UserScale scale;
    const QPointF toPixels = scale.toPixels(units);
    QVERIFY2(
        std::abs(toPixels.x() - pixels.x()) < 1e-4 && std::abs(toPixels.y() - pixels.y()) < 1e-4,
        qPrintable(QStringLiteral("%1, %2").arg(toPixels.x()).arg(toPixels.y())));
    const QPointF back = scale.toUnits(toPixels);
    QVERIFY(std::abs(back.x() - units.x()) < 1e-9 && std::abs(back.y() - units.y()) < 1e-9);

    PictureBox box;
    box.resize(200, 200);
    QCOMPARE(box.clientOrigin(), QPoint(2, 2));  // inside the 2-pixel border
    const QPoint widget = box.unitsToWidget(units);
    QCOMPARE(widget, QPoint(2 + int(std::lround(pixels.x())), 2 + int(std::lround(pixels.y()))));
    const QPointF fromWidget = box.widgetToUnits(QPointF(2, 2) + toPixels);
    QVERIFY(std::abs(fromWidget.x() - units.x()) < 1e-9 &&
            std::abs(fromWidget.y() - units.y()) < 1e-9);

    // Drawing at a point marks the very pixel that a click on it reports.
    const QImage base = noise(700, 650);
    box.document().setPicture(base);
    box.document().setDrawMode(DrawMode::Invert);
    box.document().lineBox(units, units);
    const QPoint pixel = widget - box.clientOrigin();
    if (base.rect().contains(pixel)) {
        QCOMPARE(box.document().image().pixel(pixel), inverted(base.pixel(pixel)));
        QCOMPARE(box.document().image().pixel(pixel + QPoint(1, 1)),
                 base.pixel(pixel + QPoint(1, 1)));
    } else {
        QCOMPARE(box.document().image(), base);
    }
}

void PictureBoxTest::mouseEventsInUnits() {
    PictureBox box;
    box.resize(200, 150);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QSignalSpy down(&box, &PictureBox::mouseDown);
    QSignalSpy move(&box, &PictureBox::mouseMove);
    QSignalSpy up(&box, &PictureBox::mouseUp);

    // Positions in units, as single-precision numbers.
    auto expected = [&](QPoint widget) {
        const QPointF units = box.widgetToUnits(widget);
        return platform::MapPoint{float(units.x()), float(units.y())};
    };
    auto units = [](const QVariant& argument) { return argument.value<platform::MapPoint>(); };
    const QPoint press(12, 22);
    const QPoint drag(50, 40);
    QTest::mousePress(&box, Qt::LeftButton, {}, press);
    QTest::mouseMove(&box, drag);
    QTest::mouseRelease(&box, Qt::LeftButton, {}, drag);

    QCOMPARE(down.count(), 1);
    QCOMPARE(down[0][0].value<Qt::MouseButton>(), Qt::LeftButton);
    const platform::MapPoint pressUnits = units(down[0][1]);
    QVERIFY(pressUnits == expected(press));
    QVERIFY(std::abs(double(pressUnits.x) - (13 + 10 / 0.960294)) < 1e-4);

    QVERIFY(!move.isEmpty());
    QCOMPARE(move.last()[0].value<Qt::MouseButtons>(), Qt::MouseButtons(Qt::LeftButton));
    QVERIFY(units(move.last()[1]) == expected(drag));

    QCOMPARE(up.count(), 1);
    QCOMPARE(up[0][0].value<Qt::MouseButton>(), Qt::LeftButton);
    QVERIFY(units(up[0][1]) == expected(drag));
}

// Labels and text boxes are drawn by the box over its picture, in the order they were made,
// and only while visible; they never change the picture or its drawing.
void PictureBoxTest::itemsAreDrawnOverThePicture() {
    const QImage base(120, 90, QImage::Format_RGB32);
    QImage white = base;
    white.fill(Qt::white);
    PictureBox box;
    box.document().setScale(kPixelScale);
    box.document().setPicture(white);
    box.resize(124, 94);
    using Kind = platform::PictureItem::Kind;
    platform::PictureItem* label =
        box.document().items().add(Kind::Label, QStringLiteral("cmdButton1"));
    label->setPosition(QPointF(10, 10));
    label->setText(QStringLiteral("hotel"));
    auto shot = [&] { return box.grab().toImage().convertToFormat(QImage::Format_RGB32); };
    auto darkPixels = [](const QImage& image, const QRect& rect) {
        int dark = 0;
        for (int y = rect.top(); y <= rect.bottom(); ++y) {
            for (int x = rect.left(); x <= rect.right(); ++x) {
                dark += qGray(image.pixel(x, y)) < 128 ? 1 : 0;
            }
        }
        return dark;
    };
    const QRect client = box.contentsRect();
    QCOMPARE(darkPixels(shot(), client), 0);  // made hidden

    label->setVisible(true);
    const QRect rect = box.pictureToWidget(label->pixelRect());
    QCOMPARE(rect.topLeft(), box.unitsToWidget(QPointF(10, 10)));
    QCOMPARE(label->pixelRect().topLeft(), QPoint(10, 10));  // picture pixels
    QVERIFY(rect.width() > 10 && rect.height() > 5);
    QImage shown = shot();
    QVERIFY(darkPixels(shown, rect) > 10);
    QCOMPARE(darkPixels(shown, client), darkPixels(shown, rect));  // text inside its rect only
    QCOMPARE(box.document().image(), white);

    // A text box made later lies over the label, in its own colour and size.
    platform::PictureItem* textBox =
        box.document().items().add(Kind::TextBox, QStringLiteral("cmdButton2"));
    textBox->setPosition(QPointF(8, 8));
    textBox->setSize(QSizeF(60, 30));
    textBox->setBorder(false);
    textBox->setBackground(QColor(255, 128, 128));
    textBox->setVisible(true);
    QCOMPARE(textBox->pixelRect().size(), QSize(60, 30));
    shown = shot();
    QCOMPARE(shown.pixel(box.unitsToWidget(QPointF(50, 30))), qRgb(255, 128, 128));
    QCOMPARE(darkPixels(shown, rect), 0);
    QCOMPARE(box.itemAt(box.unitsToWidget(QPointF(12, 12))), textBox);
    QCOMPARE(box.document().items().all(), (QList<platform::PictureItem*>{label, textBox}));

    delete textBox;
    QCOMPARE(box.document().items().count(), 1);
    QVERIFY(darkPixels(shot(), rect) > 10);
    QCOMPARE(box.itemAt(box.unitsToWidget(QPointF(8.5, 8.5))), nullptr);

    // Hidden again, the label is drawn nowhere and found nowhere; deleted while hidden, it
    // leaves nothing behind to draw.
    label->setVisible(false);
    QCOMPARE(darkPixels(shot(), client), 0);
    QCOMPARE(box.itemAt(box.unitsToWidget(QPointF(12, 12))), nullptr);
    label->setText(QStringLiteral("moved while hidden"));
    QCOMPARE(darkPixels(shot(), client), 0);
    delete label;
    QCOMPARE(darkPixels(shot(), client), 0);
    QCOMPARE(box.document().items().count(), 0);
}

// Changing one item of many repaints where it was and where it is, not the whole picture.
void PictureBoxTest::itemsRepaintOnlyWhereTheyAre() {
    PaintRecorder box;
    box.document().setScale(kPixelScale);
    box.document().setPicture(noise(400, 300));
    box.resize(404, 304);
    QList<platform::PictureItem*> labels;
    for (int i = 0; i < 200; ++i) {
        auto* item = box.document().items().add(platform::PictureItem::Kind::Label,
                                                QStringLiteral("l%1").arg(i));
        item->setPosition(QPointF((i * 37) % 380, (i * 53) % 280));
        item->setText(QStringLiteral("300m2"));
        item->setVisible(true);
        labels << item;
    }
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QTest::qWait(0);
    box.painted = QRegion();
    const QRect before = box.pictureToWidget(labels[7]->pixelRect());
    labels[7]->setPosition(QPointF(200, 150));
    QTest::qWait(0);
    QCoreApplication::processEvents();
    const QRect after = box.pictureToWidget(labels[7]->pixelRect());
    QVERIFY((QRegion(before) - box.painted).isEmpty() && (QRegion(after) - box.painted).isEmpty());
    const QRegion allowed = QRegion(before.adjusted(-2, -2, 2, 2)) + after.adjusted(-2, -2, 2, 2);
    QVERIFY((box.painted - allowed).isEmpty());
}

// A press on a text box gives it the keyboard, through one editor standing in for it, and
// starts no mark; what is typed becomes the item's text.
void PictureBoxTest::textBoxTakesTheKeyboard() {
    QWidget window;
    auto* box = new PictureBox(&window);
    box->document().setScale(kPixelScale);
    box->document().setPicture(noise(200, 150));
    box->resize(204, 154);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QSignalSpy down(box, &PictureBox::mouseDown);
    QSignalSpy up(box, &PictureBox::mouseUp);
    auto* item = box->document().items().add(platform::PictureItem::Kind::TextBox,
                                             QStringLiteral("cmdButton5"));
    item->setPosition(QPointF(20, 20));
    item->setSize(QSizeF(60, 20));
    item->setText(QStringLiteral("hotel"));
    item->setVisible(true);

    const QPoint inside = box->pictureToWidget(item->pixelRect()).center();
    QTest::mouseClick(box, Qt::LeftButton, {}, inside);
    QCOMPARE(down.count(), 0);
    QCOMPARE(up.count(), 0);
    QVERIFY(item->hasFocus());
    auto* editor = box->findChild<QLineEdit*>();
    QVERIFY(editor && editor->isVisible());
    QCOMPARE(editor->geometry(), box->pictureToWidget(item->pixelRect()));
    QCOMPARE(editor->text(), QStringLiteral("hotel"));
    QTest::keyClicks(editor, QStringLiteral("s"));
    QCOMPARE(item->text(), QStringLiteral("hotels"));

    // Elsewhere the picture takes the press as ever.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(150, 120));
    QCOMPARE(down.count(), 1);
    QCOMPARE(up.count(), 1);
    delete item;
    QVERIFY(!editor->isVisible());
}

void PictureBoxTest::lostReleaseIsReported_data() {
    QTest::addColumn<int>("event");
    QTest::addColumn<bool>("toTheWindow");
    QTest::newRow("mouse grab lost") << int(QEvent::UngrabMouse) << false;
    QTest::newRow("picture hidden") << int(QEvent::Hide) << false;
    QTest::newRow("window lost the keyboard") << int(QEvent::WindowDeactivate) << true;
    QTest::newRow("window blocked by a dialog") << int(QEvent::WindowBlocked) << true;
    QTest::newRow("window closed") << int(QEvent::Close) << true;
}

// A press whose release cannot come any more is reported once; a press that is released, or
// no press at all, is not.
void PictureBoxTest::lostReleaseIsReported() {
    QFETCH(int, event);
    QFETCH(bool, toTheWindow);
    QWidget window;
    auto* box = new PictureBox(&window);
    box->resize(200, 150);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QSignalSpy lost(box, &PictureBox::releaseLost);
    QObject* target = toTheWindow ? static_cast<QObject*>(&window) : box;
    QEvent lose{QEvent::Type(event)};

    QCoreApplication::sendEvent(target, &lose);
    QTest::mousePress(box, Qt::LeftButton, {}, QPoint(20, 20));
    QTest::mouseRelease(box, Qt::LeftButton, {}, QPoint(30, 30));
    QCoreApplication::sendEvent(target, &lose);
    QCOMPARE(lost.count(), 0);

    QTest::mousePress(box, Qt::LeftButton, {}, QPoint(20, 20));
    QCoreApplication::sendEvent(target, &lose);
    QCOMPARE(lost.count(), 1);
    QCoreApplication::sendEvent(target, &lose);
    QCOMPARE(lost.count(), 1);
}

void PictureBoxTest::doubleClickReportsSecondPress() {
    PictureBox box;
    box.resize(200, 150);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QSignalSpy down(&box, &PictureBox::mouseDown);
    QSignalSpy up(&box, &PictureBox::mouseUp);
    const QPoint at(30, 40);

    // Through the window system, where the second press arrives as a double-click event.
    QWindow* window = box.windowHandle();
    QVERIFY(window);
    QTest::mouseDClick(window, Qt::LeftButton, {}, at);
    QCOMPARE(down.count(), 2);
    QCOMPARE(up.count(), 2);
    QCOMPARE(down[1][0].value<Qt::MouseButton>(), Qt::LeftButton);
    const QPointF units = box.widgetToUnits(at);
    QVERIFY(down[1][1].value<platform::MapPoint>() ==
            (platform::MapPoint{float(units.x()), float(units.y())}));
}

void PictureBoxTest::paintShowsImageAndBackground() {
    const QImage base = noise(64, 48);
    auto box = invertBox(base);
    box->resize(100, 60);  // wider than the picture, and not as tall as picture plus border
    box->document().lineBox(QPointF(3, 3), QPointF(20, 10));

    const QImage shot = box->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRgb background = box->palette().color(box->backgroundRole()).rgb();
    const QImage image = box->document().image();
    for (int y = 0; y < 56; ++y) {
        for (int x = 0; x < 96; ++x) {
            const QRgb want = x < 64 && y < 48 ? image.pixel(x, y) : background;
            QVERIFY2(shot.pixel(2 + x, 2 + y) == want,
                     qPrintable(QStringLiteral("client pixel (%1, %2)").arg(x).arg(y)));
        }
    }
}

// A repaint of part of the box (as after a figure or a scroll) shows there what the picture
// with its drawing holds there, changed layer and drawing included.
void PictureBoxTest::partialPaintShowsTheRightPixels() {
    const QImage base = noise(200, 150);
    auto box = invertBox(base);
    box->resize(204, 154);
    box->document().lineBox(QPointF(40, 30), QPointF(120, 100));
    box->document().setPicture(box->document().takeSnapshot());  // that figure into the layer
    box->document().circle(QPointF(150, 60), 30);                // and one in the drawing
    const QImage expected = box->document().image();
    for (const QRect part : {QRect(70, 20, 90, 70), QRect(150, 100, 40, 40), QRect(2, 2, 10, 10)}) {
        // The part is painted alone, its top-left corner at the shot's.
        QImage shot(part.size(), QImage::Format_RGB32);
        shot.fill(Qt::magenta);
        box->render(&shot, QPoint(), QRegion(part));
        for (int y = part.top(); y <= part.bottom(); ++y) {
            for (int x = part.left(); x <= part.right(); ++x) {
                QVERIFY2(
                    shot.pixel(x - part.left(), y - part.top()) == expected.pixel(x - 2, y - 2),
                    qPrintable(QStringLiteral("%1, %2").arg(x).arg(y)));
            }
        }
    }
}

void PictureBoxTest::repaintsOnlyWhatChanged() {
    PaintRecorder box;
    box.document().setScale(kPixelScale);
    box.document().setDrawMode(DrawMode::Invert);
    box.document().setFillStyle(FillStyle::HorizontalLine);
    const QImage base = noise(200, 150);
    box.document().setPicture(base);
    box.resize(204, 154);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QTRY_VERIFY(!box.painted.isEmpty());

    auto paintedAfter = [&](const std::function<void()>& change) {
        box.painted = QRegion();
        change();
        QTest::qWait(0);
        QCoreApplication::processEvents();
        return box.painted.boundingRect();
    };
    // A figure repaints its own rectangle (widget coordinates: 2 pixels of border).
    const QRect figure(QPoint(2 + 10, 2 + 20), QPoint(2 + 30, 2 + 40));
    const platform::PictureSnapshot before = box.document().takeSnapshot();
    QRect painted = paintedAfter([&] { box.document().lineBox(QPointF(10, 20), QPointF(30, 40)); });
    QVERIFY2(painted.contains(figure) && figure.adjusted(-2, -2, 2, 2).contains(painted),
             qPrintable(QStringLiteral("%1,%2 %3x%4")
                            .arg(painted.x())
                            .arg(painted.y())
                            .arg(painted.width())
                            .arg(painted.height())));
    // Putting the snapshot back repaints only what was drawn.
    painted = paintedAfter([&] { box.document().setPicture(before); });
    QVERIFY(painted.contains(figure) && figure.adjusted(-2, -2, 2, 2).contains(painted));
    QCOMPARE(box.document().image(), base);
    // A new picture repaints the whole box.
    painted = paintedAfter([&] { box.document().setPicture(noise(200, 150, 3)); });
    QCOMPARE(painted, box.rect());
}

QTEST_MAIN(PictureBoxTest)
#include "tst_picturebox.moc"

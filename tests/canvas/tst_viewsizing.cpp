#include "support/ScriptedDialogs.h"

#include "canvas/ViewSizing.h"
#include "platform/PictureBox.h"
#include "shell/Form1.h"
#include "ui_form1.h"

#include <QTest>

#include <memory>

using canvas::ViewSize;

namespace {

const QRgb kRed = qRgb(255, 0, 0);
const QRgb kGreen = qRgb(0, 255, 0);
const QRgb kBlue = qRgb(0, 0, 255);
const QRgb kYellow = qRgb(255, 255, 0);

// A small picture in four flat quarters: red, green above; blue, yellow below.
QImage quarters() {
    QImage image(64, 48, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const bool right = x >= 32;
            image.setPixel(x, y, y < 24 ? (right ? kGreen : kRed) : (right ? kYellow : kBlue));
        }
    }
    return image;
}

QString at(QPoint p) {
    return QStringLiteral("pixel (%1, %2)").arg(p.x()).arg(p.y());
}

struct Fixture {
    ScriptedDialogs dialogs;
    std::unique_ptr<shell::Form1> form = std::make_unique<shell::Form1>(dialogs);
    platform::PictureBox& box = *form->ui().Picture1;

    explicit Fixture(const QImage& picture) {
        form->show();
        box.document().setPicture(picture);
    }
    QRgb background() const { return box.palette().color(box.backgroundRole()).rgb(); }
};

}  // namespace

// Zoom, Resize and UnZoom: the box's size and the picture stretched onto its drawing, from the
// picture units' corner (0, 0), which lies 13 units left of and 38 units above the box.
class TestViewSizing : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void sizesAndStretchedPaint_data() {
        QTest::addColumn<ViewSize>("size");
        QTest::addColumn<QSize>("box");
        // Where the stretched picture ends, in image pixels (it begins at -12, -37): the
        // nearest pixels of units (797, 638), (730, 520) and (400, 430).
        QTest::addColumn<QPoint>("paintEnd");
        QTest::newRow("Zoom") << ViewSize::Zoom << QSize(767, 608) << QPoint(753, 584);
        QTest::newRow("Resize") << ViewSize::Resize << QSize(700, 500) << QPoint(689, 469);
        QTest::newRow("UnZoom") << ViewSize::UnZoom << QSize(400, 430) << QPoint(372, 382);
    }
    void sizesAndStretchedPaint() {
        QFETCH(ViewSize, size);
        QFETCH(QSize, box);
        QFETCH(QPoint, paintEnd);
        Fixture f(quarters());
        canvas::sizeView(f.box, size);
        QCOMPARE(f.box.size(), box);
        QCOMPARE(f.box.pos(), QPoint(0, 0));

        // Every pixel of the client area: a quarter of the stretched picture, or beyond its end
        // the box's background (the picture itself is smaller than any of the sizes). Within
        // half a stretched source pixel of the line between two quarters, they blend.
        const QPoint paintStart(-12, -37);
        const QPointF middle = QPointF(paintStart + paintEnd) / 2.0;
        const QPointF blend(double(paintEnd.x() - paintStart.x()) / 64 / 2 + 1,
                            double(paintEnd.y() - paintStart.y()) / 48 / 2 + 1);
        const QImage image = f.box.document().image();
        const QSize client = f.box.contentsRect().size();
        QVERIFY(image.width() >= client.width() && image.height() >= client.height());
        for (int y = 0; y < client.height(); ++y) {
            for (int x = 0; x < client.width(); ++x) {
                const QPointF centre(x + 0.5, y + 0.5);
                if (std::abs(centre.x() - middle.x()) < blend.x() ||
                    std::abs(centre.y() - middle.y()) < blend.y()) {
                    continue;
                }
                QRgb want = f.background();
                if (x < paintEnd.x() && y < paintEnd.y()) {
                    const bool right = centre.x() > middle.x();
                    want = centre.y() < middle.y() ? (right ? kGreen : kRed)
                                                   : (right ? kYellow : kBlue);
                }
                const QRgb got = image.pixel(x, y) | 0xff000000u;
                QVERIFY2(got == want, qPrintable(at(QPoint(x, y))));
            }
        }
        // The picture layer is left as it was; the drawing holds the copy.
        QCOMPARE(f.box.document().picture(), quarters());
        f.box.document().cls();
        QCOMPARE(f.box.document().image().copy(0, 0, 64, 48), quarters());
    }

    // The stretched picture's point at units (13, 38) is the box's top-left corner: a picture
    // as many pixels wide and high as Zoom's rectangle has units, white only from its pixel
    // (13, 38) on for 30 pixels, shows white from the box's first pixels.
    void unitsOfTheCornerLandOnTheTopLeftPixel() {
        QImage picture(797, 638, QImage::Format_RGB32);
        picture.fill(qRgb(0, 0, 0));
        for (int y = 38; y < 68; ++y) {
            for (int x = 13; x < 43; ++x) {
                picture.setPixel(x, y, qRgb(255, 255, 255));
            }
        }
        Fixture f(picture);
        canvas::sizeView(f.box, ViewSize::Zoom);
        const QImage image = f.box.document().image();
        auto grey = [&](int x, int y) { return qGray(image.pixel(x, y)); };
        for (const QPoint p : {QPoint(1, 1), QPoint(1, 27), QPoint(27, 1), QPoint(27, 27)}) {
            QVERIFY2(grey(p.x(), p.y()) == 255, qPrintable(at(p)));
        }
        // The first row and column are the block's edge: mostly white.
        QVERIFY2(grey(0, 10) > 100 && grey(10, 0) > 100, "the block begins at the corner");
        for (const QPoint p : {QPoint(32, 10), QPoint(10, 32), QPoint(40, 40)}) {
            QVERIFY2(grey(p.x(), p.y()) == 0, qPrintable(at(p)));
        }
    }

    void zoomThenResizePaintsOver() {
        Fixture f(quarters());
        canvas::sizeView(f.box, ViewSize::Zoom);
        // Right of and below where Resize's copy ends, inside the box Resize leaves: only the
        // Zoom's copy can be there.
        const QRect strip(QPoint(689, 0), QPoint(695, 495));
        const QRect band(QPoint(0, 469), QPoint(695, 495));
        const QImage zoomed = f.box.document().image();
        canvas::sizeView(f.box, ViewSize::Resize);
        const QImage resized = f.box.document().image();
        for (const QRect& part : {strip, band}) {
            for (int y = part.top(); y <= part.bottom(); y += 3) {
                for (int x = part.left(); x <= part.right(); x += 3) {
                    QVERIFY2(resized.pixel(x, y) == zoomed.pixel(x, y), qPrintable(at({x, y})));
                    QVERIFY2(resized.pixel(x, y) != f.background(), qPrintable(at({x, y})));
                }
            }
        }
        // UnZoom clears first: outside its own copy the layer shows again.
        canvas::sizeView(f.box, ViewSize::UnZoom);
        QCOMPARE(f.box.document().image().pixel(380, 100), f.background());
        QCOMPARE(f.box.document().image().pixel(100, 390), f.background());
    }
};

QTEST_MAIN(TestViewSizing)
#include "tst_viewsizing.moc"

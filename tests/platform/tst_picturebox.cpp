#include "support/PixelTests.h"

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
    // --- layers
    void layersOfEveryKindCompose();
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

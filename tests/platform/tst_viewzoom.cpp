// The zoom of a picture box: its levels, the mapping between view and units at several zooms
// and scroll positions, and the pixels and items a zoomed view shows.

#include "platform/PictureBox.h"
#include "platform/PictureItem.h"
#include "platform/Rasteriser.h"
#include "platform/ViewZoom.h"

#include <QPaintEvent>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <functional>
#include <memory>
#include <random>

using platform::DrawMode;
using platform::FillStyle;
using platform::MapPoint;
using platform::PictureBox;
using platform::UserScale;
using platform::ViewZoom;

namespace {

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

// The whole box as painted now.
QImage shown(PictureBox& box) {
    QImage shot(box.size(), QImage::Format_RGB32);
    shot.fill(Qt::magenta);
    box.render(&shot);
    return shot;
}

QString at(int x, int y) {
    return QStringLiteral("%1, %2").arg(x).arg(y);
}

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

Q_DECLARE_METATYPE(ViewZoom)

class ViewZoomTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void levels_data();
    void levels();
    void fitting();
    void viewToUnitsAndBack_data();
    void viewToUnitsAndBack();
    void magnifiedViewShowsWholePixels_data();
    void magnifiedViewShowsWholePixels();
    void reducedViewShowsThePicture();
    void figuresRepaintWhereTheyShow_data();
    void figuresRepaintWhereTheyShow();
    void itemsAtTheirPlacesAtTheirSize_data();
    void itemsAtTheirPlacesAtTheirSize();
    void labelChangesLeaveNothingBehind_data();
    void labelChangesLeaveNothingBehind();
    void boxSizeFollowsTheZoom();
};

void ViewZoomTest::levels_data() {
    QTest::addColumn<ViewZoom>("from");
    QTest::addColumn<int>("steps");  // up when positive, down when negative
    QTest::addColumn<ViewZoom>("expected");
    QTest::addColumn<int>("percent");

    QTest::newRow("one up") << ViewZoom() << 1 << ViewZoom::of(5, 4) << 125;
    QTest::newRow("four up") << ViewZoom() << 4 << ViewZoom::of(625, 256) << 244;
    QTest::newRow("twelve up") << ViewZoom() << 12 << ViewZoom::of(244140625, 16777216) << 1455;
    QTest::newRow("up to 16") << ViewZoom() << 13 << ViewZoom::of(16, 1) << 1600;
    QTest::newRow("no further than 16") << ViewZoom() << 20 << ViewZoom::of(16, 1) << 1600;
    QTest::newRow("one down") << ViewZoom() << -1 << ViewZoom::of(4, 5) << 80;
    QTest::newRow("twelve down") << ViewZoom() << -12 << ViewZoom::of(16777216, 244140625) << 7;
    QTest::newRow("down to 1/16") << ViewZoom() << -13 << ViewZoom::of(1, 16) << 6;
    QTest::newRow("no further than 1/16") << ViewZoom() << -30 << ViewZoom::of(1, 16) << 6;
    QTest::newRow("back from 16") << ViewZoom::of(16, 1) << -1 << ViewZoom::of(244140625, 16777216)
                                  << 1455;
    QTest::newRow("up and down again") << ViewZoom::of(5, 4) << -1 << ViewZoom() << 100;
    // A fitted zoom in between steps to the next level either way.
    QTest::newRow("from 0.3 up") << ViewZoom::of(3, 10) << 1 << ViewZoom::of(1024, 3125) << 33;
    QTest::newRow("from 0.3 down") << ViewZoom::of(3, 10) << -1 << ViewZoom::of(4096, 15625) << 26;
    QTest::newRow("from 2 up") << ViewZoom::of(2, 1) << 1 << ViewZoom::of(625, 256) << 244;
}

void ViewZoomTest::levels() {
    QFETCH(ViewZoom, from);
    QFETCH(int, steps);
    QFETCH(ViewZoom, expected);
    QFETCH(int, percent);

    ViewZoom zoom = from;
    for (int i = 0; i < std::abs(steps); ++i) {
        zoom = steps > 0 ? zoom.zoomedIn() : zoom.zoomedOut();
    }
    QVERIFY2(zoom == expected, qPrintable(QStringLiteral("%1/%2").arg(zoom.num()).arg(zoom.den())));
    QCOMPARE(zoom.percent(), percent);
}

void ViewZoomTest::fitting() {
    // The narrower way decides; the result stays within 1/16 .. 16.
    QVERIFY(ViewZoom::fitting(QSize(8000, 8000), QSize(812, 612)) == ViewZoom::of(612, 8000));
    QVERIFY(ViewZoom::fitting(QSize(1000, 100), QSize(812, 612)) == ViewZoom::of(812, 1000));
    QVERIFY(ViewZoom::fitting(QSize(20, 10), QSize(812, 612)) == ViewZoom::of(16, 1));
    QVERIFY(ViewZoom::fitting(QSize(40000, 100), QSize(812, 612)) == ViewZoom::of(1, 16));
    QVERIFY(ViewZoom::fitting(QSize(), QSize(812, 612)) == ViewZoom());
    // The fitted picture fills the view one way and fits the other.
    const ViewZoom fit = ViewZoom::fitting(QSize(8000, 6000), QSize(812, 612));
    QCOMPARE(fit.toView(QSize(8000, 6000)), QSize(812, 609));
}

// A press in a map area, with the box scrolled inside it and zoomed, is reported in the units
// of the picture position it shows (pixel centres on whole numbers), as the float that is
// stored; and those units map back to the very view pixel pressed.
void ViewZoomTest::viewToUnitsAndBack_data() {
    QTest::addColumn<ViewZoom>("zoom");
    QTest::addColumn<QPoint>("scroll");
    QTest::addColumn<QPoint>("view");      // in the map area
    QTest::addColumn<QPointF>("picture");  // the picture position it shows

    // The client area starts 2 pixels into the box (its border).
    QTest::newRow("1:1") << ViewZoom() << QPoint(0, 0) << QPoint(52, 42) << QPointF(50, 40);
    QTest::newRow("1:1 scrolled") << ViewZoom() << QPoint(300, 120) << QPoint(52, 42)
                                  << QPointF(350, 160);
    QTest::newRow("2x") << ViewZoom::of(2, 1) << QPoint(0, 0) << QPoint(102, 82)
                        << QPointF(49.75, 39.75);
    QTest::newRow("2x scrolled") << ViewZoom::of(2, 1) << QPoint(30, 10) << QPoint(72, 72)
                                 << QPointF(49.75, 39.75);
    QTest::newRow("2x, the pixel's other half")
        << ViewZoom::of(2, 1) << QPoint(0, 0) << QPoint(103, 83) << QPointF(50.25, 40.25);
    QTest::newRow("4x scrolled") << ViewZoom::of(4, 1) << QPoint(400, 200) << QPoint(10, 20)
                                 << QPointF(101.625, 54.125);
    QTest::newRow("1.25x at the corner")
        << ViewZoom::of(5, 4) << QPoint(0, 0) << QPoint(2, 2) << QPointF(-0.1, -0.1);
    QTest::newRow("1.25x scrolled")
        << ViewZoom::of(5, 4) << QPoint(500, 77) << QPoint(101, 3) << QPointF(479.1, 62.3);
    QTest::newRow("16x scrolled") << ViewZoom::of(16, 1) << QPoint(1600, 800) << QPoint(100, 100)
                                  << QPointF(105.65625, 55.65625);
    QTest::newRow("1/2") << ViewZoom::of(1, 2) << QPoint(0, 0) << QPoint(12, 7)
                         << QPointF(20.5, 10.5);
    QTest::newRow("1/16 scrolled")
        << ViewZoom::of(1, 16) << QPoint(40, 20) << QPoint(62, 32) << QPointF(1607.5, 807.5);
}

void ViewZoomTest::viewToUnitsAndBack() {
    QFETCH(ViewZoom, zoom);
    QFETCH(QPoint, scroll);
    QFETCH(QPoint, view);
    QFETCH(QPointF, picture);

    QWidget area;
    area.resize(400, 300);
    auto* box = new PictureBox(&area);
    box->setAutoSize(true);
    box->document().setPicture(noise(3000, 2000));
    box->setZoom(zoom);
    box->move(-scroll);
    area.show();
    QVERIFY(QTest::qWaitForWindowExposed(&area));
    QSignalSpy down(box, &PictureBox::mouseDown);

    QTest::mousePress(box, Qt::LeftButton, {}, box->mapFrom(&area, view));
    QCOMPARE(down.count(), 1);
    const MapPoint stored = down[0][1].value<MapPoint>();
    const QPointF units = UserScale().toUnits(picture);
    const MapPoint expected{float(units.x()), float(units.y())};
    QVERIFY2(stored == expected, qPrintable(QStringLiteral("%1, %2 rather than %3, %4")
                                                .arg(double(stored.x), 0, 'g', 9)
                                                .arg(double(stored.y), 0, 'g', 9)
                                                .arg(double(expected.x), 0, 'g', 9)
                                                .arg(double(expected.y), 0, 'g', 9)));
    QCOMPARE(box->mapTo(&area, box->unitsToWidget(stored.toPointF())), view);
    QTest::mouseRelease(box, Qt::LeftButton, {}, box->mapFrom(&area, view));
    // Magnified, the units lie on the very picture pixel the view shows there, so a mark stored
    // there lands on that pixel at 1:1.
    if (zoom.magnifies()) {
        const QPointF pixels = UserScale().toPixels(stored.toPointF());
        QCOMPARE(
            QPoint(platform::nearestPixelInt(pixels.x()), platform::nearestPixelInt(pixels.y())),
            box->widgetToPicture(box->mapFrom(&area, view)));
    }
}

void ViewZoomTest::magnifiedViewShowsWholePixels_data() {
    QTest::addColumn<ViewZoom>("zoom");
    QTest::newRow("1.25x") << ViewZoom::of(5, 4);
    QTest::newRow("3x") << ViewZoom::of(3, 1);
    QTest::newRow("2.44x") << ViewZoom::of(625, 256);
    QTest::newRow("16x") << ViewZoom::of(16, 1);
}

// Every view pixel shows the one picture pixel under it (nearest neighbour, no blending), and a
// figure drawn twice in invert mode leaves the view exactly as it was.
void ViewZoomTest::magnifiedViewShowsWholePixels() {
    QFETCH(ViewZoom, zoom);

    const QImage base = noise(60, 40);
    PictureBox box;
    box.setAutoSize(true);
    box.document().setScale(UserScale{0.0, 0.0, 15.0, 15.0});
    box.document().setDrawMode(DrawMode::Invert);
    box.document().setFillStyle(FillStyle::HorizontalLine);
    box.document().setPicture(base);
    box.setZoom(zoom);
    const QImage before = shown(box);
    const QSize client = zoom.toView(base.size());
    QCOMPARE(box.size(), client + QSize(4, 4));
    for (int y = 0; y < client.height(); ++y) {
        for (int x = 0; x < client.width(); ++x) {
            // View pixel x shows the picture at (x + 1/2) / zoom.
            const qint64 px = (2 * x + 1) * zoom.den() / (2 * zoom.num());
            const qint64 py = (2 * y + 1) * zoom.den() / (2 * zoom.num());
            QVERIFY2(before.pixel(x + 2, y + 2) == base.pixel(int(px), int(py)),
                     qPrintable(at(x, y)));
        }
    }
    box.document().lineBox(QPointF(5, 5), QPointF(40, 30));
    box.document().circle(QPointF(30, 20), 12);
    const QImage drawn = shown(box);
    QVERIFY(drawn != before);
    const QImage image = box.document().image();
    for (int y = 0; y < client.height(); y += 3) {
        for (int x = 0; x < client.width(); x += 3) {
            QVERIFY2(
                drawn.pixel(x + 2, y + 2) == image.pixel(zoom.shownPixel(x), zoom.shownPixel(y)),
                qPrintable(at(x, y)));
        }
    }
    box.document().lineBox(QPointF(5, 5), QPointF(40, 30));
    box.document().circle(QPointF(30, 20), 12);
    QCOMPARE(shown(box), before);
}

// Reduced, the view shows the picture where it lies, smoothed: a picture of two flat halves
// shows each half's colour on its side of the edge, and columns of black and white at half size
// show grey rather than one of the two.
void ViewZoomTest::reducedViewShowsThePicture() {
    QImage base(800, 400, QImage::Format_RGB32);
    base.fill(qRgb(200, 30, 30));
    for (int y = 0; y < 400; ++y) {
        for (int x = 400; x < 800; ++x) {
            base.setPixel(x, y, qRgb(20, 40, 220));
        }
    }
    QWidget area;
    area.resize(300, 200);
    auto* box = new PictureBox(&area);
    box->setAutoSize(true);
    box->document().setPicture(base);
    box->setZoom(ViewZoom::of(1, 8));
    QCOMPARE(box->size(), QSize(100 + 4, 50 + 4));
    const QImage view = shown(*box);
    QCOMPARE(view.pixel(2 + 20, 2 + 25), qRgb(200, 30, 30));
    QCOMPARE(view.pixel(2 + 80, 2 + 25), qRgb(20, 40, 220));
    QCOMPARE(view.pixel(2 + 99, 2 + 49), qRgb(20, 40, 220));
    // View pixel 49 shows the picture at 395.5, 50 at 403.5: either side of the edge at 400.
    QCOMPARE(view.pixel(2 + 49, 2 + 25), qRgb(200, 30, 30));
    QCOMPARE(view.pixel(2 + 50, 2 + 25), qRgb(20, 40, 220));

    QImage columns(200, 100, QImage::Format_RGB32);
    for (int y = 0; y < 100; ++y) {
        for (int x = 0; x < 200; ++x) {
            columns.setPixel(x, y, x % 2 == 0 ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
        }
    }
    box->document().setPicture(columns);
    box->setZoom(ViewZoom::of(1, 2));
    const QImage half = shown(*box);
    for (const int x : {10, 33, 70}) {
        const int grey = qRed(half.pixel(2 + x, 2 + 20));
        QVERIFY2(grey > 100 && grey < 155, qPrintable(QString::number(grey)));
    }
}

void ViewZoomTest::figuresRepaintWhereTheyShow_data() {
    QTest::addColumn<ViewZoom>("zoom");
    QTest::newRow("4x") << ViewZoom::of(4, 1);
    QTest::newRow("1.25x") << ViewZoom::of(5, 4);
    QTest::newRow("1/8") << ViewZoom::of(1, 8);
    QTest::newRow("0.8") << ViewZoom::of(4, 5);
}

// A figure drawn or taken back repaints every view pixel that shows a picture pixel it
// changed, and not the whole view; reduced, even a line one pixel wide changes the view.
void ViewZoomTest::figuresRepaintWhereTheyShow() {
    QFETCH(ViewZoom, zoom);

    PaintRecorder box;
    box.setAutoSize(true);
    box.document().setScale(UserScale{0.0, 0.0, 15.0, 15.0});
    box.document().setDrawMode(DrawMode::Invert);
    box.document().setPicture(noise(400, 300));
    box.setZoom(zoom);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QTRY_VERIFY(!box.painted.isEmpty());

    const platform::PictureSnapshot snapshot = box.document().takeSnapshot();
    // The picture pixels a view pixel shows: one when magnified, those it averages when reduced.
    auto reads = [&](int view) {
        if (zoom.magnifies()) {
            return std::pair{zoom.shownPixel(view), zoom.shownPixel(view)};
        }
        return std::pair{zoom.firstAveraged(view), zoom.firstAveraged(view + 1) - 1};
    };
    for (const auto& change : std::initializer_list<std::function<void()>>{
             [&] { box.document().lineBox(QPointF(40, 30), QPointF(73, 61)); },
             [&] { box.document().setPicture(snapshot); },
             [&] { box.document().circle(QPointF(200, 150), 20); }}) {
        const QImage before = box.document().image();
        box.painted = QRegion();
        change();
        QCoreApplication::processEvents();
        const QImage after = box.document().image();
        QVERIFY(before != after);
        const QSize client = zoom.toView(after.size());
        int repainted = 0;
        for (int y = 0; y < client.height(); ++y) {
            const auto [top, bottom] = reads(y);
            for (int x = 0; x < client.width(); ++x) {
                const auto [left, right] = reads(x);
                bool changed = false;
                for (int py = top; py <= bottom && !changed; ++py) {
                    for (int px = left; px <= right && !changed; ++px) {
                        changed =
                            after.valid(px, py) && before.pixel(px, py) != after.pixel(px, py);
                    }
                }
                if (changed) {
                    ++repainted;
                    QVERIFY2(box.painted.contains(box.clientOrigin() + QPoint(x, y)),
                             qPrintable(at(x, y)));
                }
            }
        }
        QVERIFY(repainted > 0);
        QVERIFY(box.painted.boundingRect() != box.rect());
    }
}

void ViewZoomTest::itemsAtTheirPlacesAtTheirSize_data() {
    QTest::addColumn<ViewZoom>("zoom");
    QTest::newRow("3x") << ViewZoom::of(3, 1);
    QTest::newRow("1/4") << ViewZoom::of(1, 4);
}

// Items show at the view place of their position, at the size they have at 1:1, are found
// there, and the editor standing in for a text box covers it there.
void ViewZoomTest::itemsAtTheirPlacesAtTheirSize() {
    QFETCH(ViewZoom, zoom);

    PictureBox box;
    box.setAutoSize(true);
    box.document().setPicture(noise(800, 600));
    platform::PictureItems& items = box.document().items();
    platform::PictureItem* label = items.add(platform::PictureItem::Kind::Label, "label");
    label->setText(QStringLiteral("hotel"));
    label->setPosition(QPointF(300, 200));
    label->setVisible(true);
    platform::PictureItem* textBox = items.add(platform::PictureItem::Kind::TextBox, "box");
    textBox->setText(QStringLiteral("300m2"));
    textBox->setSize(QSizeF(60, 20));
    textBox->setPosition(QPointF(400, 300));
    textBox->setVisible(true);
    const QSize labelSize = label->pixelRect().size();
    const QSize boxSize = textBox->pixelRect().size();
    box.setZoom(zoom);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));

    for (platform::PictureItem* item : {label, textBox}) {
        const QRect rect = box.itemToWidget(*item);
        // The first view pixel that shows the item's top-left picture pixel.
        const QPoint corner = item->pixelRect().topLeft();
        QCOMPARE(rect.topLeft(), box.clientOrigin() + QPoint(zoom.firstViewPixel(corner.x()),
                                                             zoom.firstViewPixel(corner.y())));
        if (zoom.magnifies()) {
            QCOMPARE(box.widgetToPicture(rect.topLeft()), corner);
        }
        QCOMPARE(rect.size(), item == label ? labelSize : boxSize);
        QCOMPARE(box.itemAt(rect.topLeft()), item);
        QCOMPARE(box.itemAt(rect.bottomRight()), item);
        QCOMPARE(box.itemAt(rect.topLeft() - QPoint(1, 1)), nullptr);
        QCOMPARE(box.itemAt(rect.bottomRight() + QPoint(1, 1)), nullptr);
    }
    // The label's text is painted inside its rectangle: the view differs from the picture alone
    // there.
    const QImage withItems = shown(box);
    label->setVisible(false);
    const QImage without = shown(box);
    const QRect rect = box.itemToWidget(*label);
    bool differs = false;
    for (int y = rect.top(); y <= rect.bottom() && !differs; ++y) {
        for (int x = rect.left(); x <= rect.right() && !differs; ++x) {
            differs = withItems.pixel(x, y) != without.pixel(x, y);
        }
    }
    QVERIFY(differs);
    textBox->setFocus();
    auto* editor = box.findChild<QWidget*>(QStringLiteral("pictureItemEditor"));
    QVERIFY(editor);
    QCOMPARE(editor->geometry(), box.itemToWidget(*textBox));
}

void ViewZoomTest::labelChangesLeaveNothingBehind_data() {
    QTest::addColumn<ViewZoom>("zoom");
    QTest::newRow("1/2") << ViewZoom::of(1, 2);
    QTest::newRow("1/8") << ViewZoom::of(1, 8);
    QTest::newRow("0.8") << ViewZoom::of(4, 5);
    QTest::newRow("4x") << ViewZoom::of(4, 1);
}

// Labels given a shorter text, moved, hidden or taken away repaint all they covered, their
// halo a pixel beyond their rectangle too: the view repainted only where it was asked to is
// what a fresh paint of the whole box shows. The labels start at every column and row of a
// reduced view pixel, so their edges fall anywhere in one.
void ViewZoomTest::labelChangesLeaveNothingBehind() {
    QFETCH(ViewZoom, zoom);

    PaintRecorder box;
    box.setAutoSize(true);
    box.document().setPicture(noise(800, 600));
    platform::PictureItems& items = box.document().items();
    std::vector<std::unique_ptr<platform::PictureItem>> labels;
    for (int i = 0; i < 8; ++i) {
        labels.emplace_back(items.add(platform::PictureItem::Kind::Label, QString::number(i)));
        labels.back()->setText(QStringLiteral("Hotel %1").arg(i));
        labels.back()->setPosition(QPointF(100 + 57 * i + i, 80 + 61 * i + i));
        labels.back()->setVisible(true);
    }
    box.setZoom(zoom);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QTRY_VERIFY(!box.painted.isEmpty());
    QCoreApplication::processEvents();

    for (const auto& change : std::initializer_list<std::function<void()>>{
             [&] {
                 for (std::size_t i = 0; i < labels.size(); i += 2) {
                     labels[i]->setText(QStringLiteral("a"));
                 }
             },
             [&] {
                 for (std::size_t i = 1; i < labels.size(); i += 2) {
                     labels[i]->setPosition(labels[i]->position() + QPointF(9, 7));
                 }
             },
             [&] { labels[2]->setVisible(false); }, [&] { labels.resize(4); }}) {
        QImage screen = shown(box);
        box.painted = QRegion();
        change();
        QCoreApplication::processEvents();
        const QRegion repainted = box.painted;
        const QImage fresh = shown(box);
        QVERIFY(!repainted.isEmpty());
        QVERIFY(repainted.boundingRect() != box.rect());
        for (const QRect& part : repainted) {
            for (int y = part.top(); y <= part.bottom(); ++y) {
                for (int x = part.left(); x <= part.right(); ++x) {
                    screen.setPixel(x, y, fresh.pixel(x, y));
                }
            }
        }
        QString leftBehind;
        for (int y = 0; y < fresh.height() && leftBehind.isEmpty(); ++y) {
            for (int x = 0; x < fresh.width() && leftBehind.isEmpty(); ++x) {
                if (screen.pixel(x, y) != fresh.pixel(x, y)) {
                    leftBehind = at(x, y);
                }
            }
        }
        QVERIFY2(leftBehind.isEmpty(), qPrintable(QStringLiteral("left behind at ") + leftBehind));
    }
}

// The box takes its 1:1 size zoomed, also for a picture set while zoomed, and comes back to it.
void ViewZoomTest::boxSizeFollowsTheZoom() {
    PictureBox box;
    box.setAutoSize(true);
    box.document().setPicture(noise(300, 200));
    QCOMPARE(box.size(), QSize(304, 204));
    box.setZoom(ViewZoom::of(5, 2));
    QCOMPARE(box.size(), QSize(750 + 4, 500 + 4));
    QCOMPARE(box.clientAtOneToOne(), QSize(300, 200));
    box.document().setPicture(noise(100, 80));
    QCOMPARE(box.size(), QSize(250 + 4, 200 + 4));
    box.setZoom(ViewZoom());
    QCOMPARE(box.size(), QSize(104, 84));
    // A box sized by hand at 1:1 (as the view buttons do) keeps that size under the zoom.
    box.resize(404, 304);
    box.setZoom(ViewZoom::of(1, 2));
    QCOMPARE(box.size(), QSize(200 + 4, 150 + 4));
    box.setZoom(ViewZoom());
    QCOMPARE(box.size(), QSize(404, 304));
}

QTEST_MAIN(ViewZoomTest)
#include "tst_viewzoom.moc"

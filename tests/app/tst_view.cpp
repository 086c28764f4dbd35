#include "support/DbRows.h"
#include "support/Pictures.h"
#include "support/ScriptedDialogs.h"
#include "support/TempDataFolder.h"

#include "app/Program.h"
#include "canvas/MapZoom.h"
#include "canvas/ViewScrolling.h"
#include "mapdb/SqliteMarkStore.h"
#include "platform/MultiLineBox.h"
#include "platform/PictureBox.h"
#include "shell/Form1.h"
#include "shell/ListColumns.h"
#include "ui_form1.h"

#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include <cmath>
#include <functional>
#include <memory>

namespace {

// The size of the map area, in which the picture box moves.
constexpr QSize kView(816, 616);
// Widget pixels the picture box's border takes on each side.
constexpr int kBorder = 2;

// Records the regions a widget is asked to paint.
class PaintRecorder : public QObject {
  public:
    explicit PaintRecorder(QWidget& widget) { widget.installEventFilter(this); }
    QRegion painted;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            painted += static_cast<QPaintEvent*>(event)->region();
        }
        return QObject::eventFilter(watched, event);
    }
};

// The program with its window shown and a map of the given size open.
struct Fixture {
    ScriptedDialogs dialogs;
    TempDataFolder data;
    app::Program program{dialogs, data.folder()};
    QImage map;

    explicit Fixture(QSize mapSize) : map(testMap(mapSize.width(), mapSize.height())) {
        program.start(QString());
        open(mapSize, QStringLiteral("map.png"));
    }
    Ui::Form1& ui() { return program.mainWindow().ui(); }

    void open(QSize size, const QString& name) {
        QDir(data.path()).mkpath(QStringLiteral("maps"));
        const QString path = data.filePath(QStringLiteral("maps/") + name);
        testMap(size.width(), size.height()).save(path, "PNG");
        dialogs.openAnswers.push_back(path);
        ui().Open->trigger();
    }
    // The picture box's place in the map area.
    QPoint boxAt() { return ui().Picture1->pos(); }
    // One notch of the wheel over the picture, towards the user (positive: away from them), at
    // a point of the map area.
    void wheel(int notches, Qt::KeyboardModifiers modifiers = {}, QPoint inView = {300, 300}) {
        platform::PictureBox& box = *ui().Picture1;
        // A point of the box inside the view, wherever the box is.
        const QPointF inBox(inView - boxAt());
        QWheelEvent event(inBox, box.mapToGlobal(inBox), QPoint(), QPoint(0, 120 * notches),
                          Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&box, &event);
    }
    // Puts a mark on the map with the mouse, from one widget point of the picture to another.
    void drag(QPoint from, QPoint to) {
        platform::PictureBox* box = ui().Picture1;
        QTest::mousePress(box, Qt::LeftButton, {}, from);
        QTest::mouseMove(box, (from + to) / 2);
        QTest::mouseMove(box, to);
        QTest::mouseRelease(box, Qt::LeftButton, {}, to);
        program.storeThread().settle();
    }
};

QString rect(const QRect& r) {
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

}  // namespace

// The map view in the program's window: Zoom, Resize and UnZoom with the stored marks, the
// scroll bars over the whole picture, and the list columns' bar.
class TestView : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void bigPictureScrollsToItsCornerAndBack();
    void rangesFollowTheBoxSize_data();
    void rangesFollowTheBoxSize();
    void scrollStepRepaintsOnlyWhatComesIntoView_data();
    void scrollStepRepaintsOnlyWhatComesIntoView();
    void markOnAStretchedViewIsStoredWhereItStandsOnThePicture_data();
    void markOnAStretchedViewIsStoredWhereItStandsOnThePicture();
    void zoomedBoxShowsAFigureBeyondThePicture();
    void unZoomAfterADragRemovesTheFigure();
    void columnsScrollTogether();
    void keysScrollTheFocusedMap();
    void ctrlWheelZoomsAroundThePointer_data();
    void ctrlWheelZoomsAroundThePointer();
    void zoomKeys();
    void markPlacedZoomedIsStoredAtItsPlace_data();
    void markPlacedZoomedIsStoredAtItsPlace();
    void viewButtonsZoomBackToOneToOne();
    void spaceDragPans_data();
    void spaceDragPans();
    void spaceOverTheMapWhateverHasTheKeyboard_data();
    void spaceOverTheMapWhateverHasTheKeyboard();
};

void TestView::bigPictureScrollsToItsCornerAndBack() {
    Fixture f(QSize(3000, 2000));
    Ui::Form1& ui = f.ui();
    QVERIFY(QTest::qWaitForWindowExposed(&f.program.mainWindow()));
    const QSize box = ui.Picture1->size();
    QCOMPARE(box, QSize(3000 + 2 * kBorder, 2000 + 2 * kBorder));
    // The ranges cover exactly what lies outside the view; a page is the view.
    QCOMPARE(ui.HScroll1->minimum(), 0);
    QCOMPARE(ui.HScroll1->maximum(), box.width() - kView.width());
    QCOMPARE(ui.VScroll1->maximum(), box.height() - kView.height());
    QCOMPARE(ui.HScroll1->pageStep(), kView.width());
    QCOMPARE(ui.VScroll1->pageStep(), kView.height());
    QCOMPARE(ui.HScroll1->singleStep(), canvas::MapScrolling::kArrowPixels);

    // With the bars: the box's bottom-right corner meets the view's.
    ui.HScroll1->setValue(ui.HScroll1->maximum());
    ui.VScroll1->setValue(ui.VScroll1->maximum());
    QCOMPARE(ui.Picture1->geometry().bottomRight(), ui.mapArea->rect().bottomRight());
    // An arrow step there goes no further.
    ui.HScroll1->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    QCOMPARE(ui.Picture1->geometry().bottomRight(), ui.mapArea->rect().bottomRight());
    // A page back, with a click beside the handle.
    ui.VScroll1->triggerAction(QAbstractSlider::SliderPageStepSub);
    QCOMPARE(f.boxAt().y(), -(box.height() - kView.height()) + kView.height());

    // With the wheel: away from the user scrolls up, with Shift to the left, a tenth of the
    // view a notch; towards the user down and right.
    const QPoint before = f.boxAt();
    f.wheel(1);
    QCOMPARE(f.boxAt(), before + QPoint(0, kView.height() / 10));
    f.wheel(1, Qt::ShiftModifier);
    QCOMPARE(f.boxAt(), before + QPoint(kView.width() / 10, kView.height() / 10));
    for (int i = 0; i < 1000 && f.boxAt() != QPoint(0, 0); ++i) {
        f.wheel(1);
        f.wheel(1, Qt::ShiftModifier);
    }
    QCOMPARE(f.boxAt(), QPoint(0, 0));
    QCOMPARE(ui.HScroll1->value(), 0);
    QCOMPARE(ui.VScroll1->value(), 0);
    for (int i = 0;
         i < 1000 && ui.Picture1->geometry().bottomRight() != ui.mapArea->rect().bottomRight();
         ++i) {
        f.wheel(-1);
        f.wheel(-1, Qt::ShiftModifier);
    }
    QCOMPARE(ui.Picture1->geometry().bottomRight(), ui.mapArea->rect().bottomRight());
}

void TestView::rangesFollowTheBoxSize_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<QSize>("box");  // the box's size afterwards
    QTest::newRow("Zoom") << "Zoom" << QSize(767, 608);
    QTest::newRow("Resize") << "Resize" << QSize(700, 500);
    QTest::newRow("UnZoom") << "UnZoom" << QSize(400, 430);
    QTest::newRow("Open Image, a smaller map") << "open 1000x700" << QSize(1004, 704);
    QTest::newRow("Open Image, a wider map") << "open 5000x300" << QSize(5004, 304);
    QTest::newRow("a rebuild of the window") << "rebuild" << QSize(645, 601);
}

void TestView::rangesFollowTheBoxSize() {
    QFETCH(QString, change);
    QFETCH(QSize, box);
    Fixture f(QSize(3000, 2000));
    QVERIFY(QTest::qWaitForWindowExposed(&f.program.mainWindow()));
    // Scrolled to the far corner first, so a smaller range pulls the box back.
    f.ui().HScroll1->setValue(f.ui().HScroll1->maximum());
    f.ui().VScroll1->setValue(f.ui().VScroll1->maximum());
    const QPoint scrolled(f.ui().HScroll1->value(), f.ui().VScroll1->value());

    if (change.startsWith(QLatin1String("open "))) {
        const QStringList size = change.mid(5).split(QLatin1Char('x'));
        f.open(QSize(size[0].toInt(), size[1].toInt()), QStringLiteral("other.png"));
    } else if (change == QLatin1String("rebuild")) {
        f.program.rebuildMainWindow();
        QVERIFY(QTest::qWaitForWindowExposed(&f.program.mainWindow()));
    } else {
        QPushButton* button = f.program.mainWindow().findChild<QPushButton*>(
            change == QLatin1String("Zoom")     ? QStringLiteral("Command12")
            : change == QLatin1String("Resize") ? QStringLiteral("Command2")
                                                : QStringLiteral("Command1"));
        QCOMPARE(button->text(), change);
        QTest::mouseClick(button, Qt::LeftButton);
    }
    Ui::Form1& ui = f.ui();
    QCOMPARE(ui.Picture1->size(), box);
    const int across = std::max(0, box.width() - kView.width());
    const int down = std::max(0, box.height() - kView.height());
    QCOMPARE(ui.HScroll1->maximum(), across);
    QCOMPARE(ui.VScroll1->maximum(), down);
    // A value beyond the new range is pulled back into it; the box stays where the values say.
    const bool rebuilt = change == QLatin1String("rebuild");
    const QPoint value(rebuilt ? 0 : std::min(scrolled.x(), across),
                       rebuilt ? 0 : std::min(scrolled.y(), down));
    QCOMPARE(ui.HScroll1->value(), value.x());
    QCOMPARE(ui.VScroll1->value(), value.y());
    QCOMPARE(f.boxAt(), -value);

    // The bars of the window as it is now move its box, to every edge.
    if (across > 0) {
        ui.HScroll1->setValue(0);
        QCOMPARE(f.boxAt().x(), 0);
        ui.HScroll1->setValue(across);
        QCOMPARE(ui.Picture1->geometry().right(), kView.width() - 1);
    }
    if (change == QLatin1String("rebuild")) {
        f.open(QSize(2000, 1000), QStringLiteral("again.png"));
        QCOMPARE(ui.HScroll1->maximum(), 2004 - kView.width());
        ui.VScroll1->setValue(ui.VScroll1->maximum());
        QCOMPARE(ui.Picture1->geometry().bottom(), kView.height() - 1);
    }
}

void TestView::scrollStepRepaintsOnlyWhatComesIntoView_data() {
    QTest::addColumn<QString>("step");
    QTest::addColumn<QRect>("strip");  // what comes into view, relative to the view
    const int arrow = canvas::MapScrolling::kArrowPixels;
    QTest::newRow("right arrow") << "right"
                                 << QRect(kView.width() - arrow, 0, arrow, kView.height());
    QTest::newRow("left arrow") << "left" << QRect(0, 0, arrow, kView.height());
    QTest::newRow("down arrow") << "down" << QRect(0, kView.height() - arrow, kView.width(), arrow);
    const int down = kView.height() / 10;
    const int across = kView.width() / 10;
    QTest::newRow("wheel down") << "wheel down"
                                << QRect(0, kView.height() - down, kView.width(), down);
    QTest::newRow("Shift+wheel up") << "shift wheel up" << QRect(0, 0, across, kView.height());
}

void TestView::scrollStepRepaintsOnlyWhatComesIntoView() {
    QFETCH(QString, step);
    QFETCH(QRect, strip);
    Fixture f(QSize(3000, 2000));
    Ui::Form1& ui = f.ui();
    QVERIFY(QTest::qWaitForWindowExposed(&f.program.mainWindow()));
    ui.HScroll1->setValue(1000);
    ui.VScroll1->setValue(700);
    PaintRecorder recorder(*ui.Picture1);
    QTest::qWait(50);
    QCoreApplication::processEvents();
    recorder.painted = QRegion();

    if (step == QLatin1String("right")) {
        ui.HScroll1->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    } else if (step == QLatin1String("left")) {
        ui.HScroll1->triggerAction(QAbstractSlider::SliderSingleStepSub);
    } else if (step == QLatin1String("down")) {
        ui.VScroll1->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    } else if (step == QLatin1String("wheel down")) {
        f.wheel(-1);
    } else {
        f.wheel(1, Qt::ShiftModifier);
    }
    QTRY_VERIFY(!recorder.painted.isEmpty());
    QTest::qWait(20);
    // In the box's own pixels: the strip of the view that now shows new pixels of the map.
    const QRegion expected(strip.translated(-f.boxAt()));
    QVERIFY2(recorder.painted == expected,
             qPrintable(rect(recorder.painted.boundingRect()) + QStringLiteral(" painted, ") +
                        rect(expected.boundingRect()) + QStringLiteral(" came into view")));
}

void TestView::markOnAStretchedViewIsStoredWhereItStandsOnThePicture_data() {
    QTest::addColumn<int>("button");    // Command12, Command2 or Command1
    QTest::addColumn<QSizeF>("paint");  // the units the stretched picture is painted over
    QTest::newRow("Zoom") << 12 << QSizeF(797, 638);
    QTest::newRow("Resize") << 2 << QSizeF(730, 520);
    QTest::newRow("UnZoom") << 1 << QSizeF(400, 430);
}

// A 3000 x 2000 map with a harbour: after Zoom, Resize or UnZoom the picture shows stretched,
// and a square drawn on the harbour there is stored where the harbour is on the picture itself,
// so opening the map again at its own size draws the square on the harbour.
void TestView::markOnAStretchedViewIsStoredWhereItStandsOnThePicture() {
    QFETCH(int, button);
    QFETCH(QSizeF, paint);
    Fixture f(QSize(300, 200));
    Ui::Form1& ui = f.ui();
    const QRect harbour(2400, 1500, 200, 200);
    QImage map(3000, 2000, QImage::Format_RGB32);
    map.fill(Qt::white);
    for (int y = harbour.top(); y <= harbour.bottom(); ++y) {
        for (int x = harbour.left(); x <= harbour.right(); ++x) {
            map.setPixel(x, y, qRgb(0, 0, 0));
        }
    }
    const QString path = f.data.filePath(QStringLiteral("maps/seaside.png"));
    QVERIFY(map.save(path));
    f.dialogs.openAnswers.push_back(path);
    ui.Open->trigger();
    ui.Combo1->setCurrentText(QStringLiteral("Square"));

    QPushButton* sizing = button == 12 ? ui.Command12 : button == 2 ? ui.Command2 : ui.Command1;
    QTest::mouseClick(sizing, Qt::LeftButton);
    // Where the stretched picture lands, in picture pixels: from the nearest pixel of its
    // units' corner (0, 0) to that of `paint`.
    const platform::UserScale scale;
    const QPointF p = scale.toPixels(QPointF(0, 0));
    const QPointF q = scale.toPixels(QPointF(paint.width(), paint.height()));
    const QRectF shown(std::floor(p.x() + 0.5), std::floor(p.y() + 0.5),
                       std::floor(q.x() + 0.5) - std::floor(p.x() + 0.5),
                       std::floor(q.y() + 0.5) - std::floor(p.y() + 0.5));
    const QPointF centre = harbour.toRectF().center();
    const QPoint onView(int(shown.left() + centre.x() * shown.width() / map.width()),
                        int(shown.top() + centre.y() * shown.height() / map.height()));
    // The view shows the harbour there.
    QCOMPARE(ui.Picture1->document().image().pixel(onView), qRgb(0, 0, 0));
    const QPoint corner(kBorder, kBorder);
    f.drag(onView + corner - QPoint(6, 6), onView + corner + QPoint(6, 6));

    const QList<QVariantList> rows =
        dbRows(mapdb::databasePath(f.data.folder()),
               QStringLiteral("SELECT c.\"X Coordinates\", c.\"Y Coordinates\", t.x2, t.y2 "
                              "FROM Cord c JOIN third t ON t.id = c.id ORDER BY c.id"));
    QCOMPARE(rows.size(), 1);
    const QPointF start = scale.toPixels(QPointF(rows[0][0].toDouble(), rows[0][1].toDouble()));
    const QPointF end = scale.toPixels(QPointF(rows[0][2].toDouble(), rows[0][3].toDouble()));
    QVERIFY2(harbour.contains(start.toPoint()) && harbour.contains(end.toPoint()),
             qPrintable(QStringLiteral("stored at %1,%2 - %3,%4")
                            .arg(start.x())
                            .arg(start.y())
                            .arg(end.x())
                            .arg(end.y())));
    // The column lines show the mark as stored.
    QCOMPARE(ui.Text3->lines().first().toFloat(), rows[0][0].toFloat());

    // Opened again at its own size, the square's outline (drawn inverted) runs over the harbour.
    f.dialogs.openAnswers.push_back(path);
    ui.Loads->trigger();
    QTRY_VERIFY(!f.program.drawingMarks());  // the marks come in slices
    const QImage reopened = ui.Picture1->document().image();
    QCOMPARE(reopened.pixel(start.toPoint()), qRgb(255, 255, 255));
    QCOMPARE(reopened.pixel(((start + end) / 2).toPoint()), qRgb(0, 0, 0));  // hatch aside
    // The picture shows at its own size again: nothing is mapped any more; nor after Undo,
    // which takes the stretched copy away.
    QVERIFY(ui.Picture1->document().stretch().isNone());
    QTest::mouseClick(sizing, Qt::LeftButton);
    QVERIFY(!ui.Picture1->document().stretch().isNone());
    ui.Undo->trigger();
    QVERIFY(ui.Picture1->document().stretch().isNone());
}

// Beyond the picture's own size, inside the zoomed box, a figure shows too.
void TestView::zoomedBoxShowsAFigureBeyondThePicture() {
    Fixture f(QSize(300, 200));
    Ui::Form1& ui = f.ui();
    ui.Combo1->setCurrentText(QStringLiteral("Square"));
    QTest::mouseClick(ui.Command12, Qt::LeftButton);
    QCOMPARE(ui.Picture1->size(), QSize(767, 608));
    const QImage before = ui.Picture1->document().image();
    const QPoint edge(450, 420);  // on the left edge of the next figure, in image pixels
    f.drag(edge + QPoint(kBorder, kBorder - 20), edge + QPoint(kBorder + 40, kBorder + 30));
    QCOMPARE(ui.Picture1->document().image().pixel(edge), before.pixel(edge) ^ 0x00ffffffu);
}

void TestView::unZoomAfterADragRemovesTheFigure() {
    Fixture f(QSize(600, 500));
    Ui::Form1& ui = f.ui();
    ui.Combo1->setCurrentText(QStringLiteral("Square"));
    // A figure right of where UnZoom's stretched picture ends (pixel 372 of the client area)
    // and inside the box it leaves (396 pixels across): only the clearing takes it away.
    const QPoint from(kBorder + 376, kBorder + 20);
    const QPoint to(kBorder + 390, kBorder + 60);
    f.drag(from, to);
    const QPoint edge(376, 40);  // on the figure's left edge, in image pixels
    QCOMPARE(ui.Picture1->document().image().pixel(edge), f.map.pixel(edge) ^ 0x00ffffffu);

    QTest::mouseClick(ui.Command1, Qt::LeftButton);
    QCOMPARE(ui.Picture1->size(), QSize(400, 430));
    QCOMPARE(ui.Picture1->document().image().pixel(edge), f.map.pixel(edge));
    for (const QPoint p : {QPoint(380, 20), QPoint(390, 60), QPoint(395, 425)}) {
        QCOMPARE(ui.Picture1->document().image().pixel(p), f.map.pixel(p));
    }
    // The labels of the mark stay where they were.
    QCOMPARE(runtimeLabels(*ui.Picture1).size(), 2);
}

void TestView::columnsScrollTogether() {
    Fixture f(QSize(300, 200));
    Ui::Form1& ui = f.ui();
    shell::ListColumns columns(ui);
    constexpr int kMarks = 40;
    for (int i = 0; i < kMarks; ++i) {
        columns.appendMark(QStringLiteral("item%1").arg(i), QStringLiteral("%1m2").arg(i),
                           {float(i), float(100 + i)}, {float(200 + i), float(300 + i)});
    }
    const int visible = ui.Text1->visibleLineCount();
    QVERIFY(visible > 5 && visible < kMarks);
    QCOMPARE(ui.VScroll2->maximum(), kMarks - visible);
    QCOMPARE(ui.VScroll2->pageStep(), visible);

    // The k-th shown line of every column belongs to the same mark, scrolled down or up.
    auto faceEachOther = [&](int first) {
        const std::array<platform::MultiLineBox*, 6> boxes{ui.Text1, ui.Text2,  ui.Text3,
                                                           ui.Text4, ui.Text14, ui.Text15};
        const QStringList mark{QStringLiteral("item%1").arg(first),
                               QStringLiteral("%1m2").arg(first),
                               QString::number(first),
                               QString::number(100 + first),
                               QString::number(200 + first),
                               QString::number(300 + first)};
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            if (boxes[i]->firstVisibleLine() != first || boxes[i]->lines()[first] != mark[int(i)]) {
                qWarning() << boxes[i]->objectName() << "shows line" << boxes[i]->firstVisibleLine()
                           << "first, not" << first;
                return false;
            }
        }
        return true;
    };
    ui.VScroll2->triggerAction(QAbstractSlider::SliderPageStepAdd);
    QVERIFY(faceEachOther(visible));
    ui.VScroll2->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    QVERIFY(faceEachOther(visible + 1));
    ui.VScroll2->triggerAction(QAbstractSlider::SliderSingleStepSub);
    ui.VScroll2->triggerAction(QAbstractSlider::SliderSingleStepSub);
    QVERIFY(faceEachOther(visible - 1));
    ui.VScroll2->setValue(ui.VScroll2->maximum());
    QVERIFY(faceEachOther(kMarks - visible));
    ui.VScroll2->setValue(0);
    QVERIFY(faceEachOther(0));

    // The wheel over any column, disabled as they are, scrolls all six: towards the user down
    // by the desktop's wheel lines, away from them back up.
    const auto wheel = [](QWidget& column, int notches) {
        const QPointF inside(10, 10);
        QWheelEvent event(inside, column.mapToGlobal(inside), QPoint(), QPoint(0, 120 * notches),
                          Qt::NoButton, {}, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&column, &event);
    };
    const int notch = QApplication::wheelScrollLines();
    wheel(*ui.Text4, -1);
    QVERIFY(faceEachOther(notch));
    wheel(*ui.Text15, -2);
    QVERIFY(faceEachOther(3 * notch));
    wheel(*ui.Text1, 1);
    QVERIFY(faceEachOther(2 * notch));
    QCOMPARE(ui.VScroll2->value(), 2 * notch);

    // Fewer lines pull the bar and the columns back with them.
    ui.VScroll2->setValue(ui.VScroll2->maximum());
    columns.takeBack({});
    QCOMPARE(ui.VScroll2->maximum(), 0);
    QCOMPARE(ui.VScroll2->value(), 0);
    QCOMPARE(ui.Text15->firstVisibleLine(), 0);
}

void TestView::keysScrollTheFocusedMap() {
    Fixture f(QSize(2000, 3000));
    Ui::Form1& ui = f.ui();
    ui.Picture1->setFocus();
    const auto press = [&](Qt::Key key) { QTest::keyClick(ui.Picture1, key); };
    const int step = canvas::MapScrolling::kArrowPixels;
    press(Qt::Key_Right);
    press(Qt::Key_Right);
    press(Qt::Key_Down);
    QCOMPARE(ui.HScroll1->value(), 2 * step);
    QCOMPARE(ui.VScroll1->value(), step);
    QCOMPARE(f.boxAt(), QPoint(-2 * step, -step));
    press(Qt::Key_Left);
    press(Qt::Key_Up);
    press(Qt::Key_Up);  // not beyond the start
    QCOMPARE(ui.HScroll1->value(), step);
    QCOMPARE(ui.VScroll1->value(), 0);
    press(Qt::Key_PageDown);
    QCOMPARE(ui.VScroll1->value(), ui.VScroll1->pageStep());
    press(Qt::Key_PageDown);
    press(Qt::Key_PageUp);
    QCOMPARE(ui.VScroll1->value(), ui.VScroll1->pageStep());
    QCOMPARE(f.boxAt().y(), -ui.VScroll1->pageStep());
}

// The picture position under a point of the map area, at the zoom the view has now.
QPointF pictureAt(platform::PictureBox& box, QPoint inView) {
    const QPoint widget = box.mapFrom(box.parentWidget(), inView);
    return box.zoom().toPicture(QPointF(widget - box.clientOrigin()));
}

void TestView::ctrlWheelZoomsAroundThePointer_data() {
    QTest::addColumn<QPoint>("scroll");
    QTest::addColumn<QPoint>("pointer");  // in the map area
    QTest::newRow("scrolled, inside the view") << QPoint(1000, 700) << QPoint(300, 200);
    QTest::newRow("at the start, near the corner") << QPoint(0, 0) << QPoint(40, 30);
    QTest::newRow("at the end, far corner") << QPoint(99999, 99999) << QPoint(800, 600);
}

// Ctrl+wheel zooms a step a notch, the picture's point under the pointer staying under it (to
// within half a view pixel, where the bars cannot go further at the picture's edges: there the
// picture's edge stays at the view's), up to 16x and down to 1/16.
void TestView::ctrlWheelZoomsAroundThePointer() {
    QFETCH(QPoint, scroll);
    QFETCH(QPoint, pointer);
    Fixture f(QSize(3000, 2000));
    Ui::Form1& ui = f.ui();
    QVERIFY(QTest::qWaitForWindowExposed(&f.program.mainWindow()));
    ui.HScroll1->setValue(scroll.x());
    ui.VScroll1->setValue(scroll.y());
    platform::PictureBox& box = *ui.Picture1;
    QCOMPARE(f.program.mainWindow().zoomReadout().text(), QStringLiteral("Zoom 100 %"));

    const char* const expected[] = {"Zoom 125 %", "Zoom 156 %", "Zoom 195 %", "Zoom 244 %"};
    for (const char* readout : expected) {
        const QPointF before = pictureAt(box, pointer);
        f.wheel(1, Qt::ControlModifier, pointer);
        QCOMPARE(f.program.mainWindow().zoomReadout().text(), QLatin1String(readout));
        const QPointF after = pictureAt(box, pointer);
        const double tolerance = 0.5 / box.zoom().factor();
        QVERIFY2(std::abs(after.x() - before.x()) <= tolerance &&
                     std::abs(after.y() - before.y()) <= tolerance,
                 qPrintable(QStringLiteral("%1, %2 went to %3, %4")
                                .arg(before.x())
                                .arg(before.y())
                                .arg(after.x())
                                .arg(after.y())));
        // The bars cover the zoomed box.
        QCOMPARE(ui.HScroll1->maximum(), box.width() - kView.width());
        QCOMPARE(box.size(), box.zoom().toView(QSize(3000, 2000)) + QSize(4, 4));
    }
    // Back the same way: four notches towards the user.
    const QPointF zoomed = pictureAt(box, pointer);
    f.wheel(-4, Qt::ControlModifier, pointer);
    QVERIFY(box.zoom().isOne());
    QVERIFY(std::abs(pictureAt(box, pointer).x() - zoomed.x()) <= 0.5);
    for (int i = 0; i < 20; ++i) {
        f.wheel(1, Qt::ControlModifier, pointer);
    }
    QCOMPARE(f.program.mainWindow().zoomReadout().text(), QStringLiteral("Zoom 1600 %"));
    for (int i = 0; i < 40; ++i) {
        f.wheel(-1, Qt::ControlModifier, pointer);
    }
    QCOMPARE(f.program.mainWindow().zoomReadout().text(), QStringLiteral("Zoom 6 %"));
    QCOMPARE(box.size(), QSize(188 + 4, 125 + 4));
}

// Ctrl++ and Ctrl+- zoom around the middle of the map area, Ctrl+0 goes back to 1:1, Ctrl+9
// fits the whole picture into the area, from the keyboard anywhere in the window.
void TestView::zoomKeys() {
    Fixture f(QSize(3000, 2000));
    Ui::Form1& ui = f.ui();
    shell::Form1& window = f.program.mainWindow();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    ui.HScroll1->setValue(500);
    ui.VScroll1->setValue(300);
    platform::PictureBox& box = *ui.Picture1;
    const QPoint middle(kView.width() / 2, kView.height() / 2);
    ui.Text9->setFocus();  // the keys are the window's, whichever control has the keyboard
    // Each key keeps the picture's point in the middle there, to within half a view pixel.
    const auto key = [&](Qt::Key pressed, const char* readout) {
        const QPointF before = pictureAt(box, middle);
        QTest::keyClick(&window, pressed, Qt::ControlModifier);
        const QPointF after = pictureAt(box, middle);
        const double tolerance = 0.5 / box.zoom().factor();
        return window.zoomReadout().text() == QLatin1String(readout) &&
               std::abs(after.x() - before.x()) <= tolerance &&
               std::abs(after.y() - before.y()) <= tolerance;
    };
    QVERIFY(key(Qt::Key_Plus, "Zoom 125 %"));
    QVERIFY(key(Qt::Key_Equal, "Zoom 156 %"));
    QVERIFY(key(Qt::Key_Minus, "Zoom 125 %"));
    QVERIFY(key(Qt::Key_0, "Zoom 100 %"));
    QCOMPARE(box.size(), QSize(3004, 2004));

    QTest::keyClick(&window, Qt::Key_9, Qt::ControlModifier);
    // 812 / 3000 across is the narrower fit: the whole picture shows, from the area's corner.
    QCOMPARE(window.zoomReadout().text(), QStringLiteral("Zoom 27 %"));
    QCOMPARE(box.geometry(), QRect(0, 0, 812 + 4, 542 + 4));
    QCOMPARE(ui.HScroll1->maximum(), 0);
    QCOMPARE(ui.VScroll1->maximum(), 0);
    QCOMPARE(ui.Text9->text(), QStringLiteral("map.png"));  // nothing typed
}

void TestView::markPlacedZoomedIsStoredAtItsPlace_data() {
    QTest::addColumn<int>("steps");       // zoom steps from 1:1
    QTest::addColumn<bool>("stretched");  // after Zoom, on its stretched picture
    QTest::newRow("4 steps in") << 4 << false;
    QTest::newRow("9 steps in") << 9 << false;
    QTest::newRow("3 steps out") << -3 << false;
    QTest::newRow("2 steps in on the stretched view") << 2 << true;
}

// A square dragged on a zoomed view is stored in the units of the picture points under the
// press and the release, its figure drawn on the picture between them; at 1:1 it shows there.
// On a stretched view the zoom comes first, then the stretch: the mark is stored where the
// point the zoomed view shows stands on the picture itself.
void TestView::markPlacedZoomedIsStoredAtItsPlace() {
    QFETCH(int, steps);
    QFETCH(bool, stretched);
    Fixture f(QSize(1500, 1200));
    Ui::Form1& ui = f.ui();
    QVERIFY(QTest::qWaitForWindowExposed(&f.program.mainWindow()));
    ui.Combo1->setCurrentText(QStringLiteral("Square"));
    platform::PictureBox& box = *ui.Picture1;
    if (stretched) {
        QTest::mouseClick(ui.Command12, Qt::LeftButton);
        QVERIFY(!box.document().stretch().isNone());
    }
    for (int i = 0; i < std::abs(steps); ++i) {
        f.wheel(steps > 0 ? 1 : -1, Qt::ControlModifier, QPoint(400, 300));
    }
    const QPoint from(210, 170);
    const QPoint to(390, 330);
    const QPointF pressed = pictureAt(box, from);
    const QPointF released = pictureAt(box, to);
    const QImage before = box.document().image();
    f.drag(box.mapFrom(ui.mapArea, from), box.mapFrom(ui.mapArea, to));

    const QList<QVariantList> rows =
        dbRows(mapdb::databasePath(f.data.folder()),
               QStringLiteral("SELECT c.\"X Coordinates\", c.\"Y Coordinates\", t.x2, t.y2 "
                              "FROM Cord c JOIN third t ON t.id = c.id"));
    QCOMPARE(rows.size(), 1);
    const platform::UserScale scale;
    const auto stored = [&](QPointF pixels) {
        const QPointF units = scale.toUnits(pixels);
        return box.document().stretch().toPicture({float(units.x()), float(units.y())});
    };
    const platform::MapPoint start = stored(pressed);
    const platform::MapPoint end = stored(released);
    QCOMPARE(rows[0][0].toFloat(), start.x);
    QCOMPARE(rows[0][1].toFloat(), start.y);
    QCOMPARE(rows[0][2].toFloat(), end.x);
    QCOMPARE(rows[0][3].toFloat(), end.y);
    if (stretched) {
        // The stretch moved the stored points: a square of the view's size on the picture.
        QVERIFY(std::abs(double(start.x) - scale.toUnits(pressed).x()) > 1.0);
    }
    // The figure's corners lie on the picture pixels under the press and the release.
    const QImage drawn = box.document().image();
    for (const QPointF corner : {pressed, released}) {
        const QPoint pixel(int(std::lround(corner.x())), int(std::lround(corner.y())));
        QCOMPARE(drawn.pixel(pixel), before.pixel(pixel) ^ 0x00ffffffu);
    }
    // Back at 1:1 the view shows the figure where the picture has it, unchanged.
    QTest::keyClick(&f.program.mainWindow(), Qt::Key_0, Qt::ControlModifier);
    QVERIFY(box.zoom().isOne());
    QCOMPARE(box.document().image(), drawn);
    if (stretched) {
        return;
    }
    const QPointF corner = scale.toPixels(QPointF(rows[0][0].toFloat(), rows[0][1].toFloat()));
    const QPoint widget = box.unitsToWidget(scale.toUnits(corner));
    QCOMPARE(box.widgetToPicture(widget),
             QPoint(int(std::lround(pressed.x())), int(std::lround(pressed.y()))));
}

// Zoom, Resize and UnZoom go back to 1:1 before they size the box; Ctrl+0 after them leaves
// their stretched picture as it is.
void TestView::viewButtonsZoomBackToOneToOne() {
    Fixture f(QSize(600, 500));
    Ui::Form1& ui = f.ui();
    QVERIFY(QTest::qWaitForWindowExposed(&f.program.mainWindow()));
    shell::Form1& window = f.program.mainWindow();
    for (QPushButton* button : {ui.Command12, ui.Command2, ui.Command1}) {
        f.wheel(3, Qt::ControlModifier);
        QCOMPARE(window.zoomReadout().text(), QStringLiteral("Zoom 195 %"));
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(window.zoomReadout().text(), QStringLiteral("Zoom 100 %"));
        const QSize sized = ui.Picture1->size();
        const QImage stretched = ui.Picture1->document().image();
        QVERIFY(stretched != f.map);
        QTest::keyClick(&window, Qt::Key_0, Qt::ControlModifier);
        QCOMPARE(ui.Picture1->size(), sized);
        QCOMPARE(ui.Picture1->document().image(), stretched);
        // Zoomed once more, the box grows from the size the button gave it.
        f.wheel(1, Qt::ControlModifier);
        QCOMPARE(ui.Picture1->size(),
                 platform::ViewZoom::of(5, 4).toView(sized - QSize(4, 4)) + QSize(4, 4));
        QTest::keyClick(&window, Qt::Key_0, Qt::ControlModifier);
    }
    QCOMPARE(ui.Picture1->size(), QSize(400, 430));
}

void TestView::spaceDragPans_data() {
    QTest::addColumn<int>("steps");  // zoom steps from 1:1
    QTest::newRow("1:1") << 0;
    QTest::newRow("zoomed in") << 3;
    QTest::newRow("zoomed out") << -2;
}

// With Space held on the focused map, a drag with the left button moves the picture with the
// pointer: the bars move by the drag, against it, and no mark is placed. Space let go, a drag
// places a mark again.
void TestView::spaceDragPans() {
    QFETCH(int, steps);
    Fixture f(QSize(3000, 2000));
    Ui::Form1& ui = f.ui();
    QVERIFY(QTest::qWaitForWindowExposed(&f.program.mainWindow()));
    ui.Combo1->setCurrentText(QStringLiteral("Square"));
    for (int i = 0; i < std::abs(steps); ++i) {
        f.wheel(steps > 0 ? 1 : -1, Qt::ControlModifier);
    }
    ui.HScroll1->setValue(std::min(500, ui.HScroll1->maximum() / 2));
    ui.VScroll1->setValue(std::min(400, ui.VScroll1->maximum() / 2));
    const QPoint bars(ui.HScroll1->value(), ui.VScroll1->value());
    platform::PictureBox* box = ui.Picture1;
    box->setFocus();
    QTest::keyPress(box, Qt::Key_Space);
    QCOMPARE(box->cursor().shape(), Qt::OpenHandCursor);
    // The pointer's places on the screen; the box moves under it as it pans.
    const QPoint start = ui.mapArea->mapToGlobal(QPoint(300, 250));
    const QPoint moves[] = {QPoint(-5, 0), QPoint(-20, -9), QPoint(-40, -25)};
    QTest::mousePress(box, Qt::LeftButton, {}, box->mapFromGlobal(start));
    for (const QPoint moved : moves) {
        QMouseEvent move(QEvent::MouseMove, box->mapFromGlobal(start + moved), start + moved,
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(box, &move);
        QCOMPARE(QPoint(ui.HScroll1->value(), ui.VScroll1->value()), bars - moved);
        QCOMPARE(f.boxAt(), -(bars - moved));
    }
    QTest::mouseRelease(box, Qt::LeftButton, {}, box->mapFromGlobal(start + moves[2]));
    QTest::keyRelease(box, Qt::Key_Space);
    QCOMPARE(box->cursor().shape(), Qt::ArrowCursor);
    // No mark was begun: no labels, no column lines.
    QVERIFY(!f.program.placement().markPending());
    QVERIFY(runtimeLabels(*box).isEmpty());
    QCOMPARE(ui.Text3->text(), QString());

    f.drag(box->mapFromGlobal(start), box->mapFromGlobal(start + QPoint(30, 20)));
    QCOMPARE(QPoint(ui.HScroll1->value(), ui.VScroll1->value()), bars - moves[2]);
    QTRY_VERIFY(!f.program.placement().markPending() && ui.Text15->text().endsWith("\r\n"));
    QCOMPARE(runtimeLabels(*box).size(), 2);
}

void TestView::spaceOverTheMapWhateverHasTheKeyboard_data() {
    QTest::addColumn<QString>("focus");    // what has the keyboard
    QTest::addColumn<bool>("overTheMap");  // where the pointer rests meanwhile
    QTest::addColumn<QString>("then");     // after Space is pressed: "drag", "tap" or a key
    QTest::addColumn<bool>("taken");       // Space held for a pan, not typed at once
    QTest::addColumn<bool>("pans");
    QTest::addColumn<QString>("typed");  // what the widget with the keyboard gets
    QTest::newRow("item box, a drag over the map")
        << "Combo7" << true << "drag" << true << true << "";
    QTest::newRow("item box, a tap over the map")
        << "Combo7" << true << "tap" << true << false << " ";
    QTest::newRow("item box, another key before Space is let go")
        << "Combo7" << true << "x" << true << false << " x";
    QTest::newRow("text field, a drag over the map")
        << "Text10" << true << "drag" << true << true << "";
    QTest::newRow("text field, the pointer elsewhere")
        << "Text10" << false << "tap" << false << false << " ";
    QTest::newRow("a text box on the map") << "textBox" << true << "tap" << false << false << " ";
}

// Space held with the pointer over the map pans whichever widget of the window has the
// keyboard, and types no space then; a tap without a drag still types its space into a text
// field, as does Space away from the map, and into a text box on the map itself.
void TestView::spaceOverTheMapWhateverHasTheKeyboard() {
    QFETCH(QString, focus);
    QFETCH(bool, overTheMap);
    QFETCH(QString, then);
    QFETCH(bool, taken);
    QFETCH(bool, pans);
    QFETCH(QString, typed);
    Fixture f(QSize(3000, 2000));
    Ui::Form1& ui = f.ui();
    QVERIFY(QTest::qWaitForWindowActive(&f.program.mainWindow()));
    ui.Combo1->setCurrentText(QStringLiteral("Square"));
    ui.HScroll1->setValue(500);
    ui.VScroll1->setValue(400);
    const QPoint bars(ui.HScroll1->value(), ui.VScroll1->value());
    platform::PictureBox* box = ui.Picture1;

    QWidget* keyboard = nullptr;
    std::function<QString()> text;
    if (focus == QLatin1String("textBox")) {
        platform::PictureItem* item =
            box->document().items().add(platform::PictureItem::Kind::TextBox, "cmdButton5");
        item->setPosition(box->widgetToUnits(box->mapFrom(ui.mapArea, QPoint(200, 200))));
        item->setSize(QSizeF(80, 20));
        item->setVisible(true);
        QTest::mouseClick(box, Qt::LeftButton, {}, box->itemToWidget(*item).center());
        keyboard = box->findChild<QLineEdit*>(QStringLiteral("pictureItemEditor"));
        text = [item] { return item->text(); };
    } else {
        keyboard = ui.centralwidget->findChild<QWidget*>(focus);
        auto* combo = qobject_cast<QComboBox*>(keyboard);
        QLineEdit* line = combo ? combo->lineEdit() : qobject_cast<QLineEdit*>(keyboard);
        QVERIFY(line);
        line->setText(QStringLiteral("hotel"));
        keyboard->setFocus();
        line->end(false);
        text = [line] { return line->text(); };
    }
    QVERIFY(keyboard);
    QTRY_VERIFY(QApplication::focusWidget() == keyboard ||
                keyboard->isAncestorOf(QApplication::focusWidget()));
    QWidget* receiver = QApplication::focusWidget();
    const QString before = text();
    const QPoint start = ui.mapArea->mapToGlobal(QPoint(300, 250));
    QCursor::setPos(overTheMap ? start : ui.Text10->mapToGlobal(ui.Text10->rect().center()));

    QTest::keyPress(receiver, Qt::Key_Space);
    QCOMPARE(box->cursor().shape() == Qt::OpenHandCursor, taken);
    QCOMPARE(text(), taken ? before : before + QLatin1Char(' '));
    if (then == QLatin1String("drag")) {
        QTest::mousePress(box, Qt::LeftButton, {}, box->mapFromGlobal(start));
        const QPoint moved(-30, -20);
        QMouseEvent move(QEvent::MouseMove, box->mapFromGlobal(start + moved), start + moved,
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(box, &move);
        QTest::mouseRelease(box, Qt::LeftButton, {}, box->mapFromGlobal(start + moved));
    } else if (then != QLatin1String("tap")) {
        QTest::keyClick(receiver, then.at(0).toLatin1());
    }
    QTest::keyRelease(receiver, Qt::Key_Space);
    f.program.storeThread().settle();

    QCOMPARE(QPoint(ui.HScroll1->value(), ui.VScroll1->value()) != bars, pans);
    if (pans) {
        QCOMPARE(QPoint(ui.HScroll1->value(), ui.VScroll1->value()), bars + QPoint(30, 20));
        QVERIFY(!f.program.placement().markPending());
        QCOMPARE(ui.Text3->text(), QString());
    }
    QCOMPARE(text(), before + typed);
    QCOMPARE(QApplication::focusWidget(), receiver);
    QVERIFY(box->cursor().shape() != Qt::OpenHandCursor);
}

QTEST_MAIN(TestView)
#include "tst_view.moc"

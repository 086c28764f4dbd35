/*
 * Checks the creation of controls by class name at run time, and the behaviour of a multi-line box
 * and an icon widget. Controls keeps one set of names, filled from the design names and from each
 * successful add, while the container owns the object made. A name is therefore given back either
 * by remove or by the deletion of the container, and the tests follow both paths through contains
 * and count. The box and icon tests do not use Controls: they drive the widgets directly and look
 * at stored text, painted pixels and the effect of simulated mouse events.
 */
#include "platform/Controls.h"
#include "platform/MultiLineBox.h"
#include "platform/PackageIcon.h"
#include "platform/PictureBox.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <memory>

using platform::ControlError;
using platform::Controls;

class TestControls : public QObject {
    Q_OBJECT

  private:
    // Names taken from the start, although no object exists for them here. They count as controls,
    // so a registry built from this list starts at 3 and the expected totals below are 3 plus what
    // was added.
    const QStringList designNames_{"Picture1", "Text9", "Combo7"};

  private Q_SLOTS:
    void addMakesHiddenNamedChild_data() {
        QTest::addColumn<QString>("className");
        QTest::addColumn<bool>("onPicture");
        QTest::addColumn<QString>("type");
        QTest::newRow("label") << "VB.Label" << false << "QLabel";
        QTest::newRow("text box") << "VB.Textbox" << false << "QLineEdit";
        QTest::newRow("shape") << "VB.Shape" << false << "QFrame";
        // On a picture, labels and text boxes are items the picture draws.
        QTest::newRow("label on a picture") << "VB.Label" << true << "platform::PictureItem";
        QTest::newRow("text box on a picture") << "VB.Textbox" << true << "platform::PictureItem";
        QTest::newRow("shape on a picture") << "VB.Shape" << true << "QFrame";
    }
    void addMakesHiddenNamedChild() {
        QFETCH(QString, className);
        QFETCH(bool, onPicture);
        QFETCH(QString, type);
        std::unique_ptr<QWidget> container =
            onPicture ? std::make_unique<platform::PictureBox>() : std::make_unique<QWidget>();
        // Shown before the add, as a child created under a visible parent stays hidden until it is
        // shown itself.
        container->show();
        Controls controls(designNames_);
        QCOMPARE(controls.count(), 3);

        QObject* added = controls.add(className, QStringLiteral("cmdButton3"), container.get());
        QVERIFY(added);
        // Compares the exact class name, since a cast would be too lenient: QLabel derives from
        // QFrame, so a label would pass as a shape.
        QCOMPARE(QString::fromLatin1(added->metaObject()->className()), type);
        QCOMPARE(Controls::nameOf(added), QStringLiteral("cmdButton3"));
        // The two kinds have different owners. A widget is a child of the container, while a
        // picture item belongs to the item collection of the picture's document and has no parent
        // widget to check.
        if (auto* widget = qobject_cast<QWidget*>(added)) {
            QCOMPARE(widget->parentWidget(), container.get());
            QVERIFY(widget->isHidden());
            QVERIFY(!widget->autoFillBackground());
        } else {
            auto* item = qobject_cast<platform::PictureItem*>(added);
            QVERIFY(item);
            QCOMPARE(item->owner(),
                     &qobject_cast<platform::PictureBox*>(container.get())->document().items());
            QVERIFY(!item->isVisible());
            // Of the two classes that become items, the label lets the picture show through and
            // the text box does not.
            QCOMPARE(item->isTransparent(), className == QLatin1String("VB.Label"));
        }
        QCOMPARE(controls.count(), 4);
        QVERIFY(controls.contains(QStringLiteral("cmdButton3")));
        QCOMPARE(Controls::nameOf(
                     controls.add(className, QStringLiteral("cmdButton4"), container.get())),
                 QStringLiteral("cmdButton4"));
        QCOMPARE(controls.count(), 5);
    }

    void shapeIsAnOutlinedBox() {
        QWidget container;
        Controls controls({});
        auto* shape = qobject_cast<QFrame*>(
            controls.add(QStringLiteral("VB.Shape"), QStringLiteral("square"), &container));
        QVERIFY(shape);
        QCOMPARE(shape->frameShape(), QFrame::Box);
        QCOMPARE(shape->lineWidth(), 1);
    }

    void nameInUseIsRefused_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("design control") << "Text9";
        QTest::newRow("design control, other letter case") << "text9";
        QTest::newRow("control added before") << "cmdButton3";
        QTest::newRow("control added before, capitals") << "CMDBUTTON3";
        // Upper case of the name added below with a small u umlaut. Folding only A to Z would miss
        // this clash.
        QTest::newRow("beyond ASCII, other letter case") << QStringLiteral("\u00DCBERSCHRIFT");
    }
    void nameInUseIsRefused() {
        QFETCH(QString, name);
        QWidget container;
        Controls controls(designNames_);
        controls.add(QStringLiteral("VB.Label"), QStringLiteral("cmdButton3"), &container);
        controls.add(QStringLiteral("VB.Label"), QStringLiteral("\u00FCberschrift"), &container);
        // Counted after both labels exist. A refused add must throw before it creates anything,
        // because a widget made with this parent would raise the number.
        const qsizetype children = container.children().size();
        QVERIFY_THROWS_EXCEPTION(ControlError,
                                 controls.add(QStringLiteral("VB.Label"), name, &container));
        QCOMPARE(controls.count(), 5);
        QCOMPARE(container.children().size(), children);  // nothing was made
    }

    void unknownClassIsRefused() {
        QWidget container;
        Controls controls(designNames_);
        QVERIFY_THROWS_EXCEPTION(ControlError,
                                 controls.add(QStringLiteral("VB.CommandButton"),
                                              QStringLiteral("cmdButton3"), &container));
        // Class names are matched with their letter case, unlike control names, so a lower-case
        // vb.label is unknown.
        QVERIFY_THROWS_EXCEPTION(ControlError, controls.add(QStringLiteral("vb.label"),
                                                            QStringLiteral("x"), &container));
        QCOMPARE(controls.count(), 3);
        QVERIFY(container.children().isEmpty());
        QVERIFY(!controls.contains(QStringLiteral("cmdButton3")));
    }

    void removeFreesTheName() {
        QWidget container;
        Controls controls(designNames_);
        // QPointer turns null when its object is destroyed. No event loop runs before the check,
        // so remove has to delete at once and not later.
        QPointer<QObject> label =
            controls.add(QStringLiteral("VB.Label"), QStringLiteral("cmdButton3"), &container);
        controls.remove(label);
        QVERIFY(label.isNull());
        QCOMPARE(controls.count(), 3);
        QVERIFY(!controls.contains(QStringLiteral("cmdButton3")));
        QVERIFY(controls.add(QStringLiteral("VB.Label"), QStringLiteral("cmdButton3"), &container));

        // A widget that was not added stays alive.
        auto* foreign = new QLabel(&container);
        controls.remove(foreign);
        QCOMPARE(foreign->parentWidget(), &container);
        QCOMPARE(controls.count(), 4);
    }

    // A control deleted with its container gives back its name and its place in the count.
    void controlsGoneWithTheirContainer() {
        // Declared first so that it outlives both containers and must notice their deletion by
        // itself.
        Controls controls(designNames_);
        auto container = std::make_unique<QWidget>();
        controls.add(QStringLiteral("VB.Label"), QStringLiteral("cmdButton3"), container.get());
        auto picture = std::make_unique<platform::PictureBox>();
        controls.add(QStringLiteral("VB.Label"), QStringLiteral("cmdButton9"), picture.get());
        picture.reset();
        QVERIFY(!controls.contains(QStringLiteral("cmdButton9")));
        // The new widget is built before the assignment deletes the old one together with its
        // label. The count ends at 4: three design names and the label added to the new container.
        container = std::make_unique<QWidget>();
        QVERIFY(!controls.contains(QStringLiteral("cmdButton3")));
        QVERIFY(controls.add(QStringLiteral("VB.Label"), QStringLiteral("cmdButton3"),
                             container.get()));
        QCOMPARE(controls.count(), 4);
    }

    // --- the list columns

    void multiLineBoxKeepsTextAndShowsLines() {
        platform::MultiLineBox box;
        // Each append writes the text and then CR LF, so the text ends in a line break and lines()
        // reports one more, empty line after it.
        box.appendLine(QStringLiteral("hotel"));
        box.appendLine(QString());
        box.appendLine(QStringLiteral("300m2"));
        QCOMPARE(box.text(), QStringLiteral("hotel\r\n\r\n300m2\r\n"));
        QCOMPARE(box.lines(), (QStringList{"hotel", "", "300m2", ""}));

        box.setText(QStringLiteral("a\r\nb"));
        QCOMPARE(box.text(), QStringLiteral("a\r\nb"));
        QCOMPARE(box.lines(), (QStringList{"a", "b"}));
        // Appending continues the last line if it has no break yet: b and c join to bc, and the
        // break comes after them.
        box.appendLine(QStringLiteral("c"));
        QCOMPARE(box.text(), QStringLiteral("a\r\nbc\r\n"));
        QCOMPARE(box.lines(), (QStringList{"a", "bc", ""}));

        // A CR LF pair split across the old end and the new line breaks the line once; a lone
        // line feed breaks nothing.
        box.setText(QStringLiteral("x\r"));
        box.appendLine(QStringLiteral("\ny\nz"));
        QCOMPARE(box.text(), QStringLiteral("x\r\ny\nz\r\n"));
        QCOMPARE(box.lines(), (QStringList{"x", "y\nz", ""}));
    }

    // Where the box paints text: for each pixel row band of one line, the leftmost and
    // rightmost columns that differ from the background.
    static QPair<int, int> inkColumns(const QImage& image, int top, int bottom) {
        // The top left pixel stands for the background, so nothing may be painted in that corner.
        const QRgb background = image.pixel(0, 0);
        // These start values survive if no pixel differs, so a band without ink returns the image
        // width and -1.
        int left = image.width(), right = -1;
        for (int y = top; y < bottom && y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (image.pixel(x, y) != background) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
            }
        }
        return {left, right};
    }

    void multiLineBoxCentresEachLineAndNeverWraps() {
        platform::MultiLineBox box;
        box.resize(60, 120);
        box.appendLine(QStringLiteral("7"));
        box.appendLine(QStringLiteral("300.370298765"));  // wider than the box
        box.appendLine(QStringLiteral("12"));
        const QImage shown = box.grab().toImage();
        const int line = box.fontMetrics().height();
        const auto [left, right] = inkColumns(shown, 0, line);
        // The box is 60 wide with its centre at 30, so one digit has to stay within columns 21 to
        // 39.
        QVERIFY2(left > 20 && right < 40,
                 qPrintable(QStringLiteral("%1..%2").arg(left).arg(right)));
        // The long value takes one line, cut at both edges; the third value is on line three.
        const auto [wideLeft, wideRight] = inkColumns(shown, line, 2 * line);
        // Columns run from 0 to 59. Ink within three columns of both edges shows that the long
        // value is centred too and loses text on each side.
        QVERIFY(wideLeft <= 2 && wideRight >= 57);
        const auto [thirdLeft, thirdRight] = inkColumns(shown, 2 * line, 3 * line);
        QVERIFY(thirdLeft > 15 && thirdRight < 45);
        // A right column of -1 means no ink. Had the long value wrapped, the 12 would have moved
        // down into this band.
        QCOMPARE(inkColumns(shown, 3 * line, 120).second, -1);  // nothing below
    }

    void multiLineBoxScrollsByLines() {
        platform::MultiLineBox box;
        for (const char* value : {"a", "b", "c"}) {
            box.appendLine(QString::fromLatin1(value));
        }
        box.scrollLines(1);
        QCOMPARE(box.firstVisibleLine(), 1);
        box.scrollLines(10);
        QCOMPARE(box.firstVisibleLine(), 3);  // the empty line after the last CR LF
        box.scrollLines(-10);
        QCOMPARE(box.firstVisibleLine(), 0);
    }

    // --- the database icon

    void packageIconOpensItsTarget() {
        platform::PackageIcon icon;
        icon.resize(97, 97);
        icon.show();
        QVERIFY(QTest::qWaitForWindowExposed(&icon));
        QCOMPARE(icon.caption(), QStringLiteral("Open Database"));
        QStringList opened;
        bool opens = true;
        // Stands in for the desktop: it records the path and returns opens. The capture is by
        // reference, so changing opens later makes the same opener fail.
        icon.setOpener([&](const QString& path) {
            opened << path;
            return opens;
        });
        QSignalSpy notOpened(&icon, &platform::PackageIcon::notOpened);

        QTest::mouseDClick(&icon, Qt::LeftButton);
        // Without a target the opener is not called at all, yet the double click is still reported
        // through notOpened.
        QVERIFY(opened.isEmpty());  // no target yet
        QCOMPARE(notOpened.count(), 1);

        icon.setTarget(QStringLiteral("/data/tessmar/DB1.sqlite"));
        // Only a double click with the left button opens the target. Neither a right double click
        // nor a single left click may reach the opener.
        QTest::mouseDClick(&icon, Qt::RightButton);
        QVERIFY(opened.isEmpty());
        QTest::mouseClick(&icon, Qt::LeftButton);
        QVERIFY(opened.isEmpty());
        // Anywhere on the icon, its picture and caption included.
        QTest::mouseDClick(&icon, Qt::LeftButton, {}, QPoint(48, 20));
        QTest::mouseDClick(&icon, Qt::LeftButton, {}, QPoint(48, 80));
        QCOMPARE(opened, (QStringList{"/data/tessmar/DB1.sqlite", "/data/tessmar/DB1.sqlite"}));
        // Still 1 from the click without a target, so two successful openings emitted nothing.
        QCOMPARE(notOpened.count(), 1);
        // The desktop could not open it: the icon says so, naming the target.
        opens = false;
        QTest::mouseDClick(&icon, Qt::LeftButton);
        QCOMPARE(notOpened.count(), 2);
        QCOMPARE(notOpened.last().value(0).toString(), QStringLiteral("/data/tessmar/DB1.sqlite"));
    }
};

QTEST_MAIN(TestControls)
#include "tst_controls.moc"

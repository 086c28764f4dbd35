/*
 * Compares the Modify Data window with its intended layout and checks its behaviour under the
 * keyboard. A new window is placed, shown and waited for before each test or table row and
 * destroyed afterwards, so typed text or a closed window never carries over. Places, texts and
 * colours are table-driven: controls are looked up by object name, and colours are read from a
 * picture of the whole window. Lists, default button and pointers are checked directly on the
 * controls.
 */
#include "editor/Form5.h"
#include "editor/PointerShapes.h"
#include "shell/PointerShapes.h"
#include "ui_form5.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

QStringList entries(const QComboBox& combo) {
    QStringList list;
    for (int i = 0; i < combo.count(); ++i) {
        list << combo.itemText(i);
    }
    return list;
}

// A combo box has no "text" property, so it is asked directly; labels, buttons and line edits have
// one. A control without the property would read as empty, not as an error.
QString shownText(const QWidget* control) {
    if (auto* combo = qobject_cast<const QComboBox*>(control)) {
        return combo->currentText();
    }
    return control->property("text").toString();
}

}  // namespace

// The Modify Data window as its form lays it out: places and sizes (the twips of the layout
// over 15), texts, colours, pointers, lists, and how the window itself behaves.
class TestForm5 : public QObject {
    Q_OBJECT

    std::unique_ptr<editor::Form5> form_;

  private Q_SLOTS:
    // Qt Test runs this before every test and every table row. Waiting until the window is exposed
    // matters for the tests that send keys or grab its picture.
    void init() {
        form_ = std::make_unique<editor::Form5>();
        form_->placeOnScreen();
        form_->show();
        QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
    }
    // Runs after a failed test too, so a window left open cannot take the focus from the next one.
    void cleanup() { form_.reset(); }

    void window() {
        QCOMPARE(form_->windowTitle(), QStringLiteral("Modify Data"));
        QVERIFY(form_->isWindow());
        QVERIFY(!form_->parentWidget());
        QCOMPARE(form_->geometry(), QRect(267, 359, 515, 249));
        // A fixed border: one size only; the close box, no minimise or maximise button.
        QCOMPARE(form_->minimumSize(), QSize(515, 249));
        QCOMPARE(form_->maximumSize(), QSize(515, 249));
        const Qt::WindowFlags flags = form_->windowFlags();
        // The mask leaves only the window type, so a dialog or tool window would fail here
        // whatever its buttons are.
        QCOMPARE(flags & Qt::WindowType_Mask, Qt::Window);
        QVERIFY(flags & Qt::WindowCloseButtonHint);
        QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
        QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
        QVERIFY(!form_->isModal());
    }

    void controls_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("enabled");
        // Rows are enabled unless they say otherwise; only the four coordinate boxes, Text3 to
        // Text6, are disabled.
        auto row = [](const char* name, QRect geometry, const char* text, bool enabled = true) {
            QTest::newRow(name) << QString::fromLatin1(name) << geometry
                                << QString::fromLatin1(text) << enabled;
        };
        row("Command2", {8, 8, 241, 25}, "<-----  Previous ");
        row("Command1", {264, 8, 241, 25}, "Next ---->");
        row("Label1", {8, 48, 73, 17}, "Item");
        row("Label2", {104, 48, 73, 17}, "Square meters");
        row("Label3", {216, 48, 73, 17}, "x1");
        row("Label4", {288, 48, 73, 17}, "y1");
        row("Label5", {360, 48, 73, 17}, "x2");
        row("Label6", {432, 48, 73, 17}, "y2");
        row("Text1", {8, 64, 73, 25}, "");
        row("Text2", {104, 64, 73, 25}, "");
        row("Text3", {216, 64, 73, 25}, "", false);
        row("Text4", {288, 64, 73, 25}, "", false);
        row("Text5", {360, 64, 73, 25}, "", false);
        row("Text6", {432, 64, 73, 25}, "", false);
        row("Command5", {8, 104, 73, 25}, "Replace with");
        row("Command6", {104, 104, 73, 25}, "Replace with");
        row("Combo1", {8, 128, 81, 21}, "Select item");
        row("Combo2", {104, 128, 73, 21}, "Select m2");
        row("Command3", {8, 168, 497, 25}, "Delete");
        row("Command4", {8, 216, 497, 25}, "Refresh Map");
    }
    void controls() {
        QFETCH(QString, name);
        QFETCH(QRect, geometry);
        QFETCH(QString, text);
        QFETCH(bool, enabled);
        auto* control = form_->findChild<QWidget*>(name);
        QVERIFY(control);
        // Only direct children of the window have geometry in window coordinates, as the table
        // gives it. Inside a frame the same numbers would mean another place.
        QCOMPARE(control->parentWidget(), form_.get());
        QCOMPARE(control->geometry(), geometry);
        QCOMPARE(shownText(control), text);
        QCOMPARE(control->isEnabled(), enabled);
        // A caption fits its box in the window's font.
        if (qobject_cast<QPushButton*>(control) || qobject_cast<QLabel*>(control)) {
            // Leaves at least 4 pixels spare: a caption in a box 73 wide may take up to 69. The
            // width depends on the font actually in use.
            QVERIFY2(control->fontMetrics().horizontalAdvance(text) <= geometry.width() - 4,
                     qPrintable(text));
        }
    }

    void colours_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QPoint>("at");  // in the control, or in the window for the window
        QTest::addColumn<QColor>("colour");
        // Each point must miss the caption and the border, or the test would read their colour
        // instead of the background.
        auto row = [](const char* tag, const char* name, QPoint at, const char* colour) {
            QTest::newRow(tag) << QString::fromLatin1(name) << at << QColor(colour);
        };
        row("window highlight", "Form5", {510, 244}, "#0078D7");
        row("window between the rows", "Form5", {300, 40}, "#0078D7");
        row("Command2 light red", "Command2", {4, 4}, "#FFC0C0");
        row("Command1 light red", "Command1", {236, 20}, "#FFC0C0");
        row("Label1 red", "Label1", {2, 2}, "#FF8080");
        row("Label6 red", "Label6", {70, 14}, "#FF8080");
        row("Command5 light green", "Command5", {3, 3}, "#80FF80");
        row("Command6 light green", "Command6", {70, 21}, "#80FF80");
        row("Command3 red", "Command3", {4, 4}, "#FF0000");
        row("Command4 green", "Command4", {490, 20}, "#00C000");
    }
    void colours() {
        QFETCH(QString, name);
        QFETCH(QPoint, at);
        QFETCH(QColor, colour);
        // findChild searches below the window and never returns the window itself, so its own name
        // needs this branch.
        QWidget* widget =
            name == form_->objectName() ? form_.get() : form_->findChild<QWidget*>(name);
        QVERIFY(widget);
        const QImage shot = form_->grab().toImage();
        // The point is moved from the control to the window, because the picture covers the whole
        // window. Pixels of the picture are taken as window coordinates, which holds at a display
        // scale of 1. Comparing names leaves out alpha and makes a failure readable.
        QCOMPARE(shot.pixelColor(widget->mapTo(form_.get(), at)).name(), colour.name());
    }

    void lists() {
        Ui::Form5& ui = form_->ui();
        QCOMPARE(entries(*ui.Combo1), (QStringList{"Bar", "Hotel", "Cinema", "Theater", "Library",
                                                   "Museum", "Restaurant"}));
        QCOMPARE(entries(*ui.Combo2), (QStringList{"200 m2", "300 m2", "400 m2", "500 m2", "600 m2",
                                                   "700 m2", "800 m2", "900 m2", "1000 m2"}));
        for (QComboBox* combo : {ui.Combo1, ui.Combo2}) {
            QVERIFY(combo->isEditable());
            // Nothing is chosen at first: "Select item" and "Select m2" are only text in the edit
            // field and not entries of the lists.
            QCOMPARE(combo->currentIndex(), -1);
        }
        // Typed text stays as typed: nothing completes it or adds it to the list.
        ui.Combo1->setFocus();
        QTest::keyClicks(ui.Combo1, QStringLiteral("Ho"));
        // The typed letters land behind the initial text, so that text is not selected when the
        // box gets the focus. Completion would have turned "Ho" into "Hotel".
        QCOMPARE(ui.Combo1->currentText(), QStringLiteral("Select itemHo"));
        QTest::keyClick(ui.Combo1, Qt::Key_Return);
        // Return in an editable combo box normally adds the typed text as an entry; the count of 7
        // shows that it does not here.
        QCOMPARE(ui.Combo1->count(), 7);
    }

    // Enter presses Command2 wherever the keyboard is, unless on another button; Escape closes
    // the window as its close box does.
    void defaultButtonAndEscape() {
        Ui::Form5& ui = form_->ui();
        QVERIFY(ui.Command2->isDefault());
        for (QPushButton* other :
             {ui.Command1, ui.Command3, ui.Command4, ui.Command5, ui.Command6}) {
            QVERIFY(!other->isDefault());
        }
        // The spies must exist before the key is sent, as they record only later clicks.
        QSignalSpy previous(ui.Command2, &QPushButton::clicked);
        QSignalSpy next(ui.Command1, &QPushButton::clicked);
        form_->activateWindow();
        ui.Text1->setFocus();
        // The focus is in a text box, so Return has to go to the default button: one click on
        // Command2 and none on Command1.
        QTest::keyClick(ui.Text1, Qt::Key_Return);
        QCOMPARE(previous.count(), 1);
        QCOMPARE(next.count(), 0);
        // Escape only has to hide the window. The object lives on until cleanup, which is why it
        // can still be asked.
        QTest::keyClick(ui.Text1, Qt::Key_Escape);
        QVERIFY(!form_->isVisible());
    }

    void cursors() {
        struct Expected {
            QWidget* widget;
            QPoint hotSpot;
            QColor somewhere;  // a colour the pointer shows
        };
        Ui::Form5& ui = form_->ui();
        const QColor yellow(255, 255, 0);
        // Pointers with an image of their own. Buttons that share one also share the hot spot: (9,
        // 4) for Command1 and Command2, (12, 1) for Command5 and Command6.
        const Expected cases[] = {
            {ui.Command1, {9, 4}, yellow},      {ui.Command2, {9, 4}, yellow},
            {ui.Command5, {12, 1}, Qt::white},  {ui.Command6, {12, 1}, Qt::white},
            {ui.Command4, {11, 15}, Qt::white},
        };
        for (const Expected& expected : cases) {
            const QByteArray name = expected.widget->objectName().toLatin1();
            const QCursor cursor = expected.widget->cursor();
            QVERIFY2(cursor.shape() == Qt::BitmapCursor, name);
            QCOMPARE(cursor.hotSpot(), expected.hotSpot);
            QCOMPARE(cursor.pixmap().size(), QSize(32, 32));
            const QImage image = cursor.pixmap().toImage();
            // The hot spot lies on the drawn pointer, not on a transparent pixel.
            QVERIFY2(image.pixelColor(expected.hotSpot).alpha() > 0, name);
            bool found = false;
            // Looks through the 32 by 32 pixels until the first match. One pixel of the expected
            // colour is enough to tell a drawn pointer from an empty image.
            for (int y = 0; y < 32 && !found; ++y) {
                for (int x = 0; x < 32 && !found; ++x) {
                    found = image.pixelColor(x, y) == expected.somewhere;
                }
            }
            QVERIFY2(found, name);
        }
        // Compared pixel by pixel with the hand pointer of the shell code, so both windows must
        // keep showing the same hand. The two lines below expect standard shapes, which have no
        // image to compare.
        QCOMPARE(ui.Command5->cursor().pixmap().toImage(), shell::handPointer().pixmap().toImage());
        QCOMPARE(ui.Command3->cursor().shape(), Qt::ForbiddenCursor);
        QCOMPARE(ui.Combo1->cursor().shape(), Qt::ArrowCursor);
    }
};

QTEST_MAIN(TestForm5)
#include "tst_form5.moc"

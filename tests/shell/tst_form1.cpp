/*
 * Holds a newly built Form1 to its expected design, from names, classes, parents and pixel
 * geometry to colours, menus, list entries, cursors and timers. Qt Test calls init() before each
 * test function, and again for each data row, so a change made by one test never reaches the next;
 * cleanup() then destroys the form. A slot ending in _data supplies the rows that the slot of the
 * same base name fetches. Widgets are reached by object name through control() or directly through
 * ui(). Tests that depend on visibility, clicks or a screen position show the form first and wait
 * until it is exposed.
 */
#include "platform/MultiLineBox.h"
#include "platform/PackageIcon.h"
#include "platform/PictureBox.h"
#include "shell/Form1.h"
#include "shell/PointerShapes.h"
#include "support/ScriptedDialogs.h"
#include "ui_form1.h"

#include <QAbstractTextDocumentLayout>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSet>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>

#include <memory>

using shell::Form1;

namespace {

// What a control shows: a combo box its shown text, a column its kept text, others "text".
QString shownText(const QObject* control) {
    // A combo box has no "text" property, so without this branch the generic lookup below would
    // give an empty string for it.
    if (auto* combo = qobject_cast<const QComboBox*>(control)) {
        return combo->currentText();
    }
    if (auto* box = qobject_cast<const platform::MultiLineBox*>(control)) {
        return box->text();
    }
    // A class without a "text" property, such as QScrollBar or QFrame, yields an invalid QVariant,
    // which converts to an empty string. That is why such rows expect "".
    return control->property("text").toString();
}

// Reads the list by index, so order and duplicates are kept. Text that stands only in the edit
// field is not included, which lets pickers() compare the list and the shown text separately.
QStringList entries(const QComboBox& combo) {
    QStringList list;
    for (int i = 0; i < combo.count(); ++i) {
        list << combo.itemText(i);
    }
    return list;
}

// Both ends are included: numbers(1, 3) gives "1", "2", "3". If from is greater than to, the list
// is empty.
QStringList numbers(int from, int to) {
    QStringList list;
    for (int i = from; i <= to; ++i) {
        list << QString::number(i);
    }
    return list;
}

// Stops at the first nearly opaque, clearly red pixel. Opaque (255, 0, 0) counts; (255, 128, 0)
// does not, because its green is not below 60, and a faint edge pixel with alpha 200 or less is
// ignored.
bool hasRedPixels(const QPixmap& pixmap) {
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() > 200 && c.red() > 200 && c.green() < 60 && c.blue() < 60) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace

// Qt Test runs the private slots as tests, apart from init, cleanup and the _data slots. A helper
// such as control() therefore has to stay outside the slots section.
class TestForm1 : public QObject {
    Q_OBJECT

  private:
    // Passed to each form that init() builds. It is declared before form_, so at destruction the
    // form goes first.
    ScriptedDialogs dialogs_;
    std::unique_ptr<Form1> form_;

    // Searches the whole object tree below the form, not just direct children. The result is null
    // if no object has both the name and the type T, so callers verify it before use.
    template <typename T = QWidget>
    T* control(const QString& name) {
        return form_->findChild<T*>(name);
    }

  private Q_SLOTS:
    void init() { form_ = std::make_unique<Form1>(dialogs_); }
    void cleanup() { form_.reset(); }

    void controls_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("className");
        QTest::addColumn<QString>("parentName");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<QString>("text");
        // Positions and sizes in pixels: the layout's twips over 15.
        const QString central = QStringLiteral("centralwidget");
        // Geometry is relative to the parent named in the row: Combo2 at x 472 is measured from
        // the left edge of Picture1, not from the window.
        const QString picture = QStringLiteral("Picture1");
        // The control name serves both as the row's tag and as the key for the lookup, so a
        // failure report names the control at fault.
        auto row = [](const char* name, const char* cls, const QString& parent, QRect g,
                      const char* text) {
            QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(cls) << parent
                                << g << QString::fromLatin1(text);
        };
        row("Picture1", "platform::PictureBox", QStringLiteral("mapArea"), {0, 0, 645, 601}, "");
        // Nine pixels starting at -8 cover -8 to 0 in both directions, so only the pixel at (0, 0)
        // lies inside Picture1.
        row("Picture18", "platform::PictureBox", picture, {-8, -8, 9, 9}, "");
        // Combo3 and Combo5 have no row here; hiddenCombos() checks their parent, list and text,
        // but not their geometry.
        row("Combo2", "QComboBox", picture, {472, 40, 26, 21}, "");
        row("Combo4", "QComboBox", picture, {0, 0, 33, 21}, "");
        row("Combo6", "QComboBox", picture, {616, 576, 26, 21}, "");
        // The bars start where the map area ends: window() expects that area to be 816 by 616,
        // which matches x 816 for VScroll1 and y 616 for HScroll1.
        row("HScroll1", "QScrollBar", central, {0, 616, 833, 17}, "");
        row("VScroll1", "QScrollBar", central, {816, 0, 17, 601}, "");
        row("Label2", "QLabel", central, {936, 8, 233, 17},
            "Enter File Name : (Name of Map to be stored)");
        row("Text9", "QLineEdit", central, {904, 24, 289, 25}, "");
        // Leading spaces are part of the text and are compared exactly; trimming them in the form
        // would fail this row.
        row("Label5", "QLabel", central, {960, 64, 161, 17}, "        Select Drawing Shape");
        row("Combo1", "QComboBox", central, {960, 80, 161, 21}, "Select shape");
        row("Label6", "QLabel", central, {888, 128, 121, 17}, "Select Item");
        row("Combo7", "QComboBox", central, {888, 144, 121, 21}, "Select");
        row("Label7", "QLabel", central, {1088, 128, 121, 17}, "Square meters");
        row("Combo8", "QComboBox", central, {1088, 144, 121, 21}, "Select square");
        row("Label3", "QLabel", central, {888, 176, 121, 17}, "Add New Item");
        row("Text10", "QLineEdit", central, {888, 192, 121, 19}, "");
        row("Command7", "QPushButton", central, {888, 208, 121, 17}, "Insert ");
        row("Label8", "QLabel", central, {992, 264, 129, 17}, "   Starting Cordinates");
        row("Label9", "QLabel", central, {1120, 264, 113, 17}, "    Ending Cordinates");
        // Headings share their x and width with the column boxes below, so the two sets must move
        // together. Neighbours overlap by one pixel: 848 + 73 = 921, while Text6 starts at 920.
        row("Text5", "QLineEdit", central, {848, 280, 73, 19}, "Item");
        row("Text6", "QLineEdit", central, {920, 280, 73, 19}, "Square meters");
        row("Text7", "QLineEdit", central, {992, 280, 65, 19}, "       X1");
        row("Text8", "QLineEdit", central, {1056, 280, 65, 19}, "      Y1");
        row("Text12", "QLineEdit", central, {1120, 280, 57, 19}, "     X2");
        row("Text13", "QLineEdit", central, {1176, 280, 57, 19}, "     Y2");
        row("Text1", "platform::MultiLineBox", central, {848, 304, 73, 201}, "");
        row("Text2", "platform::MultiLineBox", central, {920, 304, 73, 201}, "");
        row("Text3", "platform::MultiLineBox", central, {992, 304, 65, 201}, "");
        row("Text4", "platform::MultiLineBox", central, {1056, 304, 65, 201}, "");
        row("Text14", "platform::MultiLineBox", central, {1120, 304, 57, 201}, "");
        row("Text15", "platform::MultiLineBox", central, {1176, 304, 57, 201}, "");
        row("VScroll2", "QScrollBar", central, {1240, 304, 17, 201}, "");
        row("Command3", "QPushButton", central, {848, 544, 385, 25}, "Change Data on Map");
        row("Command12", "QPushButton", central, {936, 616, 105, 33}, "Zoom");
        row("Command2", "QPushButton", central, {936, 648, 105, 33}, "Resize");
        row("Command1", "QPushButton", central, {936, 680, 105, 33}, "UnZoom");
        row("OLE2", "platform::PackageIcon", central, {1136, 616, 97, 97}, "");
        row("Label1", "QLabel", central, {16, 648, 97, 17}, "");
        row("Text11", "QLineEdit", central, {232, 648, 137, 19}, "Map Name That is Loaded");
        row("Label4", "QLabel", central, {784, 688, 49, 17}, "    Time");
        row("StructuredGraphicsControl1", "shell::StructuredGraphicsControl",
            QStringLiteral("mapArea"), {712, 416, 49, 25}, "");
        // Lines: centred on their end points, as wide as their pen.
        row("Line1", "QFrame", central, {0, 608, 1257, 1}, "");
        row("Line2", "QFrame", central, {840, 0, 1, 713}, "");
        // A 3-pixel pen centred on y 256 covers rows 255 to 257, hence y 255 and height 3.
        row("Line3", "QFrame", central, {839, 255, 427, 3}, "");
        row("Line4", "QFrame", central, {863, 119, 370, 2}, "");
        row("Line5", "QFrame", central, {863, 119, 2, 114}, "");
        row("Line6", "QFrame", central, {863, 231, 370, 2}, "");
        row("Line7", "QFrame", central, {1231, 119, 2, 114}, "");
    }
    // Runs without showing the form, so the geometry is what construction alone has set.
    void controls() {
        QFETCH(QString, name);
        QFETCH(QString, className);
        QFETCH(QString, parentName);
        QFETCH(QRect, geometry);
        QFETCH(QString, text);
        QWidget* widget = control(name);
        QVERIFY(widget);
        // The meta-object gives the exact class. A cast would also accept a subclass, and would
        // not tell a plain base widget from the expected custom one in the report.
        QCOMPARE(QString::fromLatin1(widget->metaObject()->className()), className);
        QVERIFY(widget->parentWidget());
        QCOMPARE(widget->parentWidget()->objectName(), parentName);
        QCOMPARE(widget->geometry(), geometry);
        QCOMPARE(shownText(widget), text);
    }

    // Covers properties that the table in controls_data() has no column for.
    void states() {
        Ui::Form1& ui = form_->ui();
        for (QLineEdit* heading : {ui.Text5, ui.Text6, ui.Text7, ui.Text8, ui.Text12, ui.Text13}) {
            QVERIFY2(heading->isReadOnly(), qPrintable(heading->objectName()));
            // A heading too long for its box would show from its start, not its end.
            QCOMPARE(heading->cursorPosition(), 0);
        }
        QVERIFY(!ui.Text9->isReadOnly());
        QVERIFY(!ui.Text10->isReadOnly());
        // alignment() also carries vertical flags, so it is masked to leave only the horizontal
        // part for the comparison.
        QCOMPARE(ui.Text5->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
        QCOMPARE(ui.Label8->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
        QVERIFY(ui.Label8->frameShape() != QFrame::NoFrame);
        QVERIFY(ui.Label9->frameShape() != QFrame::NoFrame);

        // isVisible() would be false for any control here, as the form has not been shown;
        // isHidden() reports the hidden state of the control itself.
        QVERIFY(ui.Text11->isHidden());
        QVERIFY(!ui.Text11->isEnabled());
        QCOMPARE(ui.Text11->toolTip(), QStringLiteral("Current Map name In Database (loaded)"));
        QCOMPARE(ui.Command7->toolTip(), QStringLiteral("Add a new Item in the Combobox"));

        // Qt's own defaults are a maximum of 99 and a page step of 10, so these values hold only
        // if the form sets them.
        for (QScrollBar* bar : {ui.HScroll1, ui.VScroll1, ui.VScroll2}) {
            QCOMPARE(bar->minimum(), 0);
            QCOMPARE(bar->maximum(), 32767);
            QCOMPARE(bar->singleStep(), 1);
            QCOMPARE(bar->pageStep(), 1);
            QCOMPARE(bar->value(), 0);
        }
        QCOMPARE(ui.HScroll1->orientation(), Qt::Horizontal);
        QCOMPARE(ui.VScroll2->orientation(), Qt::Vertical);
        for (QFrame* line : {ui.Line4, ui.Line5, ui.Line6, ui.Line7}) {
            QCOMPARE(line->lineWidth(), 2);
        }
        QCOMPARE(ui.Line3->lineWidth(), 3);
        QCOMPARE(ui.Line1->frameShape(), QFrame::HLine);
        QCOMPARE(ui.Line2->frameShape(), QFrame::VLine);
    }

    // Colours as they are painted: a swapped blue and red byte or a lost stylesheet shows.
    void colours_data() {
        // Each point has to miss the control's text, since a pixel on a glyph would give the text
        // colour instead of the background.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QPoint>("at");  // in the control
        QTest::addColumn<QColor>("colour");
        auto row = [](const char* tag, const char* name, QPoint at, const char* colour) {
            QTest::newRow(tag) << QString::fromLatin1(name) << at << QColor(colour);
        };
        // The client area is 1261 by 724, and no control listed in controls_data() covers this
        // point near its lower right corner, so the bare window colour shows.
        row("window", "centralwidget", {1250, 715}, "#C8C8C8");
        row("Label2 tooltip colour", "Label2", {1, 1}, "#FFFFE1");
        row("Label6 tooltip colour", "Label6", {118, 14}, "#FFFFE1");
        row("Text7 tooltip colour", "Text7", {60, 10}, "#FFFFE1");
        row("Label1 3-D light", "Label1", {90, 8}, "#E3E3E3");
        row("Label4 light grey", "Label4", {46, 2}, "#E0E0E0");
        row("Command3 green", "Command3", {4, 4}, "#00FF00");
        row("Command12 light yellow", "Command12", {4, 4}, "#FFFF80");
        row("Command1 light yellow", "Command1", {100, 28}, "#FFFF80");
        // These frames are two pixels thick. Line4 is sampled in its first pixel row and Line7 in
        // its second pixel column, both of which must carry the pen colour.
        row("Line4 highlight", "Line4", {100, 0}, "#0078D7");
        row("Line7 highlight", "Line7", {1, 50}, "#0078D7");
    }
    void colours() {
        QFETCH(QString, name);
        QFETCH(QPoint, at);
        QFETCH(QColor, colour);
        QWidget* central = form_->centralWidget();
        QWidget* widget = name == central->objectName() ? central : control(name);
        QVERIFY(widget);
        // Grabs the whole client area rather than the single control, so that backgrounds,
        // inherited styles and overlapping widgets count as they do in the window. grab() renders
        // even though the form is not shown.
        const QImage shot = central->grab().toImage();
        const QPoint inCentral = widget->mapTo(central, at);
        // name() gives "#rrggbb" without alpha, so just the three colour channels are compared,
        // and a mismatch prints readable values.
        QCOMPARE(shot.pixelColor(inCentral).name(), colour.name());
    }

    // Compares whole lists, so a changed order, an extra entry or a missing one fails just as a
    // wrong label does.
    void menus() {
        const QList<QAction*> bar = form_->menuBar()->actions();
        QStringList titles;
        for (QAction* menu : bar) {
            titles << menu->menu()->objectName() + QLatin1Char('=') + menu->text();
        }
        QCOMPARE(titles, (QStringList{"File=File", "Edit=Edit", "About=About"}));

        QStringList items;
        for (QAction* menu : bar) {
            for (QAction* item : menu->menu()->actions()) {
                // Each item becomes "name|text|shortcut", with nothing after the last bar if it
                // has no shortcut. A separator would appear as "||", so the expected list also
                // rules separators out. PortableText keeps "Ctrl+O" the same on any platform and
                // in any language.
                items << QStringLiteral("%1|%2|%3")
                             .arg(item->objectName(), item->text(),
                                  item->shortcut().toString(QKeySequence::PortableText));
            }
        }
        QCOMPARE(items,
                 (QStringList{"Open|Open Image|Ctrl+O", "Delet|Clear Form|", "Save|Save|Ctrl+S",
                              "Export|Export...|Ctrl+E", "Print|Print|Ctrl+P",
                              "Loads|Open Tessmar Image....|Ctrl+Shift+O", "Exit|Exit|Ctrl+Q",
                              "Undo|Undo|Ctrl+Z", "FindMarks|Find Marks...|Ctrl+F",
                              "Calendar|Calendar|", "Help|Help|F1"}));
    }

    void pickers_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QStringList>("list");
        QTest::newRow("Combo1") << "Combo1"
                                << "Select shape" << QStringList{"Circle", "Square"};
        QTest::newRow("Combo7") << "Combo7"
                                << "Select"
                                << QStringList{"hotel",  "bar",        "cinema", "theater",
                                               "school", "Restaurant", "Pool",   "Tavern",
                                               "Port",   "Airport"};
        QTest::newRow("Combo8") << "Combo8"
                                << "Select square"
                                << QStringList{"100m2", "150m2", "200m2", "250m2", "300m2",
                                               "350m2", "400m2", "450m2", "500m2", "550m2",
                                               "600m2", "700m2", "800m2", "900m2", "1000m2"};
    }
    // Checks that the prompt is edit text and not a list entry, which is why it can be shown while
    // no index is current.
    void pickers() {
        QFETCH(QString, name);
        QFETCH(QString, shown);
        QFETCH(QStringList, list);
        auto* combo = control<QComboBox>(name);
        QVERIFY(combo);
        QVERIFY(combo->isEditable());
        QCOMPARE(entries(*combo), list);
        QCOMPARE(combo->currentText(), shown);
        QCOMPARE(combo->lineEdit()->text(), shown);
        QCOMPARE(combo->currentIndex(), -1);  // the shown text is none of the entries
        QVERIFY(!list.contains(shown));
        // Showing the form must not replace the prompt with a list entry, so the text is compared
        // once more afterwards.
        form_->show();
        QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
        QCOMPARE(combo->currentText(), shown);
    }

    void floorAreasSkip650() {
        // Steps of 50 from 100 to 600 give 11 entries and steps of 100 from 700 to 1000 give 4,
        // which makes 15.
        const QStringList list = entries(*form_->ui().Combo8);
        QCOMPARE(list.size(), 15);
        QVERIFY(!list.contains(QStringLiteral("650m2")));
    }

    // A typed text is used as typed: not completed from the list, not added to it.
    void typedTextStaysAsTyped() {
        form_->show();
        QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
        QComboBox& combo7 = *form_->ui().Combo7;
        combo7.setFocus();
        // Removes the prompt first; otherwise the typed keys would be added to "Select".
        combo7.lineEdit()->clear();
        // "ho" is the start of the entry "hotel", so inline completion would show up here as a
        // longer text.
        QTest::keyClicks(combo7.lineEdit(), QStringLiteral("ho"));
        QCOMPARE(combo7.currentText(), QStringLiteral("ho"));
        // By default an editable combo box appends unknown text to its list on Return; that would
        // make the count below 11 instead of 10.
        QTest::keyClick(combo7.lineEdit(), Qt::Key_Return);
        QCOMPARE(combo7.currentText(), QStringLiteral("ho"));
        QCOMPARE(combo7.count(), 10);
    }

    void hiddenCombos_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("editable");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QStringList>("list");
        // A combo box that is not editable shows its current entry. As none of 1 to 15 is empty,
        // the expected "" means that nothing is selected.
        QTest::newRow("Combo2") << "Combo2" << false << "" << numbers(1, 15);
        QTest::newRow("Combo3") << "Combo3" << true << ""
                                << QStringList{"Bathroom", "Bed",          "Car",    "Couch",
                                               "Chair",    "Desk",         "Garden", "House",
                                               "Oven",     "Refregirator", "Bench",  "Toilet",
                                               "Mirror"};
        QTest::newRow("Combo4") << "Combo4" << true << "" << numbers(1, 10);
        // With an empty list, the shown text can come only from the edit field.
        QTest::newRow("Combo5") << "Combo5" << true << "Combo5" << QStringList{};
        QTest::newRow("Combo6") << "Combo6" << true << "" << numbers(1, 20);
    }
    void hiddenCombos() {
        QFETCH(QString, name);
        QFETCH(bool, editable);
        QFETCH(QString, shown);
        QFETCH(QStringList, list);
        auto* combo = control<QComboBox>(name);
        QVERIFY(combo);
        QCOMPARE(combo->parentWidget(), form_->ui().Picture1);
        QCOMPARE(combo->isEditable(), editable);
        QCOMPARE(entries(*combo), list);
        QCOMPARE(combo->currentText(), shown);
        form_->show();
        QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
        // This check means something only after the form is exposed, because before that no child
        // is visible anyway.
        QVERIFY(!combo->isVisible());
    }

    void columns() {
        Ui::Form1& ui = form_->ui();
        for (platform::MultiLineBox* box :
             {ui.Text1, ui.Text2, ui.Text3, ui.Text4, ui.Text14, ui.Text15}) {
            const QByteArray name = box->objectName().toLatin1();
            // The box name goes into the failure message, as the loop would otherwise not tell
            // which column failed.
            QVERIFY2(!box->isEnabled(), name);
            QVERIFY2(box->frameShape() == QFrame::NoFrame, name);
            QVERIFY2(box->text().isEmpty(), name);
        }
        // Several lines, one per CR LF.
        ui.Text3->appendLine(QStringLiteral("100"));
        ui.Text3->appendLine(QStringLiteral("160.5"));
        QCOMPARE(ui.Text3->text(), QStringLiteral("100\r\n160.5\r\n"));
        QCOMPARE(ui.Text3->lines(), (QStringList{"100", "160.5", ""}));
    }

    void window() {
        QCOMPARE(form_->windowTitle(), QStringLiteral("Tessmar Map v1.1"));
        form_->show();
        QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
        QCOMPARE(form_->centralWidget()->objectName(), QStringLiteral("centralwidget"));
        QCOMPARE(form_->centralWidget()->size(), QSize(1261, 724));
        // Equal minimum and maximum sizes mean that the user cannot resize the window.
        QCOMPARE(form_->minimumSize(), form_->maximumSize());
        QCOMPARE(form_->size(), form_->minimumSize());
        QVERIFY(form_->statusBar());
        QCOMPARE(form_->statusBar()->objectName(), QStringLiteral("statusBar"));
        // bottom() is y + height - 1, the last row inside the client area, so a status bar
        // directly below it passes.
        QVERIFY(form_->statusBar()->y() >= form_->centralWidget()->geometry().bottom());
        // The map area clips the picture: Picture1 may grow, the area may not.
        QWidget* mapArea = control(QStringLiteral("mapArea"));
        QVERIFY(mapArea);
        QCOMPARE(mapArea->geometry(), QRect(0, 0, 816, 616));
        // Lines lie on the window surface: a grown picture covers Line1 where they cross.
        const QObjectList stack = form_->centralWidget()->children();
        // children() lists sibling widgets in stacking order, lowest first. Line1 at y 608 crosses
        // the map area, which reaches down to y 615, while Picture1 at its design height of 601
        // ends above the line and covers it only after growing.
        QVERIFY(stack.indexOf(form_->ui().Line1) < stack.indexOf(mapArea));
        // The graphics control lies below the picture: nothing covers the map from above, so
        // scrolling it moves what is shown rather than painting it all again.
        const QObjectList inMap = mapArea->children();
        QVERIFY(inMap.indexOf(form_->ui().StructuredGraphicsControl1) <
                inMap.indexOf(form_->ui().Picture1));
    }

    void placeOnScreen() {
        // The position is set before the form is shown. What is compared is the origin of the
        // client area, below title bar and menu bar, not the corner of the window frame.
        form_->placeOnScreen();
        form_->show();
        QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
        QCOMPARE(form_->centralWidget()->mapToGlobal(QPoint(0, 0)), QPoint(10, 36));
    }

    // The list counted by the control collection and the form's controls are the same set.
    void designControlNamesMatchTheForm() {
        const QStringList& names = Form1::designControlNames();
        // A set drops duplicates, so equal sizes prove that each name occurs once.
        QCOMPARE(QSet<QString>(names.begin(), names.end()).size(), names.size());
        // The common dialogs are not Qt objects; every other name is an object of the form.
        QStringList notFound;
        for (const QString& name : names) {
            // Searches for QObject rather than QWidget, because the list also names objects that
            // are not widgets, such as Timer2.
            if (!form_->findChild<QObject*>(name)) {
                notFound << name;
            }
        }
        QCOMPARE(notFound, (QStringList{"CommonDialog1", "CommonDialog2"}));
        // And every named widget laid out in the client area is in the list.
        const QStringList helpers{"centralwidget", "mapArea"};
        for (QWidget* widget : form_->centralWidget()->findChildren<QWidget*>()) {
            const QString name = widget->objectName();
            if (name.isEmpty() || name.startsWith(QLatin1String("qt_")) || helpers.contains(name) ||
                !widget->parentWidget() || widget->parentWidget()->objectName().isEmpty()) {
                continue;  // Qt's own parts of a control (line edits of combo boxes, ...)
            }
            // Named inner widgets of these compound controls belong to the control, not to the
            // design, and are skipped.
            if (qobject_cast<QComboBox*>(widget->parentWidget()) ||
                qobject_cast<platform::PackageIcon*>(widget->parentWidget())) {
                continue;
            }
            QVERIFY2(names.contains(name), qPrintable(name));
        }
        // The collection also counts the two common dialogs, since names.size() includes them
        // although no form object bears their names.
        QCOMPARE(form_->controls().count(), names.size());
        QVERIFY(form_->controls().contains(QStringLiteral("Picture18")));
        QVERIFY(form_->controls().contains(QStringLiteral("Timer2")));
    }

    // Pen settings live in the picture's document, while auto-sizing belongs to the box. Both are
    // checked before a map is loaded, as the last line confirms.
    void pictureDesignState() {
        platform::PictureBox& picture = *form_->ui().Picture1;
        const platform::Pen& pen = picture.document().pen();
        QCOMPARE(pen.mode, platform::DrawMode::Invert);
        QCOMPARE(pen.fillStyle, platform::FillStyle::HorizontalLine);
        QCOMPARE(pen.width, 1);
        QCOMPARE(pen.fillColor, qRgb(0, 0, 0));
        QVERIFY(picture.autoSize());
        QVERIFY(!form_->ui().Picture18->autoSize());
        QVERIFY(!picture.document().hasPicture());
    }

    void timersAndDialogs() {
        QCOMPARE(form_->timer1().interval(), 0);
        // A running Qt timer with interval 0 fires whenever the event loop is idle, so it matters
        // that this one starts out stopped.
        QVERIFY(!form_->timer1().isActive());
        QCOMPARE(form_->timer2().interval(), 1000);
        QCOMPARE(form_->timer1().objectName(), QStringLiteral("Timer1"));

        platform::CommonDialog& dialog = form_->commonDialog1();
        QCOMPARE(dialog.dialogTitle, QStringLiteral("dialog1"));
        // Only the beginning of the current filter is fixed; the complete filter string is printed
        // if the check fails.
        QVERIFY2(dialog.currentFilter().startsWith(QLatin1String("*.bmp,.jpeg,*.jpg,*.gif,*.png")),
                 qPrintable(dialog.filter));
        QVERIFY(QDir(dialog.initialDir).exists());
        QVERIFY(dialog.fileName().isEmpty());
        QVERIFY(dialog.fileTitle().isEmpty());
    }

    void cursors() {
        // One case per widget: the cursor it should carry, the hot spot in pixmap pixels, and
        // whether the image contains strong red.
        struct Expected {
            QWidget* widget;
            QCursor cursor;
            QPoint hotSpot;
            bool red;
        };
        Ui::Form1& ui = form_->ui();
        const Expected cases[] = {
            {ui.Command3, shell::changeDataPointer(), {12, 1}, true},
            {ui.Command12, shell::zoomPointer(), {16, 16}, false},
            {ui.OLE2, shell::handPointer(), {12, 1}, false},
        };
        for (const Expected& expected : cases) {
            const QByteArray name = expected.widget->objectName().toLatin1();
            const QCursor cursor = expected.widget->cursor();
            // BitmapCursor means that the cursor is drawn from a pixmap rather than being a
            // standard shape, which the pixmap checks below rely on.
            QVERIFY2(cursor.shape() == Qt::BitmapCursor, name);
            QCOMPARE(cursor.hotSpot(), expected.hotSpot);
            QCOMPARE(cursor.pixmap().size(), QSize(32, 32));
            // The hot spot is checked on the widget's cursor and on the one from the pointer
            // function, so the two cannot drift apart unnoticed.
            QCOMPARE(expected.cursor.hotSpot(), expected.hotSpot);
            // The hot spot lies on the drawn pointer, not on a transparent pixel.
            const QImage image = cursor.pixmap().toImage();
            QVERIFY2(image.pixelColor(expected.hotSpot).alpha() > 0, name);
            QCOMPARE(hasRedPixels(cursor.pixmap()), expected.red);
        }
        QCOMPARE(ui.Command7->cursor().shape(), Qt::ArrowCursor);
    }

    void mapNameClickSignal() {
        QSignalSpy clicked(form_.get(), &Form1::mapNameClicked);
        form_->show();
        QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
        QTest::mouseClick(form_->ui().Text9, Qt::LeftButton);
        QCOMPARE(clicked.count(), 1);
        // A click in a different text box must leave the count at 1: the signal belongs to Text9.
        QTest::mouseClick(form_->ui().Text10, Qt::LeftButton);
        QCOMPARE(clicked.count(), 1);
    }
};

// Provides main() with the application object that widgets need. The .moc include after it is
// required because a Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestForm1)
#include "tst_form1.moc"

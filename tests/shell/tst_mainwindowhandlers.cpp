#include "platform/PictureBox.h"
#include "shell/Form1.h"
#include "shell/MainWindowHandlers.h"
#include "shell/MarkTextSlots.h"
#include "support/ScriptedDialogs.h"
#include "ui_form1.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <memory>
#include <stdexcept>

using shell::Form1;

class TestMainWindowHandlers : public QObject {
    Q_OBJECT

  private:
    // The form's dialogs draw on this object: mapNameClick() queues an answer here and showOpen()
    // on the form then returns it.
    ScriptedDialogs dialogs_;
    std::unique_ptr<Form1> form_;

  private Q_SLOTS:
    void init() { form_ = std::make_unique<Form1>(dialogs_); }
    void cleanup() { form_.reset(); }

    void getCursor_data() {
        QTest::addColumn<QPoint>("pointer");
        QTest::addColumn<QString>("readout");
        QTest::newRow("middle of the screen") << QPoint(512, 384) << "512 = X  ,  Y = 384";
        QTest::newRow("top-left corner") << QPoint(0, 0) << "0 = X  ,  Y = 0";
        // Screens left of the primary one have negative coordinates, and the sign must appear in
        // the readout.
        QTest::newRow("monitor left of the primary") << QPoint(-5, 20) << "-5 = X  ,  Y = 20";
    }
    void getCursor() {
        QFETCH(QPoint, pointer);
        QFETCH(QString, readout);
        QCOMPARE(shell::getCursor([pointer] { return pointer; }), readout);
    }

    void startUpSetsTheTooltip() {
        QVERIFY(form_->ui().Picture1->toolTip().isEmpty());
        shell::startUp(*form_);
        QCOMPARE(form_->ui().Picture1->toolTip(),
                 QStringLiteral("Open a Map to work with (Use File- Open)"));
    }

    void insertItem_data() {
        QTest::addColumn<QString>("typed");
        QTest::newRow("empty text adds an empty entry") << "";
        QTest::newRow("a kind already listed is added again") << "hotel";
        QTest::newRow("a new kind") << "Museum";
    }
    void insertItem() {
        QFETCH(QString, typed);
        Ui::Form1& ui = form_->ui();
        ui.Text10->setText(typed);
        // Snapshot of the entries, to prove that the insertion leaves the old ones in place and in
        // order.
        QStringList before;
        for (int i = 0; i < ui.Combo7->count(); ++i) {
            before << ui.Combo7->itemText(i);
        }

        shell::insertItem(*ui.Text10, *ui.Combo7);

        // count() is an int while the list size is a qsizetype, and QCOMPARE needs both sides to
        // have the same type.
        QCOMPARE(qsizetype(ui.Combo7->count()), before.size() + 1);
        for (int i = 0; i < int(before.size()); ++i) {
            QCOMPARE(ui.Combo7->itemText(i), before[i]);
        }
        // The new entry goes to the end, even if it is empty or a duplicate, and neither the shown
        // prompt nor the typed text changes.
        QCOMPARE(ui.Combo7->itemText(ui.Combo7->count() - 1), typed);
        QCOMPARE(ui.Combo7->currentText(), QStringLiteral("Select"));
        QCOMPARE(ui.Text10->text(), typed);
    }

    // Into an empty list the first entry would be selected and shown; the shown text stays.
    void insertItemIntoEmptyList() {
        QComboBox combo;
        combo.setEditable(true);
        combo.setEditText(QStringLiteral("Select"));
        QLineEdit text10(QStringLiteral("hotel"));
        shell::insertItem(text10, combo);
        QCOMPARE(combo.count(), 1);
        QCOMPARE(combo.currentText(), QStringLiteral("Select"));
        // The second call covers a list that is no longer empty, with a text it already holds.
        shell::insertItem(text10, combo);
        QCOMPARE(combo.count(), 2);
        QCOMPARE(combo.currentText(), QStringLiteral("Select"));
    }

    // A click in the map-name box takes the title of the dialog's last choice.
    void mapNameClick() {
        // The test object outlives the form, so this connection ends when cleanup() destroys the
        // sender.
        connect(form_.get(), &Form1::mapNameClicked, this,
                [this] { shell::takeFileTitle(*form_->ui().Text9, form_->commonDialog1()); });
        QLineEdit& text9 = *form_->ui().Text9;
        form_->show();
        QVERIFY(QTest::qWaitForWindowExposed(form_.get()));

        text9.setText(QStringLiteral("typed map"));
        QTest::mouseClick(&text9, Qt::LeftButton);
        QCOMPARE(text9.text(), QString());  // the dialog was never used

        // The title is the last part of the path, so "/some/folder/town.jpg" gives "town.jpg".
        dialogs_.openAnswers.push_back(QStringLiteral("/some/folder/town.jpg"));
        QVERIFY(form_->commonDialog1().showOpen());
        text9.setText(QStringLiteral("typed map"));
        QTest::mouseClick(&text9, Qt::LeftButton);
        QCOMPARE(text9.text(), QStringLiteral("town.jpg"));

        // A cancelled dialog keeps the last choice.
        QVERIFY(!form_->commonDialog1().showOpen());
        // Emptying the box first shows that the click writes the title again, rather than the old
        // text having stayed.
        text9.clear();
        QTest::mouseClick(&text9, Qt::LeftButton);
        QCOMPARE(text9.text(), QStringLiteral("town.jpg"));
    }

    void clockText_data() {
        QTest::addColumn<QTime>("time");
        QTest::addColumn<QString>("text");
        // Each part is padded to two digits, so 9:05:03 becomes "09:05:03".
        QTest::newRow("morning") << QTime(9, 5, 3) << "09:05:03";
        QTest::newRow("afternoon, 24-hour") << QTime(14, 15, 0) << "14:15:00";
        QTest::newRow("midnight") << QTime(0, 0, 0) << "00:00:00";
        QTest::newRow("last second of the day") << QTime(23, 59, 59) << "23:59:59";
    }
    void clockText() {
        QFETCH(QTime, time);
        QFETCH(QString, text);
        QCOMPARE(shell::clockText(time), text);
    }

    // The clock starts its timer and writes the time at each tick, not before.
    void clockTicks() {
        QLabel& label4 = *form_->ui().Label4;
        QTimer& timer2 = form_->timer2();
        QCOMPARE(label4.text(), QStringLiteral("    Time"));
        QVERIFY(!timer2.isActive());

        QTime now(9, 5, 3);
        // The lambda captures now by reference, so the later assignment changes what the clock
        // reads. now is declared first and therefore outlives the clock.
        shell::Clock clock(label4, timer2, [&now] { return now; });
        QVERIFY(timer2.isActive());
        QCOMPARE(timer2.interval(), 1000);
        QCOMPARE(label4.text(), QStringLiteral("    Time"));

        // Waits for a real timer tick, due after 1000 ms, with 3000 ms as the limit. The second
        // time is checked through tick() to avoid another wait.
        QTRY_COMPARE_WITH_TIMEOUT(label4.text(), QStringLiteral("09:05:03"), 3000);
        now = QTime(14, 15, 0);
        clock.tick();
        QCOMPARE(label4.text(), QStringLiteral("14:15:00"));
    }

    void markLabelSlots() {
        shell::MarkTextSlots labels;
        QCOMPARE(labels.size(), shell::MarkTextSlots::kMinSlots);
        // The labels are children of this widget, which deletes those that remain when the test
        // ends.
        QWidget picture;
        auto* first = new QLabel(&picture);
        auto* second = new QLabel(&picture);
        auto* area = new QLabel(&picture);
        labels.store(0, first, area);
        labels.store(0, second, area);  // the slot is a handle: the first label stays
        QCOMPARE(labels.item(0), second);
        QCOMPARE(labels.area(0), area);
        // All three labels still exist: overwriting a slot does not delete the label it held.
        QCOMPARE(picture.findChildren<QLabel*>().size(), 3);

        labels.store(25, first, area);  // beyond the first 21 slots: they grow
        // Index 25 needs 26 slots. The skipped slot 24 reads as null, and so does index 26 past
        // the end, whereas storing at a negative index throws.
        QCOMPARE(labels.size(), 26);
        QCOMPARE(labels.item(25), first);
        QCOMPARE(labels.item(24), nullptr);
        QCOMPARE(labels.item(26), nullptr);

        delete first;  // a label that went with its window leaves an empty slot
        QCOMPARE(labels.item(25), nullptr);
        QVERIFY_THROWS_EXCEPTION(std::out_of_range, labels.store(-1, second, area));
    }
};

// Supplies main() with an application object; the .moc include must follow the Q_OBJECT class
// defined above.
QTEST_MAIN(TestMainWindowHandlers)
#include "tst_mainwindowhandlers.moc"

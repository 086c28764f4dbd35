/*
 * Runs CommonDialog against ScriptedDialogs, which returns prepared answers and logs each request
 * in asked. A test queues answers first, then shows a dialog and checks both the file name kept
 * and the request made. That kept name links the calls: it starts empty, is replaced by an
 * accepted file or by choose, survives a cancel, and is where the next file dialog starts.
 */
#include "platform/CommonDialog.h"
#include "support/ScriptedDialogs.h"

#include <QDir>
#include <QPrinter>
#include <QTest>

using platform::CommonDialog;

class TestCommonDialog : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    // Qt Test finds this by its _data suffix and runs the test once per row, so open and save pass
    // the same checks.
    void choiceSetsNameAndTitle_data() {
        QTest::addColumn<bool>("save");
        QTest::newRow("open") << false;
        QTest::newRow("save") << true;
    }
    void choiceSetsNameAndTitle() {
        QFETCH(bool, save);
        // Answers must be queued before the dialog is shown, because an empty script means cancel.
        // The path has a space and two dots, which the title must keep.
        ScriptedDialogs dialogs;
        (save ? dialogs.saveAnswers : dialogs.openAnswers)
            .push_back(QStringLiteral("/maps/old town/town.map.jpg"));
        CommonDialog dialog(dialogs, nullptr);
        dialog.dialogTitle = QStringLiteral("Select a file to open");
        dialog.filter = QStringLiteral("Pictures (*.jpg *.png)");
        dialog.initialDir = QStringLiteral("/maps");

        QVERIFY(save ? dialog.showSave(QString()) : dialog.showOpen());
        QCOMPARE(dialog.fileName(), QStringLiteral("/maps/old town/town.map.jpg"));
        QCOMPARE(dialog.fileTitle(), QStringLiteral("town.map.jpg"));

        QCOMPARE(dialogs.asked.size(), size_t(1));
        QCOMPARE(dialogs.asked[0].kind, save ? QStringLiteral("save") : QStringLiteral("open"));
        QCOMPARE(dialogs.asked[0].title, QStringLiteral("Select a file to open"));
        QCOMPARE(dialogs.asked[0].filter, QStringLiteral("Pictures (*.jpg *.png)"));
        QCOMPARE(dialogs.asked[0].start, QStringLiteral("/maps"));  // nothing chosen yet
    }

    // Cancel keeps the last choice, and every later use starts from it.
    void cancelKeepsLastChoice() {
        ScriptedDialogs dialogs;
        // An empty optional is a cancel. Open and save draw on separate queues, each in its own
        // order.
        dialogs.openAnswers = {QStringLiteral("/maps/town.jpg"), std::nullopt};
        dialogs.saveAnswers = {std::nullopt, QStringLiteral("/out/marked.png")};
        CommonDialog dialog(dialogs, nullptr);
        dialog.initialDir = QStringLiteral("/maps");

        QVERIFY(dialog.showOpen());
        QVERIFY(!dialog.showOpen());
        QCOMPARE(dialog.fileName(), QStringLiteral("/maps/town.jpg"));
        QCOMPARE(dialog.fileTitle(), QStringLiteral("town.jpg"));
        QVERIFY(!dialog.showSave(QString()));
        QCOMPARE(dialog.fileName(), QStringLiteral("/maps/town.jpg"));
        QVERIFY(dialog.showSave(QString()));
        QCOMPARE(dialog.fileName(), QStringLiteral("/out/marked.png"));
        QCOMPARE(dialog.fileTitle(), QStringLiteral("marked.png"));

        // Each start is the name held just before that request: /maps while nothing is chosen,
        // then /maps/town.jpg three times, since neither cancel changed it.
        QCOMPARE(dialogs.asked.size(), size_t(4));
        QCOMPARE(dialogs.asked[0].start, QStringLiteral("/maps"));
        QCOMPARE(dialogs.asked[1].start, QStringLiteral("/maps/town.jpg"));
        QCOMPARE(dialogs.asked[2].start, QStringLiteral("/maps/town.jpg"));
        QCOMPARE(dialogs.asked[3].start, QStringLiteral("/maps/town.jpg"));
    }

    void cancelBeforeAnyChoiceLeavesNothing() {
        ScriptedDialogs dialogs;  // every answer: cancel
        CommonDialog dialog(dialogs, nullptr);
        QVERIFY(!dialog.showOpen());
        QVERIFY(dialog.fileName().isEmpty());
        QVERIFY(dialog.fileTitle().isEmpty());
    }

    // A file named without the dialog (on the command line) becomes its choice, by its full
    // path, as if picked there; the next use starts from it, or from a name proposed instead.
    void chooseTakesAFileAsIfPicked() {
        ScriptedDialogs dialogs;
        CommonDialog dialog(dialogs, nullptr);
        // The relative name below must resolve against the current directory, so a result under
        // /start would be wrong.
        dialog.initialDir = QStringLiteral("/start");
        dialog.choose(QStringLiteral("maps/town.gif"));
        QCOMPARE(dialog.fileName(),
                 QDir::current().absoluteFilePath(QStringLiteral("maps/town.gif")));
        QCOMPARE(dialog.fileTitle(), QStringLiteral("town.gif"));
        QVERIFY(dialogs.asked.empty());

        QVERIFY(!dialog.showSave(QStringLiteral("/maps/town.png")));
        QCOMPARE(dialogs.asked.back().start, QStringLiteral("/maps/town.png"));
        // With no proposal the start falls back to the kept choice, which the cancelled proposal
        // above must not have replaced.
        QVERIFY(!dialog.showSave(QString()));
        QCOMPARE(dialogs.asked.back().start, dialog.fileName());
        QCOMPARE(dialog.fileTitle(), QStringLiteral("town.gif"));  // cancelled: kept
    }

    void printerAnswerIsPassedOn() {
        ScriptedDialogs dialogs;
        QPrinter* seen = nullptr;
        // Keeps the address of the printer received, to prove that the caller's own object is
        // passed through.
        dialogs.printAnswers.push_back([&seen](QPrinter& p) {
            seen = &p;
            return true;
        });
        CommonDialog dialog(dialogs, nullptr);
        QPrinter printer;
        QVERIFY(dialog.showPrinter(printer));
        QCOMPARE(seen, &printer);
        QVERIFY(!dialog.showPrinter(printer));  // the script is used up: cancel
        QVERIFY(dialog.fileName().isEmpty());
    }
};

// Supplies main. The .moc include must follow because the Q_OBJECT class is defined in a .cpp and
// not in a header.
QTEST_MAIN(TestCommonDialog)
#include "tst_commondialog.moc"

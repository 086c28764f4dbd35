// Reopening and Refresh Map draw the marks as the store's thread reads them, in slices, with the
// window's event loop running in between: the end result is the display's own walk's, a command
// given meanwhile stops the stream, and a reopen behind a locked write leaves the window going.

#include "support/DbRows.h"
#include "support/MarkWalks.h"
#include "support/Pictures.h"
#include "support/ScriptedDialogs.h"
#include "support/TempDataFolder.h"

#include "app/Program.h"
#include "display/StoredMapDisplay.h"
#include "mapdb/SqliteMarkStore.h"
#include "platform/MultiLineBox.h"
#include "platform/PictureBox.h"
#include "platform/PictureItem.h"
#include "shell/Form1.h"
#include "shell/ListColumns.h"
#include "shell/MarkTextSlots.h"
#include "ui_form1.h"

#include <QAction>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

namespace {

const QString kTown = QStringLiteral("town.png");
const QString kHarbour = QStringLiteral("harbour.png");

// Enough marks for several of the worker's slices and several turns of the window's loop:
// squares and circles all over the picture, with texts of their own.
constexpr int kManyMarks = 5000;

struct Fixture {
    ScriptedDialogs dialogs;
    TempDataFolder data;
    // The program without live updates: the marks a test stores through the program's own
    // connection would otherwise come back from the change log as another program's, held while a
    // stream runs and drawn when it stops, or not, as the worker's first look at the log happens to
    // fall before or after them.
    app::Program program{dialogs, data.folder(), {.live = false}};
    QImage map = testMap(600, 400);

    Fixture() {
        program.start(QString());
        map.save(path(kTown));
        map.save(path(kHarbour));
    }
    QString path(const QString& name) const { return data.filePath(name); }
    Ui::Form1& ui() { return program.mainWindow().ui(); }

    void store(int count, const QString& mapName, const QString& item) {
        int k = 0;
        program.store().appendMarks(
            [&](mapdb::NewMark& mark) {
                if (k == count) {
                    return false;
                }
                const float x = float(10 + (k * 37) % 520);
                const float y = float(10 + (k * 53) % 330);
                mark = {QStringLiteral("%1 %2").arg(item).arg(k % 7),
                        QStringLiteral("%1m2").arg(k % 5 * 100),
                        k % 2 ? QStringLiteral("Circle") : QStringLiteral("Square"),
                        mapName,
                        mapName,
                        {x, y},
                        {x + 30, y + 20}};
                ++k;
                return true;
            },
            [](qint64) {});
    }
    void reopen(const QString& mapName) {
        dialogs.openAnswers.push_back(path(mapName));
        ui().Loads->trigger();
    }
    QStringList labels() {
        QStringList texts;
        for (const platform::PictureItem* label : runtimeLabels(*ui().Picture1)) {
            texts << label->text();
        }
        return texts;
    }
    QStringList columns() { return columnsOf(ui()); }
    static QStringList columnsOf(Ui::Form1& ui) {
        QStringList texts;
        const shell::ListColumns columns(ui);
        for (const platform::MultiLineBox* box : columns.boxes()) {
            texts << box->text();
        }
        return texts;
    }
};

// What the display's own walk draws for a map in one go, on a window of its own.
struct WalkedInOneGo {
    QImage picture;
    QStringList labels;
    QStringList columns;
};
WalkedInOneGo walkedInOneGo(Fixture& f, const QString& mapName) {
    ScriptedDialogs dialogs;
    shell::Form1 form(dialogs);
    shell::MarkTextSlots slots;
    mapdb::SqliteMarkStore store(mapdb::databasePath(f.data.folder()));
    display::StoredMapDisplay display(dialogs, store, slots);
    display.attach(form);
    dialogs.openAnswers.push_back(f.path(mapName));
    if (!openStoredMap(display, store, dialogs)) {
        return {};
    }
    WalkedInOneGo walked{form.ui().Picture1->document().image(), {}, {}};
    for (const platform::PictureItem* label : runtimeLabels(*form.ui().Picture1)) {
        walked.labels << label->text();
    }
    walked.columns = Fixture::columnsOf(form.ui());
    return walked;
}

}  // namespace

class TestMarkStream : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    // The reopen returns before its marks are drawn; the window's loop runs between slices,
    // the status bar says how far the drawing is, and the end is what one walk draws.
    void aReopenDrawsInSlicesWhatOneWalkDraws() {
        Fixture f;
        f.store(kManyMarks, kTown, QStringLiteral("hotel"));
        QStringList said;
        connect(f.program.mainWindow().statusBar(), &QStatusBar::messageChanged, this,
                [&](const QString& text) { said << text; });
        int ticks = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, this, [&] { ++ticks; });
        ticker.start(0);

        f.reopen(kTown);
        QVERIFY(f.program.drawingMarks());
        QVERIFY(f.labels().size() < 2 * kManyMarks);
        QTRY_VERIFY_WITH_TIMEOUT(!f.program.drawingMarks(), 60000);
        QVERIFY2(ticks > 2, qPrintable(QString::number(ticks)));

        const QStringList progress = said.filter(QStringLiteral("Drawing marks: "));
        QVERIFY2(!progress.isEmpty(), qPrintable(said.join(QLatin1Char('|'))));
        QVERIFY2(progress.last().endsWith(QLatin1String(" of 5,000")), qPrintable(progress.last()));
        QVERIFY(f.program.mainWindow().statusBar()->currentMessage().isEmpty());

        const WalkedInOneGo walked = walkedInOneGo(f, kTown);
        QCOMPARE(f.ui().Picture1->document().image(), walked.picture);
        QCOMPARE(f.labels(), walked.labels);
        QCOMPARE(f.columns(), walked.columns);
        QCOMPARE(f.labels().size(), 2 * kManyMarks);
        QVERIFY(f.dialogs.messages.isEmpty());
    }

    // Clear Form or another reopen while the marks come: nothing more of the first stream is
    // drawn, neither the slices read already nor those still to be read.
    void aCommandMeanwhileStopsTheStream_data() {
        QTest::addColumn<QString>("command");
        QTest::newRow("Clear Form") << QStringLiteral("clear");
        QTest::newRow("another reopen") << QStringLiteral("reopen");
    }
    void aCommandMeanwhileStopsTheStream() {
        QFETCH(QString, command);
        Fixture f;
        f.store(kManyMarks, kTown, QStringLiteral("hotel"));
        f.store(3, kHarbour, QStringLiteral("quay"));
        bool given = false;
        // The command comes once the first slice has arrived, before it is drawn: the rest of
        // the first stream's slices are on their way or in the queue by then.
        connect(&f.program.storeThread(), &mapdb::StoreThread::marksRead, this, [&] {
            if (given) {
                return;
            }
            given = true;
            if (command == QLatin1String("clear")) {
                f.ui().Delet->trigger();
            } else {
                f.reopen(kHarbour);
            }
        });
        f.reopen(kTown);
        QTRY_VERIFY(given);
        QTRY_VERIFY(!f.program.drawingMarks());
        f.program.storeThread().settle();  // whatever the worker still had to say is said
        QTest::qWait(100);

        if (command == QLatin1String("clear")) {
            QVERIFY(f.labels().isEmpty());
            QCOMPARE(f.columns(), QStringList(6, QString()));
            QVERIFY(f.ui().Text9->text().isEmpty());
        } else {
            const WalkedInOneGo walked = walkedInOneGo(f, kHarbour);
            QCOMPARE(f.ui().Text9->text(), kHarbour);
            QCOMPARE(f.labels(), walked.labels);
            QCOMPARE(f.columns(), walked.columns);
            QCOMPARE(f.ui().Picture1->document().image(), walked.picture);
        }
        QVERIFY(f.program.mainWindow().statusBar()->currentMessage().isEmpty());
        QVERIFY(f.dialogs.messages.isEmpty());
    }

    // Another program holds the file's write lock while a mark placed waits to be stored: a
    // reopen returns at once, the window goes on with its events and says what it waits for;
    // once the lock goes, the read comes after the write and so finds the mark.
    void aReopenBehindALockedWriteLeavesTheWindowGoing() {
        Fixture f;
        f.store(2, kTown, QStringLiteral("hotel"));
        f.dialogs.openAnswers.push_back(f.path(kTown));
        f.ui().Open->trigger();
        auto other = openSqliteFile(mapdb::databasePath(f.data.folder()));
        rowsOf(*other, QStringLiteral("BEGIN IMMEDIATE"));
        f.ui().Combo1->setCurrentText(QStringLiteral("Square"));
        f.ui().Combo7->setCurrentText(QStringLiteral("kiosk"));
        QTest::mousePress(f.ui().Picture1, Qt::LeftButton, {}, QPoint(200, 150));
        QTest::mouseMove(f.ui().Picture1, QPoint(260, 190));
        QTest::mouseRelease(f.ui().Picture1, Qt::LeftButton, {}, QPoint(260, 190));
        QCOMPARE(f.program.storeThread().pending(), 1);

        QElapsedTimer clock;
        clock.start();
        f.reopen(kTown);
        QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(f.program.drawingMarks());
        int ticks = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, this, [&] { ++ticks; });
        ticker.start(10);
        QTest::qWait(600);
        QVERIFY2(ticks > 20, qPrintable(QString::number(ticks)));
        QVERIFY(f.program.drawingMarks());
        const QString waiting = f.program.mainWindow().statusBar()->currentMessage();
        QVERIFY2(waiting.startsWith(QLatin1String("Storing the mark")), qPrintable(waiting));

        rowsOf(*other, QStringLiteral("COMMIT"));
        QTRY_VERIFY_WITH_TIMEOUT(!f.program.drawingMarks(), 15000);
        // The mark placed, then the three stored ones reopened, the placed one last.
        QCOMPARE(f.ui().Text1->text(), QStringLiteral("kiosk\r\nhotel 0\r\nhotel 1\r\nkiosk\r\n"));
        QVERIFY(f.dialogs.messages.isEmpty());
    }
};

QTEST_MAIN(TestMarkStream)
#include "tst_markstream.moc"

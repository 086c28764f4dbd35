// Two copies of the program on one database: what one stores, changes or deletes shows in the
// other as it happens, on SQLite and on PostgreSQL.

#include "support/Pictures.h"
#include "support/PostgresServer.h"
#include "support/ScriptedDialogs.h"
#include "support/TempDataFolder.h"

#include "app/Program.h"
#include "editor/Form5.h"
#include "editor/MarksModel.h"
#include "editor/MarksWindow.h"
#include "editor/ModifyData.h"
#include "mapdb/MarkStore.h"
#include "mapdb/PostgresMarkStore.h"
#include "mapdb/SqliteMarkStore.h"
#include "platform/MultiLineBox.h"
#include "platform/PictureBox.h"
#include "platform/PictureItem.h"
#include "shell/Form1.h"
#include "ui_form1.h"
#include "ui_form5.h"
#include "ui_markswindow.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include <functional>
#include <memory>

namespace {

PostgresServer* postgres = nullptr;

// How long a test waits for another copy's change to show. It must come at all: a copy that
// misses an announcement still finds the change at its check every five seconds, and a loaded
// machine may be slow besides. How soon it comes is the live updates' benchmark's to measure.
constexpr int kComes = 20000;

// One copy of the program with the map town.png open.
struct Copy {
    ScriptedDialogs dialogs;
    app::Program program;
    Copy(const TempDataFolder& data, std::unique_ptr<mapdb::MarkStore> store, bool live)
        : program(dialogs, data.folder(), std::move(store), sources(live)) {
        program.start(data.filePath(QStringLiteral("town.png")));
        ui().Combo1->setCurrentText(QStringLiteral("Square"));
    }
    static app::Program::Sources sources(bool live) {
        app::Program::Sources s;
        s.live = live;
        return s;
    }
    Ui::Form1& ui() { return program.mainWindow().ui(); }
    QString items() { return ui().Text1->text(); }
    QImage picture() { return ui().Picture1->document().image(); }
    QStringList labels() {
        QStringList texts;
        for (const platform::PictureItem* label : runtimeLabels(*ui().Picture1)) {
            if (label->isVisible()) {
                texts << label->text();
            }
        }
        return texts;
    }
    // The Modify Data window: shown by Change Data on Map, a button clicked, each waiting for
    // the store's answer.
    Ui::Form5& ui5() { return program.modifyDataWindow()->ui(); }
    void click(QPushButton* button) {
        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(program.modifyData().waiting() == 0, 10000);
    }
    void changeDataOnMap() { click(ui().Command3); }
    QString shownItem() { return ui5().Text1->text(); }
    QString status() { return ui5().statusLine->text(); }
    void drag(QPoint from, QPoint to, const QString& item) {
        ui().Combo7->setCurrentText(item);
        QTest::mousePress(ui().Picture1, Qt::LeftButton, {}, from);
        QTest::mouseMove(ui().Picture1, to);
        QTest::mouseRelease(ui().Picture1, Qt::LeftButton, {}, to);
    }
};

// Makes a store of the engine's each time it is called, one for each copy of the program: of
// the data folder's file, or of one new database on the tests' server (which must be running).
std::function<std::unique_ptr<mapdb::MarkStore>()> storesOf(const QString& engine,
                                                            const TempDataFolder& data) {
    if (engine == QLatin1String("sqlite")) {
        const QString path = mapdb::databasePath(data.folder());
        return [path] { return std::make_unique<mapdb::SqliteMarkStore>(path); };
    }
    const QString address = postgres->address(postgres->createDatabase());
    return [address] {
        return std::make_unique<mapdb::PostgresMarkStore>(mapdb::PostgresAddress::parse(address));
    };
}

}  // namespace

class TestLiveUpdates : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void initTestCase() { postgres = new PostgresServer(); }
    void cleanupTestCase() { delete postgres; }
    void anotherCopysChangesShowAsTheyHappen_data();
    void anotherCopysChangesShowAsTheyHappen();
    void withoutLiveUpdatesNothingShows();
    void theMarksWindowFollowsAnotherCopy();
    void modifyDataChangesShowInBothCopies_data();
    void modifyDataChangesShowInBothCopies();
};

void TestLiveUpdates::anotherCopysChangesShowAsTheyHappen_data() {
    QTest::addColumn<QString>("engine");
    QTest::newRow("sqlite") << QStringLiteral("sqlite");
    QTest::newRow("postgresql") << QStringLiteral("postgresql");
}

// A mark placed in one copy appears in the other within a second, as a reopen draws it, and
// only once in each; a new item given elsewhere relabels it; a delete elsewhere takes it off,
// every pixel back; a mark of another map changes nothing.
void TestLiveUpdates::anotherCopysChangesShowAsTheyHappen() {
    QFETCH(QString, engine);
    TempDataFolder data;
    testMap(300, 200).save(data.filePath(QStringLiteral("town.png")), "PNG");
    QVERIFY2(engine == QLatin1String("sqlite") || postgres->running(),
             qPrintable(postgres->problem()));
    const auto store = storesOf(engine, data);
    Copy a(data, store(), true);
    Copy b(data, store(), true);
    const QImage before = b.picture();

    a.drag(QPoint(40, 50), QPoint(80, 90), QStringLiteral("hotel"));
    QTRY_COMPARE_WITH_TIMEOUT(b.items(), QStringLiteral("hotel\r\n"), kComes);
    QCOMPARE(b.labels(), (QStringList{"hotel", "Select square"}));
    QCOMPARE(b.picture(), a.picture());
    QCOMPARE(b.program.mainWindow().shownMarks().marks().size(), std::size_t(1));
    // A's own mark is not drawn twice when its change comes back.
    QTest::qWait(600);
    QCOMPARE(a.items(), QStringLiteral("hotel\r\n"));
    QCOMPARE(a.labels(), (QStringList{"hotel", "Select square"}));

    // B's mark shows in A, after A's.
    b.drag(QPoint(120, 50), QPoint(160, 90), QStringLiteral("bar"));
    QTRY_COMPARE_WITH_TIMEOUT(a.items(), QStringLiteral("hotel\r\nbar\r\n"), kComes);
    QCOMPARE(a.picture(), b.picture());

    // Another program changes the first mark's item, then deletes the second; and stores a
    // mark of another map.
    std::unique_ptr<mapdb::MarkStore> other = store();
    {
        auto cursor = other->openCursor();
        QVERIFY(cursor->replaceItem(QStringLiteral("Museum")));
        cursor->moveNext();
        QVERIFY(cursor->removeCurrent());
    }
    other->append({QStringLiteral("kiosk"),
                   QStringLiteral("5m2"),
                   QStringLiteral("Square"),
                   QStringLiteral("other.png"),
                   QStringLiteral("other.png"),
                   {10, 10},
                   {20, 20}});
    for (Copy* copy : {&a, &b}) {
        QTRY_COMPARE_WITH_TIMEOUT(copy->items(), QStringLiteral("Museum\r\n"), kComes);
        QCOMPARE(copy->labels(), (QStringList{"Museum", "Select square"}));
    }
    QTest::qWait(600);
    QCOMPARE(a.items(), QStringLiteral("Museum\r\n"));
    // Only the first figure is left: drawn once more, the second put back every pixel.
    QCOMPARE(a.picture(), b.picture());
    QVERIFY(a.picture() != before);
    {
        auto cursor = other->openCursor();
        QVERIFY(cursor->removeCurrent());
    }
    QTRY_COMPARE_WITH_TIMEOUT(a.picture(), before, kComes);
    QCOMPARE(a.items(), QString());
    QTRY_COMPARE_WITH_TIMEOUT(b.picture(), before, kComes);
}

// With live updates off, the other copy's mark shows only when the map is read again.
void TestLiveUpdates::withoutLiveUpdatesNothingShows() {
    TempDataFolder data;
    testMap(300, 200).save(data.filePath(QStringLiteral("town.png")), "PNG");
    const QString path = mapdb::databasePath(data.folder());
    Copy a(data, std::make_unique<mapdb::SqliteMarkStore>(path), true);
    Copy b(data, std::make_unique<mapdb::SqliteMarkStore>(path), false);
    a.drag(QPoint(40, 50), QPoint(80, 90), QStringLiteral("hotel"));
    a.program.storeThread().settle();
    QTest::qWait(1000);
    QCOMPARE(b.items(), QString());
}

// The Marks window of one copy shows the marks another copy stores, changes and deletes, and
// keeps the mark selected where it was; an edit in hand is not thrown away by them.
void TestLiveUpdates::theMarksWindowFollowsAnotherCopy() {
    TempDataFolder data;
    testMap(300, 200).save(data.filePath(QStringLiteral("town.png")), "PNG");
    const QString path = mapdb::databasePath(data.folder());
    Copy a(data, std::make_unique<mapdb::SqliteMarkStore>(path), true);
    Copy b(data, std::make_unique<mapdb::SqliteMarkStore>(path), true);
    a.drag(QPoint(40, 50), QPoint(80, 90), QStringLiteral("hotel"));
    QTRY_COMPARE_WITH_TIMEOUT(b.items(), QStringLiteral("hotel\r\n"), kComes);

    b.ui().FindMarks->trigger();
    editor::MarksWindow& window = b.program.marksWindow();
    editor::MarksModel& model = window.model();
    QTableView& table = *window.ui().table;
    // The rows come from the store's worker, the count from the window's counting thread:
    // either may come first.
    QTRY_COMPARE(model.rowCount(), 1);
    QTRY_VERIFY(model.markAt(0));
    table.selectRow(0);
    QCOMPARE(window.selectedKeys().size(), std::size_t(1));
    const qint64 hotel = window.selectedKeys().front();

    const auto column = [&](int row, mapdb::MarkColumn c) {
        return model.data(model.index(row, int(c))).toString();
    };
    // Sorted by item going down, the bar A stores comes before the hotel: the hotel stays
    // selected on its new row.
    table.sortByColumn(int(mapdb::MarkColumn::Item), Qt::DescendingOrder);
    table.selectRow(0);
    a.drag(QPoint(120, 50), QPoint(160, 90), QStringLiteral("bar"));
    QTRY_COMPARE_WITH_TIMEOUT(model.rowCount(), 2, kComes);
    table.sortByColumn(int(mapdb::MarkColumn::Item), Qt::AscendingOrder);
    QTRY_COMPARE(column(0, mapdb::MarkColumn::Item), QStringLiteral("bar"));
    table.selectRow(1);
    QTRY_COMPARE(window.selectedKeys(), std::vector<qint64>{hotel});
    a.drag(QPoint(200, 50), QPoint(240, 90), QStringLiteral("aa"));
    QTRY_COMPARE_WITH_TIMEOUT(model.rowCount(), 3, kComes);
    QTRY_COMPARE(column(0, mapdb::MarkColumn::Item), QStringLiteral("aa"));
    QTRY_COMPARE(window.selectedKeys(), std::vector<qint64>{hotel});
    QTRY_COMPARE(table.selectionModel()->selectedRows().value(0).row(), 2);

    // An item changed and a mark deleted by another program show too.
    std::unique_ptr<mapdb::MarkStore> other = std::make_unique<mapdb::SqliteMarkStore>(path);
    {
        auto cursor = other->openCursor();
        QVERIFY(cursor->replaceItem(QStringLiteral("zoo")));  // the hotel, stored first
    }
    QTRY_COMPARE_WITH_TIMEOUT(column(2, mapdb::MarkColumn::Item), QStringLiteral("zoo"), kComes);
    QTRY_COMPARE(window.selectedKeys(), std::vector<qint64>{hotel});

    {
        auto cursor = other->openCursor();
        cursor->moveNext();
        QVERIFY(cursor->removeCurrent());  // the bar
    }
    QTRY_COMPARE_WITH_TIMEOUT(model.rowCount(), 2, kComes);
    QTRY_COMPARE(column(1, mapdb::MarkColumn::Item), QStringLiteral("zoo"));
    QTRY_COMPARE(window.selectedKeys(), std::vector<qint64>{hotel});

    // While a cell is edited, a change elsewhere waits for the edit to end.
    table.setCurrentIndex(model.index(0, int(mapdb::MarkColumn::Area)));
    table.edit(table.currentIndex());
    QWidget* editor = QApplication::focusWidget();
    QVERIFY(editor && table.viewport()->isAncestorOf(editor));
    {
        auto cursor = other->openCursor();
        QVERIFY(cursor->replaceItem(QStringLiteral("zoo2")));
    }
    QTest::qWait(3 * editor::MarksWindow::kFollowAfterMs + 2 * mapdb::StoreThread::kWatchEveryMs);
    QCOMPARE(column(1, mapdb::MarkColumn::Item), QStringLiteral("zoo"));
    QVERIFY(QApplication::focusWidget() == editor);
    QTest::keyClicks(editor, QStringLiteral("9m2"));
    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(column(1, mapdb::MarkColumn::Item), QStringLiteral("zoo2"), kComes);
    QTRY_COMPARE(column(0, mapdb::MarkColumn::Area), QStringLiteral("9m2"));
}

void TestLiveUpdates::modifyDataChangesShowInBothCopies_data() {
    anotherCopysChangesShowAsTheyHappen_data();
}

// What the Modify Data window of one copy replaces or deletes shows at once on that copy's
// main window, once, and within a second on the other copy's main window and in its own
// Modify Data window: the mark it shows gets the new item, and once deleted is no longer shown
// or stepped onto. The deleted mark's rows are gone from the store.
void TestLiveUpdates::modifyDataChangesShowInBothCopies() {
    QFETCH(QString, engine);
    TempDataFolder data;
    testMap(300, 200).save(data.filePath(QStringLiteral("town.png")), "PNG");
    QVERIFY2(engine == QLatin1String("sqlite") || postgres->running(),
             qPrintable(postgres->problem()));
    const auto store = storesOf(engine, data);
    Copy a(data, store(), true);
    Copy b(data, store(), true);
    a.drag(QPoint(40, 50), QPoint(80, 90), QStringLiteral("hotel"));
    a.drag(QPoint(120, 50), QPoint(160, 90), QStringLiteral("bar"));
    QTRY_COMPARE_WITH_TIMEOUT(b.items(), QStringLiteral("hotel\r\nbar\r\n"), kComes);
    const QImage both = b.picture();

    b.changeDataOnMap();
    b.click(b.ui5().Command1);  // Next: B shows the second mark
    QCOMPARE(b.shownItem(), QStringLiteral("bar"));
    QCOMPARE(b.status(), QStringLiteral("Mark 2 of 2, map town.png"));

    // A's Marks window is open beside: it follows A's own changes too.
    a.ui().FindMarks->trigger();
    editor::MarksModel& marks = a.program.marksWindow().model();
    QTRY_COMPARE(marks.rowCount(), 2);
    const auto marksItems = [&] {
        QStringList items;
        for (int row = 0; row < marks.rowCount(); ++row) {
            items << marks.data(marks.index(row, int(mapdb::MarkColumn::Item))).toString();
        }
        return items;
    };

    a.changeDataOnMap();
    a.click(a.ui5().Command1);
    a.ui5().Combo1->setEditText(QStringLiteral("Museum"));
    a.click(a.ui5().Command5);  // Replace with
    QCOMPARE(a.items(), QStringLiteral("hotel\r\nMuseum\r\n"));
    QTRY_COMPARE_WITH_TIMEOUT(marksItems(), (QStringList{"hotel", "Museum"}), kComes);
    QCOMPARE(a.labels(), (QStringList{"hotel", "Select square", "Museum", "Select square"}));
    QTRY_COMPARE_WITH_TIMEOUT(b.shownItem(), QStringLiteral("Museum"), kComes);
    QTRY_COMPARE_WITH_TIMEOUT(b.items(), QStringLiteral("hotel\r\nMuseum\r\n"), kComes);

    a.click(a.ui5().Command3);           // Delete
    QCOMPARE(a.shownItem(), QString());  // it was the last mark
    QCOMPARE(a.items(), QStringLiteral("hotel\r\n"));
    QCOMPARE(a.labels(), (QStringList{"hotel", "Select square"}));
    QVERIFY(a.picture() != both);
    QTRY_COMPARE_WITH_TIMEOUT(marksItems(), QStringList{"hotel"}, kComes);
    QTRY_COMPARE_WITH_TIMEOUT(b.items(), QStringLiteral("hotel\r\n"), kComes);
    QCOMPARE(b.picture(), a.picture());
    QCOMPARE(b.labels(), a.labels());
    QTRY_COMPARE_WITH_TIMEOUT(b.status(),
                              QString::fromLatin1(editor::ModifyData::kShownMarkDeleted), kComes);
    QCOMPARE(b.shownItem(), QString());
    const std::vector<mapdb::StoredMark> stored = store()->marksOfMap(QStringLiteral("town.png"));
    QCOMPARE(stored.size(), std::size_t(1));
    QCOMPARE(stored.front().item.toString(), QStringLiteral("hotel"));

    // A mark B places after the delete reaches A after the delete's own change came back to
    // A: the delete was not applied twice (drawn once more, the figure would be back), and
    // A's Modify Data window, past the last mark since the delete, stays past the last one,
    // which is now the new one.
    b.drag(QPoint(200, 50), QPoint(240, 90), QStringLiteral("cinema"));
    QTRY_COMPARE_WITH_TIMEOUT(a.items(), QStringLiteral("hotel\r\ncinema\r\n"), kComes);
    QCOMPARE(a.picture(), b.picture());
    QCOMPARE(a.labels(), b.labels());
    QCOMPARE(a.shownItem(), QString());
    a.click(a.ui5().Command2);
    QCOMPARE(a.shownItem(), QStringLiteral("cinema"));
    QCOMPARE(a.status(), QStringLiteral("Mark 2 of 2, map town.png"));
    // B, whose mark went, steps on past it, and back to the mark before it.
    b.click(b.ui5().Command2);
    QCOMPARE(b.shownItem(), QStringLiteral("hotel"));
    b.click(b.ui5().Command1);
    QCOMPARE(b.shownItem(), QStringLiteral("cinema"));
    QVERIFY(a.dialogs.messages.isEmpty() && b.dialogs.messages.isEmpty());
}

QTEST_MAIN(TestLiveUpdates)
#include "tst_liveupdates.moc"

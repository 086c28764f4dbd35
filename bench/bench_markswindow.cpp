// The Marks window on large databases, timed as the user waits: a command given to the window
// shown, until its table is painted again with the rows it asked for.
//
// 1. Opening the window on 1,000,000 marks may cost at most 1.5 times what it costs on 1,000,
//    and under 300 ms, until the first rows are painted.
// 2. A filter typed over 1,000,000 marks: under 300 ms until the rows found are painted.
// 3. Sorting 1,000,000 marks by item: under 1 s.
// 4. Scrolling to the end of 1,000,000 marks, and page by page there: under 100 ms a page.
// 5. Deleting 1,000 selected marks, and undoing that: each under 500 ms.
//
// Each on a SQLite file and on a PostgreSQL server of the benchmark's own, with the real window
// on xcb under a private X server. A command is done when the table has painted with every row
// in its view read: the rows come from the store's worker after the command, so a paint of
// rows still empty does not count.

#include "BenchNetwork.h"
#include "BenchSupport.h"
#include "BenchWindow.h"
#include "app/Program.h"
#include "editor/MarksWindow.h"
#include "mapdb/PostgresAddress.h"
#include "mapdb/PostgresMarkStore.h"
#include "mapdb/SqliteMarkStore.h"
#include "shell/Form1.h"
#include "support/PostgresServer.h"
#include "ui_form1.h"
#include "ui_markswindow.h"

#include <QApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTableView>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace {

using bench::Clock;

constexpr const char* kMap = "town.jpg";

// A data folder whose database holds `count` marks of town.jpg, in one statement per table:
// mark i has one of eight item kinds, an area of 100m2 to 1000m2 and a place of its own.
void fill(const platform::DataFolder& folder, qint64 count) {
    mapdb::SqliteMarkStore store(mapdb::databasePath(folder));
    auto c = store.openForWriting();
    platform::Transaction transaction(*c, QStringLiteral("BEGIN IMMEDIATE"),
                                      QStringLiteral("cannot be written"));
    const QString keys = QStringLiteral(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) ");
    c->exec(keys + QStringLiteral(
                       "INSERT INTO tbl_master (id, \"Item\", \"Quantity\", \"Map Name\", "
                       "\"shape\") SELECT i, CASE i % 8 WHEN 0 THEN 'hotel' WHEN 1 THEN 'bar' "
                       "WHEN 2 THEN 'cinema' WHEN 3 THEN 'theater' WHEN 4 THEN 'library' "
                       "WHEN 5 THEN 'museum' WHEN 6 THEN 'restaurant' ELSE 'kiosk' END, "
                       "printf('%dm2', (i % 10 + 1) * 100), ?, 'Square' FROM n"),
            {count, QLatin1String(kMap)});
    c->exec(keys + QStringLiteral("INSERT INTO Cord (id, \"X Coordinates\", \"Y Coordinates\", "
                                  "\"Map Name\") SELECT i, i % 640 + 0.25, i % 600 + 0.5, ? "
                                  "FROM n"),
            {count, QLatin1String(kMap)});
    c->exec(keys + QStringLiteral("INSERT INTO third (id, \"x2\", \"y2\", \"Map Name\") SELECT "
                                  "i, i % 640 + 30.75, i % 600 + 20.5, ? FROM n"),
            {count, QLatin1String(kMap)});
    transaction.commit();
    c->exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
}

// The same marks in a database of the server that has the program's tables.
void fill(PostgresServer& server, const QString& database, qint64 count) {
    auto c = server.connect(database);
    const QString keys = QStringLiteral(" FROM generate_series(1, ?) AS i");
    c->begin(QStringLiteral("BEGIN"), QStringLiteral("cannot be filled"));
    c->exec(QStringLiteral("INSERT INTO \"tbl_master\" (\"id\", \"Item\", \"Quantity\", "
                           "\"Map Name\", \"shape\") SELECT i, (ARRAY['hotel', 'bar', 'cinema', "
                           "'theater', 'library', 'museum', 'restaurant', 'kiosk'])[i % 8 + 1], "
                           "((i % 10 + 1) * 100)::text || 'm2', ?, 'Square'") +
                keys,
            {QLatin1String(kMap), count});
    c->exec(QStringLiteral("INSERT INTO \"Cord\" (\"id\", \"X Coordinates\", \"Y Coordinates\", "
                           "\"Map Name\") SELECT i, i % 640 + 0.25, i % 600 + 0.5, ?") +
                keys,
            {QLatin1String(kMap), count});
    c->exec(QStringLiteral("INSERT INTO \"third\" (\"id\", \"x2\", \"y2\", \"Map Name\") SELECT i, "
                           "i % 640 + 30.75, i % 600 + 20.5, ?") +
                keys,
            {QLatin1String(kMap), count});
    c->exec(QStringLiteral("SELECT setval(pg_get_serial_sequence('\"tbl_master\"', 'id'), ?)"),
            {count});
    c->commit(QStringLiteral("cannot be filled"));
    // As a database in use is: its statistics and visibility known.
    c->exec(QStringLiteral("VACUUM ANALYZE"));
    c->exec(QStringLiteral("CHECKPOINT"));
}

using StoreMaker = std::function<std::unique_ptr<mapdb::MarkStore>()>;

// Whether the table shows rows, every one in its view read, and nothing asked of the store's
// worker is still on its way: a paint then shows the rows a command asked for.
bool rowsRead(editor::MarksWindow& window) {
    const editor::MarksModel& model = window.model();
    const QTableView& table = *window.ui().table;
    if (model.rowCount() == 0 || model.waiting() > 0) {
        return false;
    }
    const int top = table.rowAt(0);
    int bottom = table.rowAt(table.viewport()->height() - 1);
    if (bottom < 0) {
        bottom = model.rowCount() - 1;  // the last rows leave room under them
    }
    if (top < 0) {
        return false;
    }
    for (int row = top; row <= bottom; ++row) {
        if (!model.markAt(row)) {
            return false;
        }
    }
    return true;
}

// The program on a data folder and a store, with the map's name in the map-name box, as after
// opening it.
struct Session {
    bench::ProgramWindow shown;
    app::Program& program;
    editor::MarksWindow* window = nullptr;
    // The table's paints that show the rows it asked for.
    std::optional<bench::PaintCounter> counter;

    Session(const platform::DataFolder& folder, const StoreMaker& store)
        : shown(folder, store()), program(shown.program()) {
        program.mainWindow().ui().Text9->setText(QLatin1String(kMap));
        bench::waitUntilAnswering();
    }
    QTableView& table() { return *window->ui().table; }
    // Opens the window with Edit > Find Marks...; the seconds until its rows are painted.
    double open() {
        const auto start = Clock::now();
        program.mainWindow().ui().FindMarks->trigger();
        window = program.marksWindowIfMade();
        counter.emplace(*window->ui().table->viewport(), [this] { return rowsRead(*window); });
        bench::waitUntilPaintedAndAnswering(*counter, 0, "opening the window");
        return bench::secondsSince(start);
    }
    // Runs a command and the event loop until the table is painted again: its seconds.
    double timed(const std::function<void()>& command, const char* what, bool settled = true) {
        if (settled) {
            settle();
        }
        return bench::timedUntilPainted(*counter, command, what) / 1e3;
    }
    // The mark at a row, its page read first when it is not held (the rows come from the
    // store's worker).
    mapdb::MarkRow rowAt(int row) {
        if (!window->model().markAt(row)) {
            window->sumNow();
        }
        return window->model().markAt(row).value();
    }
    qint64 keyAt(int row) { return rowAt(row).key; }
    // Lets the window finish what follows a command (the count of the rows and the status
    // line's sums, made on a thread of their own), as a user who reads the result before the
    // next command would.
    void settle() {
        window->sumNow();
        const auto until = Clock::now() + std::chrono::milliseconds(100);
        bench::runEventsUntil([&] { return Clock::now() > until; });
    }
};

}  // namespace

// The five figures on one engine: the folders hold the working copies, the stores the marks.
bool checks(const platform::DataFolder& small, const StoreMaker& smallStore,
            const platform::DataFolder& large, const StoreMaker& largeStore) {
    constexpr qint64 kSmall = 1000;
    constexpr qint64 kLarge = 1000000;
    bool pass = true;
    {
        // Once before the runs timed: what a first open of the window makes (the indexes of
        // its filter) is made.
        Session warm(large, largeStore);
        warm.open();
        warm.settle();
    }
    // 1. Opening, on a fresh program each time (the file's pages cached by the system).
    std::vector<double> smallOpens;
    std::vector<double> largeOpens;
    bool rowsRight = true;
    for (int run = 0; run < 3; ++run) {
        Session s(small, smallStore);
        smallOpens.push_back(s.open());
        s.settle();
        rowsRight = rowsRight && s.window->model().rowCount() == kSmall;
    }
    for (int run = 0; run < 3; ++run) {
        Session s(large, largeStore);
        largeOpens.push_back(s.open());
        s.settle();
        rowsRight = rowsRight && s.window->model().rowCount() == kLarge && s.keyAt(0) == 1;
    }
    const double smallOpen = bench::median(smallOpens);
    const double largeOpen = bench::median(largeOpens);
    std::printf("1. Find Marks... until the first rows are painted (median of 3)\n");
    std::printf("   1,000 marks: %.1f ms; 1,000,000 marks: %.1f ms; ratio %.2f\n", smallOpen * 1e3,
                largeOpen * 1e3, largeOpen / smallOpen);
    pass = bench::check(rowsRight, "every mark counted, the first shown first") && pass;
    pass = bench::check(largeOpen <= 1.5 * smallOpen || largeOpen - smallOpen < 0.005,
                        "1,000,000 at most 1.5 times 1,000 (or within 5 ms)") &&
           pass;
    pass = bench::check(largeOpen < 0.3, "under 300 ms") && pass;

    Session s(large, largeStore);
    s.open();

    // 2. A filter typed: the whole word at once, and then key by key.
    const double filtered =
        s.timed([&] { s.window->ui().filterBox->setText(QStringLiteral("cinema")); }, "the filter");
    s.settle();
    const bool found =
        s.window->model().rowCount() == kLarge / 8 && s.rowAt(0).values[2].toString() == "cinema";
    s.timed([&] { s.window->ui().filterBox->clear(); }, "clearing the filter");
    double slowestKey = 0;
    QString typed;
    for (const QChar c : QStringLiteral("useum")) {
        typed += c;
        slowestKey = std::max(slowestKey, s.timed([&] { s.window->ui().filterBox->setText(typed); },
                                                  "a key of the filter"));
    }
    s.settle();
    const bool foundTyped = s.window->model().rowCount() == kLarge / 8;
    std::printf("2. A filter over 1,000,000 marks until the rows found are painted\n");
    std::printf("   \"cinema\" at once: %.1f ms; \"useum\" key by key: slowest key %.1f ms\n",
                filtered * 1e3, slowestKey * 1e3);
    pass = bench::check(found && foundTyped, "the marks found are the right ones") && pass;
    pass = bench::check(filtered < 0.3 && slowestKey < 0.3, "under 300 ms") && pass;
    s.timed([&] { s.window->ui().filterBox->clear(); }, "clearing the filter");

    // 3. Sorting by item, by a click on its heading.
    const double sorted = s.timed(
        [&] { s.table().horizontalHeader()->setSortIndicator(2, Qt::AscendingOrder); }, "sorting");
    s.settle();
    const bool sortedRight =
        s.rowAt(0).values[2].toString() == "bar" && s.rowAt(kLarge - 1).values[2] == "theater";
    std::printf("3. Sorting 1,000,000 marks by item until painted: %.1f ms\n", sorted * 1e3);
    pass = bench::check(sortedRight, "the first and last rows in order") && pass;
    pass = bench::check(sorted < 1.0, "under 1 s") && pass;
    s.timed([&] { s.table().horizontalHeader()->setSortIndicator(0, Qt::AscendingOrder); },
            "sorting by key");

    // 4. To the end, then page by page back from it and forward in the middle.
    const double toEnd = s.timed([&] { s.table().scrollToBottom(); }, "scrolling to the end");
    const bool atEnd = s.table().rowAt(s.table().viewport()->height() - 2) >= kLarge - 2;
    double slowestPage = 0;
    QScrollBar& bar = *s.table().verticalScrollBar();
    for (int page = 0; page < 20; ++page) {
        slowestPage = std::max(
            slowestPage,
            s.timed([&] { bar.triggerAction(QAbstractSlider::SliderPageStepSub); }, "a page up"));
    }
    s.timed([&] { bar.setValue(bar.maximum() / 2); }, "the middle");
    for (int page = 0; page < 20; ++page) {
        slowestPage = std::max(
            slowestPage,
            s.timed([&] { bar.triggerAction(QAbstractSlider::SliderPageStepAdd); }, "a page down"));
    }
    std::printf(
        "4. Scrolling 1,000,000 marks: to the end %.1f ms; slowest of 40 pages "
        "%.1f ms\n",
        toEnd * 1e3, slowestPage * 1e3);
    pass = bench::check(atEnd, "the last rows shown at the end") && pass;
    pass = bench::check(toEnd < 0.1 && slowestPage < 0.1, "under 100 ms a page") && pass;

    // 5. Deleting 1,000 selected marks, and Ctrl+Z.
    s.timed([&] { s.table().scrollToTop(); }, "scrolling to the top");
    QItemSelectionModel& selection = *s.table().selectionModel();
    const int from = 5000;
    // The rows are read first, as a selection dragged over them would.
    for (int row = from; row < from + 1000; ++row) {
        s.window->model().markAt(row);
    }
    s.settle();
    selection.select(
        QItemSelection(s.window->model().index(from, 0), s.window->model().index(from + 999, 8)),
        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    const qint64 firstKey = s.keyAt(from);
    const double deleted = s.timed([&] { s.window->deleteSelected(); }, "the deletion");
    // Shown at once from the count before it, and counted again meanwhile.
    const bool deletedShown = s.window->model().rowCount() == kLarge - 1000;
    s.settle();
    const bool deletedRight = deletedShown && s.window->model().rowCount() == kLarge - 1000 &&
                              s.keyAt(from) == firstKey + 1000;
    const double undone = s.timed([&] { s.window->undoStack().undo(); }, "the undo");
    s.settle();
    const bool undoneRight = s.window->model().rowCount() == kLarge && s.keyAt(from) == firstKey;
    std::printf("5. 1,000 selected marks of 1,000,000: Delete %.1f ms, Ctrl+Z %.1f ms\n",
                deleted * 1e3, undone * 1e3);
    pass = bench::check(deletedRight && undoneRight && s.shown.messages().isEmpty(),
                        "the marks gone, and back under their keys") &&
           pass;
    pass = bench::check(deleted < 0.5 && undone < 0.5, "each under 500 ms") && pass;
    return pass;
}

int main(int argc, char** argv) {
    bench::PrivateX x;
    QApplication app(argc, argv);
    bench::TempFolder temp;
    constexpr qint64 kSmall = 1000;
    constexpr qint64 kLarge = 1000000;
    bool pass = true;
    try {
        std::printf("On SQLite\n");
        const platform::DataFolder small(temp.filePath(QStringLiteral("small")));
        const platform::DataFolder large(temp.filePath(QStringLiteral("large")));
        fill(small, kSmall);
        auto built = Clock::now();
        fill(large, kLarge);
        std::printf("built %lld marks in %.1f s\n", static_cast<long long>(kLarge),
                    bench::secondsSince(built));
        const auto sqlite = [](const platform::DataFolder& folder) -> StoreMaker {
            const QString path = mapdb::databasePath(folder);
            return [path] { return std::make_unique<mapdb::SqliteMarkStore>(path); };
        };
        pass = checks(small, sqlite(small), large, sqlite(large)) && pass;

        std::printf("On PostgreSQL\n");
        PostgresServer server(true);
        if (!bench::running(server)) {
            return 1;
        }
        const auto postgres = [&](qint64 count) -> StoreMaker {
            const QString address = server.address(server.createDatabase());
            mapdb::PostgresMarkStore(mapdb::PostgresAddress::parse(address)).openForWriting();
            const auto filling = Clock::now();
            fill(server, mapdb::PostgresAddress::parse(address).database, count);
            std::printf("built %lld marks in %.1f s\n", static_cast<long long>(count),
                        bench::secondsSince(filling));
            return [address] {
                return std::make_unique<mapdb::PostgresMarkStore>(
                    mapdb::PostgresAddress::parse(address));
            };
        };
        const platform::DataFolder smallTeam(temp.filePath(QStringLiteral("small-team")));
        const platform::DataFolder largeTeam(temp.filePath(QStringLiteral("large-team")));
        pass = checks(smallTeam, postgres(kSmall), largeTeam, postgres(kLarge)) && pass;
    } catch (const platform::DbError& error) {
        std::printf("FAIL: %s\n", error.what());
        return 1;
    }
    std::printf("%s\n", pass ? "PASS" : "FAIL");
    return pass ? 0 : 1;
}

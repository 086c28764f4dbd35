// The Modify Data window on large databases, timed as the user waits: a button clicked on the
// window shown, until its boxes are painted again with the new mark.
//
// 1. Next through every one of 100,000 stored marks: a step at the last marks may cost at most
//    1.5 times a step at the first ones (median of 1,000 steps each).
// 2. Delete and "Replace with" in a database of 1,000,000 marks may cost at most 1.5 times
//    what they cost in one of 1,000 marks (median of 200 clicks each).

#include "BenchWindow.h"
#include "app/Program.h"
#include "editor/Form5.h"
#include "mapdb/MarkStore.h"
#include "mapdb/SqliteMarkStore.h"
#include "platform/Dialogs.h"
#include "shell/Form1.h"
#include "ui_form1.h"
#include "ui_form5.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <vector>

namespace {

using bench::Clock;
constexpr double kLimit = 1.5;

// A data folder whose database holds `count` marks, mark i with the item "item i", in one
// statement per table.
void fill(const platform::DataFolder& folder, qint64 count) {
    mapdb::SqliteMarkStore store(mapdb::databasePath(folder));
    auto c = store.openForWriting();
    platform::Transaction transaction(*c, QStringLiteral("BEGIN IMMEDIATE"),
                                      QStringLiteral("cannot be written"));
    const QString keys = QStringLiteral(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) ");
    c->exec(keys + QStringLiteral("INSERT INTO tbl_master (id, \"Item\", \"Quantity\", "
                                  "\"Map Name\", \"shape\") SELECT i, printf('item %d', i), "
                                  "'300m2', 'town.jpg', 'Square' FROM n"),
            {count});
    c->exec(keys + QStringLiteral("INSERT INTO Cord (id, \"X Coordinates\", \"Y Coordinates\", "
                                  "\"Map Name\") SELECT i, i % 640 + 0.25, i % 600 + 0.5, "
                                  "'town.jpg' FROM n"),
            {count});
    c->exec(keys + QStringLiteral("INSERT INTO third (id, \"x2\", \"y2\", \"Map Name\") SELECT "
                                  "i, i % 640 + 30.75, i % 600 + 20.5, 'town.jpg' FROM n"),
            {count});
    transaction.commit();
    // A database grown mark by mark keeps a short log beside it: fold this one's in too.
    c->exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
}

using bench::median;

// The program on a data folder, with the Modify Data window shown and painted.
struct Session {
    // Its dialogs answer nothing: any message is a failure of the benchmark.
    bench::ProgramWindow shown;
    app::Program& program;
    editor::Form5* form = nullptr;
    std::optional<bench::PaintCounter> counter;

    explicit Session(const platform::DataFolder& folder) : shown(folder), program(shown.program()) {
        program.mainWindow().ui().Command3->click();  // Change Data on Map
        form = program.modifyDataWindow();
        counter.emplace(*form->ui().Text1);
        bench::waitUntilPaintedAndAnswering(*counter, 0, "opening Modify Data");
        settle();
    }
    // Runs the event loop until the window's steps are answered and painted.
    void settle() {
        while (program.modifyData().waiting() > 0) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        }
        bench::waitUntilAnswering();
    }
    // Clicks a button of the window and runs the event loop until its item box is painted
    // again and the window answers; the seconds that took.
    double click(QPushButton* button) {
        return bench::timedUntilPainted(
                   *counter, [&] { button->click(); }, "a click") /
               1e3;
    }
    QString item() const { return form->ui().Text1->text(); }
};

}  // namespace

int main(int argc, char** argv) {
    bench::PrivateX x;
    QApplication app(argc, argv);
    bench::TempFolder temp;
    bool pass = true;
    try {
        // 1. Next through 100,000 marks.
        constexpr int kMarks = 100000;
        constexpr int kSample = 1000;
        const platform::DataFolder stepping(temp.filePath(QStringLiteral("stepping")));
        fill(stepping, kMarks);
        auto start = Clock::now();
        Session session(stepping);
        std::printf("Modify Data window opened on %d marks in %.2f s\n", kMarks,
                    bench::secondsSince(start));
        std::vector<double> steps;
        steps.reserve(kMarks);
        bool shown = session.item() == QLatin1String("item 1");
        for (int k = 2; k <= kMarks; ++k) {
            steps.push_back(session.click(session.form->ui().Command1));
            if (k % 997 == 0 || k == kMarks) {
                shown = shown && session.item() == QStringLiteral("item %1").arg(k);
            }
        }
        const double first = median({steps.begin(), steps.begin() + kSample});
        const double last = median({steps.end() - kSample, steps.end()});
        const double ratio = last / first;
        const bool nextOk = shown && ratio <= kLimit && session.shown.messages().isEmpty();
        pass = pass && nextOk;
        std::printf("1. Next, clicked until painted (median of %d steps each)\n", kSample);
        std::printf("   at the first marks:  %8.1f us\n", first * 1e6);
        std::printf("   at the last marks:   %8.1f us\n", last * 1e6);
        std::printf("   each mark shown in turn: %s\n", shown ? "yes" : "NO");
        std::printf("   ratio %.2f (limit %.1f): %s\n\n", ratio, kLimit, nextOk ? "PASS" : "FAIL");
    } catch (const platform::DbError& error) {
        std::printf("FAIL: %s\n", error.what());
        return 1;
    }

    try {
        // 2. Delete and Replace, 1,000 against 1,000,000 marks.
        constexpr int kClicks = 200;
        struct Timing {
            double remove = 0;
            double replace = 0;
            bool right = false;
        };
        const auto measure = [&](const QString& name, qint64 marks) {
            const platform::DataFolder folder(temp.filePath(name));
            const auto built = Clock::now();
            fill(folder, marks);
            std::printf("built %lld marks in %.1f s\n", static_cast<long long>(marks),
                        std::chrono::duration<double>(Clock::now() - built).count());
            Session session(folder);
            // Work in the middle of the marks.
            session.program.modifyData().standOn(marks / 2);
            session.settle();
            Timing timing;
            bool right = session.item() == QStringLiteral("item %1").arg(marks / 2);
            std::vector<double> replaced;
            Ui::Form5& ui = session.form->ui();
            for (int i = 0; i < kClicks; ++i) {
                ui.Combo1->setEditText(i % 2 ? QStringLiteral("Bar") : QStringLiteral("Hotel"));
                replaced.push_back(session.click(ui.Command5));
                right = right && session.item() == ui.Combo1->currentText();
            }
            std::vector<double> deleted;
            for (int i = 0; i < kClicks; ++i) {
                deleted.push_back(session.click(ui.Command3));
                right = right && session.item() == QStringLiteral("item %1").arg(marks / 2 + i + 1);
            }
            right = right && session.program.modifyData().shown().count == marks - kClicks &&
                    session.shown.messages().isEmpty();
            timing.replace = median(replaced);
            timing.remove = median(deleted);
            timing.right = right;
            return timing;
        };
        const Timing small = measure(QStringLiteral("small"), 1000);
        const Timing large = measure(QStringLiteral("large"), 1000000);
        const double deleteRatio = large.remove / small.remove;
        const double replaceRatio = large.replace / small.replace;
        const bool deleteOk = small.right && large.right && deleteRatio <= kLimit;
        const bool replaceOk = small.right && large.right && replaceRatio <= kLimit;
        pass = pass && deleteOk && replaceOk;
        std::printf("2. Delete and Replace with, clicked until painted (median of %d each)\n",
                    kClicks);
        std::printf("   the right mark shown after every click: %s\n",
                    small.right && large.right ? "yes" : "NO");
        std::printf(
            "   Delete:       %8.1f us in 1,000 marks, %8.1f us in 1,000,000: ratio "
            "%.2f (limit %.1f): %s\n",
            small.remove * 1e6, large.remove * 1e6, deleteRatio, kLimit,
            deleteOk ? "PASS" : "FAIL");
        std::printf(
            "   Replace with: %8.1f us in 1,000 marks, %8.1f us in 1,000,000: ratio "
            "%.2f (limit %.1f): %s\n\n",
            small.replace * 1e6, large.replace * 1e6, replaceRatio, kLimit,
            replaceOk ? "PASS" : "FAIL");
    } catch (const platform::DbError& error) {
        std::printf("FAIL: %s\n", error.what());
        return 1;
    }
    std::printf("%s\n", pass ? "PASS" : "FAIL");
    return pass ? 0 : 1;
}

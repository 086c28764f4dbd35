// Reopening a map as a whole, picture decoding left out: fetching its marks and drawing each one
// with its two labels and six column lines. Ten times the marks may cost at most 12 times as
// much; the time and memory per mark are reported.

#include "BenchSupport.h"
#include "display/StoredMapDisplay.h"
#include "mapdb/SqliteMarkStore.h"
#include "platform/Dialogs.h"
#include "platform/PictureBox.h"
#include "shell/Form1.h"
#include "shell/MarkLabels.h"
#include "ui_form1.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kLimit = 12.0;

// Dialogs that are never shown: the benchmark calls the drawing directly.
class NoDialogs final : public platform::Dialogs {
  public:
    std::optional<QString> openFile(QWidget*, const QString&, const QString&,
                                    const QString&) override {
        return std::nullopt;
    }
    std::optional<QString> saveFile(QWidget*, const QString&, const QString&,
                                    const QString&) override {
        return std::nullopt;
    }
    bool choosePrinter(QWidget*, QPrinter&) override { return false; }
    void message(QWidget*, const QString& text) override {
        std::fprintf(stderr, "message: %s\n", qPrintable(text));
    }
};

// A data folder holding `count` marks of town.jpg, squares and circles spread over the map.
void fill(const platform::DataFolder& folder, int count) {
    mapdb::SqliteMarkStore store(mapdb::databasePath(folder));
    auto connection = store.openForWriting();
    platform::Transaction transaction(*connection, QStringLiteral("BEGIN IMMEDIATE"),
                                      QStringLiteral("cannot be written"));
    const QString map = QStringLiteral("town.jpg");
    for (int i = 1; i <= count; ++i) {
        const float x = float(20 + (i * 37) % 800);
        const float y = float(40 + (i * 53) % 600);
        const QString shape = i % 2 ? QStringLiteral("Square") : QStringLiteral("Circle");
        connection->exec(QStringLiteral("INSERT INTO tbl_master VALUES (?, ?, ?, ?, ?)"),
                         {i, QStringLiteral("hotel"), QStringLiteral("300m2"), map, shape});
        connection->exec(QStringLiteral("INSERT INTO Cord VALUES (?, ?, ?, ?)"), {i, x, y, map});
        connection->exec(QStringLiteral("INSERT INTO third VALUES (?, ?, ?, ?)"),
                         {i, x + 30, y + 20, map});
    }
    transaction.commit();
}

struct Figures {
    double seconds;
    double bytesPerMark;
};

// The median time of drawing every mark of the map on a fresh window, over several runs.
Figures measure(int count) {
    QTemporaryDir dir;
    const platform::DataFolder folder(dir.path());
    fill(folder, count);
    NoDialogs dialogs;
    const QImage map(900, 700, QImage::Format_RGB32);
    std::vector<double> times;
    double bytesPerMark = 0;
    for (int run = 0; run < 5; ++run) {
        shell::Form1 form(dialogs);
        shell::MarkLabels labels;
        mapdb::SqliteMarkStore store(mapdb::databasePath(folder));
        display::StoredMapDisplay display(dialogs, store, labels);
        display.attach(form);
        form.ui().Picture1->setPicture(map);
        const long before = residentBytes();
        const auto start = Clock::now();
        const auto outcome = display.drawMarksOf(QStringLiteral("town.jpg"));
        times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        if (outcome.drawn != count) {
            std::fprintf(stderr, "drew %d of %d marks\n", outcome.drawn, count);
            std::exit(2);
        }
        bytesPerMark = double(residentBytes() - before) / count;
    }
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], bytesPerMark};
}

}  // namespace

int main(int argc, char* argv[]) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const Figures small = measure(1000);
    const Figures large = measure(10000);
    const double ratio = large.seconds / small.seconds;
    std::printf("reopen, 1,000 marks:  %8.1f ms  (%.1f us and about %.0f bytes per mark)\n",
                small.seconds * 1e3, small.seconds * 1e6 / 1000, small.bytesPerMark);
    std::printf("reopen, 10,000 marks: %8.1f ms  (%.1f us and about %.0f bytes per mark)\n",
                large.seconds * 1e3, large.seconds * 1e6 / 10000, large.bytesPerMark);
    const bool pass = ratio <= kLimit;
    std::printf("%s: 10,000 marks cost %.2f times 1,000 (limit %.0f)\n", pass ? "PASS" : "FAIL",
                ratio, kLimit);
    return pass ? 0 : 1;
}

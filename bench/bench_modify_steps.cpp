// The Modify Data window's steps as the user waits for them: the real program on xcb under a
// private X server, with live updates on as it starts, a click on Next, "Replace with" or
// Delete until the item box has painted the answer and the window answers an event again
// (median of 30 clicks each, one right after the answer to the one before, on a database of
// 1,000 marks).
//
// 1. On a local file every step answers within a frame (16.7 ms).
// 2. On a team database reached through a proxy that delays every byte 25 ms each way, every
//    step answers within one round trip through the proxy, plus an allowance for the
//    statement's own work on the server and painting the answer (below).
// The same steps on the same server direct answer within a frame too.

#include "BenchNetwork.h"
#include "BenchSupport.h"
#include "BenchWindow.h"
#include "app/Program.h"
#include "editor/Form5.h"
#include "mapdb/PostgresAddress.h"
#include "mapdb/PostgresMarkStore.h"
#include "mapdb/SqliteMarkStore.h"
#include "shell/Form1.h"
#include "ui_form1.h"
#include "ui_form5.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QLineEdit>
#include <QPushButton>

#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

using bench::Clock;
using bench::millisecondsSince;

namespace {

constexpr int kMarks = 1000;
constexpr int kClicks = 30;
constexpr int kDelayMs = 25;
constexpr double kFrameMs = 1000.0 / 60;

// Stores kMarks marks, mark i with the item "item i", in one transaction.
void fill(mapdb::MarkStore& store) {
    int made = 0;
    store.appendMarks(
        [&](mapdb::NewMark& mark) {
            if (made == kMarks) {
                return false;
            }
            ++made;
            const float x = float(made % 600);
            mark = {QStringLiteral("item %1").arg(made),
                    QStringLiteral("300m2"),
                    QStringLiteral("Square"),
                    QStringLiteral("town.png"),
                    QStringLiteral("town.png"),
                    {x + 0.25f, 40.5f},
                    {x + 30.75f, 80.5f}};
            return true;
        },
        [](qint64) {});
}

struct Timings {
    double next = 0;
    double replace = 0;
    double remove = 0;
};

// Paints of a line box, with the text each one painted.
class TextPaints final : public QObject {
  public:
    explicit TextPaints(QLineEdit& box) : box_(box) { box.installEventFilter(this); }
    ~TextPaints() override { box_.removeEventFilter(this); }
    TextPaints(const TextPaints&) = delete;
    TextPaints& operator=(const TextPaints&) = delete;
    int paints() const { return paints_; }
    const QString& lastPainted() const { return lastPainted_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &box_ && event->type() == QEvent::Paint) {
            ++paints_;
            lastPainted_ = box_.text();
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    QLineEdit& box_;
    int paints_ = 0;
    QString lastPainted_;
};

// The program with its Modify Data window shown on the first mark.
class Session {
  public:
    Session(const QString& dataPath, std::unique_ptr<mapdb::MarkStore> store)
        : program_(dialogs_, platform::DataFolder(dataPath), std::move(store),
                   app::Program::Sources{}) {
        program_.start(QString());
        program_.mainWindow().ui().Command3->click();  // Change Data on Map
        form_ = program_.modifyDataWindow();
        paints_ = std::make_unique<TextPaints>(*form_->ui().Text1);
        answered("Change Data on Map", QStringLiteral("item 1"));
        bench::waitUntilAnswering();
    }

    // Clicks each button kClicks times, timing each click until its answer is painted and the
    // window answers.
    Timings run() {
        Ui::Form5& ui = form_->ui();
        std::vector<double> next, replace, remove;
        for (int i = 0; i < kClicks; ++i) {
            next.push_back(click(ui.Command1, "Next", QStringLiteral("item %1").arg(i + 2)));
        }
        for (int i = 0; i < kClicks; ++i) {
            // Each text differs from the one before, so each answer changes the box.
            const QString text = i % 2 ? QStringLiteral("Bar") : QStringLiteral("Hotel");
            ui.Combo1->setEditText(text);
            replace.push_back(click(ui.Command5, "Replace with", text));
        }
        for (int i = 0; i < kClicks; ++i) {
            // The mark shown goes and the one after it shows.
            remove.push_back(
                click(ui.Command3, "Delete", QStringLiteral("item %1").arg(kClicks + 2 + i)));
        }
        return {bench::median(next), bench::median(replace), bench::median(remove)};
    }

  private:
    // Runs the event loop until the window has its answer, and checks that it is the right one.
    void answered(const char* step, const QString& item) {
        if (!bench::runEventsUntil([&] { return program_.modifyData().waiting() == 0; })) {
            std::printf("FAIL: the Modify Data window got no answer to %s within two minutes\n",
                        step);
            std::exit(2);
        }
        const QString shown = form_->ui().Text1->text();
        if (shown != item || !dialogs_.messages.isEmpty()) {
            std::printf("FAIL: after %s the window shows \"%s\", not \"%s\"%s%s\n", step,
                        qPrintable(shown), qPrintable(item),
                        dialogs_.messages.isEmpty() ? "" : ": ",
                        qPrintable(dialogs_.messages.join(QLatin1Char(' '))));
            std::exit(2);
        }
    }
    double click(QPushButton* button, const char* step, const QString& item) {
        const Clock::time_point start = Clock::now();
        button->click();
        answered(step, item);
        // Until the box has painted the answer, and an event posted then has come back.
        if (!bench::runEventsUntil([&] { return paints_->lastPainted() == item; })) {
            std::printf("FAIL: the answer to %s was not painted within two minutes\n", step);
            std::exit(2);
        }
        bench::waitUntilAnswering();
        return millisecondsSince(start);
    }

    bench::AnsweringDialogs dialogs_;
    app::Program program_;
    editor::Form5* form_ = nullptr;
    std::unique_ptr<TextPaints> paints_;
};

// Prints the figures of one database, each with its limit, and gives whether all are within.
bool check(const char* where, const Timings& t, double limitMs) {
    bool ok = true;
    const std::pair<const char*, double> figures[] = {
        {"Next", t.next}, {"Replace with", t.replace}, {"Delete", t.remove}};
    for (const auto& [step, ms] : figures) {
        const bool within = ms <= limitMs;
        std::printf("%s: %s, %s: %.2f ms (limit %.1f ms)\n", within ? "PASS" : "FAIL", where, step,
                    ms, limitMs);
        ok = ok && within;
    }
    return ok;
}

}  // namespace

int main(int argc, char* argv[]) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    bench::PrivateX x;
    QApplication app(argc, argv);
    bench::TempFolder temp;
    PostgresServer server(true);
    if (!bench::running(server)) {
        return 1;
    }
    bench::DelayProxy proxy(server, kDelayMs);
    if (!bench::running(proxy)) {
        return 1;
    }
    Timings local, direct, delayed;
    double roundTrip = 0;
    try {
        const QString localData = temp.filePath(QStringLiteral("local"));
        {
            mapdb::SqliteMarkStore store(mapdb::databasePath(platform::DataFolder(localData)));
            fill(store);
        }
        local = Session(localData, mapdb::openLocalStore(platform::DataFolder(localData))).run();

        const QString near = server.createDatabase();
        const QString far = server.createDatabase();
        for (const QString& database : {near, far}) {
            mapdb::PostgresMarkStore store(mapdb::PostgresAddress::parse(server.address(database)));
            store.openForWriting();
            fill(store);
        }
        roundTrip = bench::roundTripMs(*proxy.connect(far));
        direct = Session(temp.filePath(QStringLiteral("direct")),
                         std::make_unique<mapdb::PostgresMarkStore>(
                             mapdb::PostgresAddress::parse(server.address(near))))
                     .run();
        delayed = Session(temp.filePath(QStringLiteral("proxy")),
                          std::make_unique<mapdb::PostgresMarkStore>(
                              mapdb::PostgresAddress::parse(proxy.address(far))))
                      .run();
    } catch (const platform::DbError& error) {
        std::printf("FAIL: %s\n", qPrintable(error.text()));
        return 1;
    }
    std::printf("median of %d clicks each, on %d marks, until painted and answering:\n", kClicks,
                kMarks);
    // Through the proxy the limit is one round trip as a trivial statement takes it on a kept
    // connection (SELECT 1, timed here), and an allowance of a frame for what that round trip
    // does not hold: the step's statement working on the server (deleting three rows, or
    // updating one, writing and announcing its change log entry: well under a millisecond
    // here, as the direct figures show) and the window painting the answer, which even a
    // local file may take up to a frame for.
    const double limit = roundTrip + kFrameMs;
    std::printf("one round trip through the proxy: %.1f ms\n", roundTrip);
    bool ok = check("local file", local, kFrameMs);
    ok = check("team database direct", direct, kFrameMs) && ok;
    ok = check("team database through the proxy", delayed, limit) && ok;
    std::fflush(stdout);
    return ok ? 0 : 1;
}

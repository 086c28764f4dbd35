// Start-up of the real program as the user waits for it: from starting the process until its
// main window has been shown and painted and the event loop answers, against a bare Qt window
// of the same size and window flags built with the same flags (bare_window). The program may
// take at most 1.5 times as long (medians of fresh processes, the two alternating).
//
// Both run on the same platform: xcb on a private X server (Xvfb). The moment of the paint is
// seen from inside each process by a probe that Qt loads into both alike (startup/paintprobe.cpp,
// a generic plugin named in the environment), so the program itself needs no hook. Loading it (Qt
// looks through its generic plugins for it) costs both processes the same.

#include "BenchWindow.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>

#include <chrono>
#include <cstdio>
#include <vector>

namespace {

constexpr int kWarmUps = 2;
constexpr int kRuns = 15;
constexpr double kLimit = 1.5;

long long now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct Start {
    double shownMs = 0;    // from starting the process until its window was shown
    double paintedMs = 0;  // ... until it was painted and the event loop answered
    int width = 0;
    int height = 0;
    unsigned flags = 0;
};

// Starts a program and reads what the probe reports from it.
Start startOnce(const QProcessEnvironment& environment, const QString& program,
                const QStringList& arguments) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const long long started = now();
    process.start(program, arguments);
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        std::printf("FAIL: %s did not show and paint its window within a minute\n",
                    qPrintable(program));
        std::exit(2);
    }
    const QList<QByteArray> fields = process.readAllStandardOutput().trimmed().split(' ');
    if (fields.size() != 5) {
        std::printf("FAIL: %s ended without the probe seeing its window painted\n",
                    qPrintable(program));
        std::exit(2);
    }
    Start start;
    start.shownMs = double(fields[0].toLongLong() - started) / 1e6;
    start.paintedMs = double(fields[1].toLongLong() - started) / 1e6;
    start.width = fields[2].toInt();
    start.height = fields[3].toInt();
    start.flags = fields[4].toUInt();
    return start;
}

std::vector<double> painted(const std::vector<Start>& runs) {
    std::vector<double> times;
    for (const Start& run : runs) {
        times.push_back(run.paintedMs);
    }
    return times;
}

std::vector<double> shown(const std::vector<Start>& runs) {
    std::vector<double> times;
    for (const Start& run : runs) {
        times.push_back(run.shownMs);
    }
    return times;
}

}  // namespace

int main(int argc, char* argv[]) {
    // Its DISPLAY and QT_QPA_PLATFORM are this process's now, and so both programs'.
    bench::PrivateX x;
    QCoreApplication app(argc, argv);
    bench::TempFolder temp;

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("TESSMAR_STATE_FILE"));
    environment.insert(QStringLiteral("QT_QPA_GENERIC_PLUGINS"), QStringLiteral("paintprobe"));
    environment.insert(QStringLiteral("QT_PLUGIN_PATH"), QStringLiteral(BENCH_PLUGIN_PATH));

    const QString program = QStringLiteral(BENCH_PROGRAM);
    const QStringList programArguments = {QStringLiteral("--data-dir"),
                                          temp.filePath(QStringLiteral("data"))};
    // The program's window tells the bare window its size and flags.
    const Start first = startOnce(environment, program, programArguments);
    const QString bare = QStringLiteral(BENCH_BARE_WINDOW);
    const QStringList bareArguments = {QString::number(first.width), QString::number(first.height),
                                       QString::number(first.flags)};
    std::printf("the program's window: %dx%d, flags 0x%x\n", first.width, first.height,
                first.flags);

    std::vector<Start> programRuns;
    std::vector<Start> bareRuns;
    bool sameWindow = true;
    for (int run = 0; run < kWarmUps + kRuns; ++run) {
        // Each goes first in every other round.
        for (int turn = 0; turn < 2; ++turn) {
            const bool programTurn = (turn == 0) == (run % 2 == 0);
            const Start start = programTurn ? startOnce(environment, program, programArguments)
                                            : startOnce(environment, bare, bareArguments);
            if (!programTurn) {
                sameWindow = sameWindow && start.width == first.width &&
                             start.height == first.height && start.flags == first.flags;
            }
            if (run >= kWarmUps) {
                (programTurn ? programRuns : bareRuns).push_back(start);
            }
        }
    }

    bench::printRuns("program, until shown", shown(programRuns));
    bench::printRuns("program, until painted and answering", painted(programRuns));
    bench::printRuns("bare window, until shown", shown(bareRuns));
    bench::printRuns("bare window, until painted and answering", painted(bareRuns));
    const double programMs = bench::median(painted(programRuns));
    const double bareMs = bench::median(painted(bareRuns));
    std::printf(
        "median until shown: program %.1f ms, bare window %.1f ms; until painted and "
        "answering: program %.1f ms, bare window %.1f ms\n",
        bench::median(shown(programRuns)), bench::median(shown(bareRuns)), programMs, bareMs);
    const double ratio = programMs / bareMs;
    std::printf("ratio program / bare window: %.2f (limit %.1f)\n", ratio, kLimit);

    bool ok = true;
    ok &= bench::check(sameWindow, "the bare window has the program's window size and flags");
    ok &= bench::check(ratio <= kLimit,
                       "start-up until the window is shown and painted within 1.5 times a bare "
                       "window");
    return ok ? 0 : 1;
}

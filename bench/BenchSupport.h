#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

// The process's resident memory in bytes, from /proc/self/statm (0 where that cannot be read).
inline long residentBytes() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) {
        return 0;
    }
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLong() * 4096 : 0;
}

namespace bench {

using Clock = std::chrono::steady_clock;

inline double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The median time of runs calls of what, in seconds, after warmUp calls that are not timed.
inline double medianSeconds(const std::function<void()>& what, int warmUp, int runs) {
    for (int i = 0; i < warmUp; ++i) {
        what();
    }
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        what();
        times.push_back(secondsSince(start));
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

inline double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

inline double median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The value below which a share p (0 to 1) of the values lie: the nearest rank, 0 for none.
inline double percentile(std::vector<double> values, double p) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(p * double(values.size())))];
}

// Prints the times of a series of runs in ms, in the order they ran, and their median.
inline void printRuns(const char* what, const std::vector<double>& runsMs) {
    std::printf("%s:", what);
    for (const double ms : runsMs) {
        std::printf(" %.1f", ms);
    }
    std::printf(" ms (median %.1f ms)\n", median(runsMs));
}

// The most resident memory the process has had since it started or since the last
// resetPeakResident(), in bytes (VmHWM in /proc/self/status; 0 where that cannot be read).
inline long peakResidentBytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:")) {
            return line.mid(6).trimmed().split(' ').value(0).toLong() * 1024;
        }
    }
    return 0;
}

// Starts a new peak of resident memory at the memory resident now; false where the kernel
// does not allow it.
inline bool resetPeakResident() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

// A temporary folder for a benchmark's files, removed at its end; the benchmark fails at once
// when none can be made.
class TempFolder : public QTemporaryDir {
  public:
    TempFolder() {
        if (!isValid()) {
            std::printf("FAIL: no temporary folder\n");
            std::exit(2);
        }
    }
};

// Prints one check of a benchmark and gives its outcome.
inline bool check(bool ok, const char* what) {
    std::printf("%s: %s\n", ok ? "PASS" : "FAIL", what);
    std::fflush(stdout);
    return ok;
}

}  // namespace bench

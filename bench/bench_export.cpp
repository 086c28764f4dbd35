// Exporting a map's marks to CSV from the command line, and importing them again, as
// `tessmar-map --export FILE --map NAME` and `--import FILE --map NAME` run them. The export: the
// marks read from the database one at a time and written to a file put in place whole. Each
// export runs in a fresh process (the program's own export code, on the plain application object
// the command line makes for a table), which times it and reports its peak resident memory
// (VmHWM), so memory freed by an earlier run hides nothing.
//
// 1. 1,000,000 marks may cost at most 1.5 times per mark what 10,000 marks cost (medians of
//    nine runs of 10,000 and three of 1,000,000, taken in turns, after a run of each that warms
//    the caches).
// 2. The peak memory of the export of 1,000,000 marks may be at most 1.5 times that of 10,000:
//    the rows are streamed, and nothing is kept for each mark.
// 3. Importing the CSV file of 1,000,000 marks into an empty database, as `tessmar-map --import
//    FILE --map NAME` runs it, may take at most twice as long as the export that wrote it
//    (medians of three runs each, in fresh processes, taken in turns), and stores every mark.

#include "BenchSupport.h"
#include "app/ExportCommand.h"
#include "mapdb/SqliteMarkStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr double kTimeLimit = 1.5;
constexpr double kMemoryLimit = 1.5;
constexpr qint64 kSmall = 10'000;
constexpr qint64 kLarge = 1'000'000;
constexpr int kRounds = 3;
constexpr double kImportLimit = 2.0;
constexpr const char* kChild = "--export-child";
constexpr const char* kImportChild = "--import-child";

const QString kMap = QStringLiteral("town.png");

// A data folder holding `count` marks of town.png and as many of another map between them, in
// one transaction through the store's own connection; texts of every mark differ.
void fill(const QString& folder, qint64 count) {
    mapdb::SqliteMarkStore store(QDir(folder).filePath(QStringLiteral("DB1.sqlite")));
    auto c = store.openForWriting();
    platform::Transaction transaction(*c, QStringLiteral("BEGIN IMMEDIATE"),
                                      QStringLiteral("cannot be written"));
    const QString keys = QStringLiteral(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) ");
    const QString map = QStringLiteral("CASE i % 2 WHEN 0 THEN ? ELSE 'harbour.png' END");
    const QVariantList values{count * 2, kMap};
    c->exec(keys +
                QStringLiteral("INSERT INTO tbl_master (id, \"Item\", \"Quantity\", \"Map Name\", "
                               "\"shape\") SELECT i, 'hotel, \"no. ' || i || '\"', "
                               "(i % 900 + 10) || 'm2', ") +
                map + QStringLiteral(", CASE i % 4 WHEN 0 THEN 'Square' ELSE 'Circle' END FROM n"),
            values);
    c->exec(keys +
                QStringLiteral("INSERT INTO Cord (id, \"X Coordinates\", \"Y Coordinates\", "
                               "\"Map Name\") SELECT i, i % 797 + 0.25, i % 601 + 0.5, ") +
                map + QStringLiteral(" FROM n"),
            values);
    c->exec(keys +
                QStringLiteral("INSERT INTO third (id, \"x2\", \"y2\", \"Map Name\") SELECT i, "
                               "i % 797 + 30.75, i % 601 + 20.125, ") +
                map + QStringLiteral(" FROM n"),
            values);
    transaction.commit();
    c->exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
}

// In the child: exports the map of the data folder to file as the command line does, and
// prints "SECONDS PEAK_BYTES LINES".
int runChild(const QString& folder, const QString& file) {
    QFile::remove(file);
    std::FILE* quiet = std::fopen("/dev/null", "w");
    const auto start = bench::Clock::now();
    mapdb::SqliteMarkStore store(QDir(folder).filePath(QStringLiteral("DB1.sqlite")));
    const int status = app::exportToFile(store, {file, kMap, {}, false}, quiet, stderr);
    const double seconds = bench::millisecondsSince(start) / 1000.0;
    std::fclose(quiet);
    qint64 lines = 0;
    QFile written(file);
    if (status == 0 && written.open(QIODevice::ReadOnly)) {
        while (!written.atEnd()) {
            written.readLine();
            ++lines;
        }
    }
    std::printf("%.6f %ld %lld\n", seconds, bench::peakResidentBytes(), lines);
    return status;
}

// In the child: imports file into the map of an empty database in folder as the command line
// does, and prints "SECONDS PEAK_BYTES MARKS_STORED".
int runImportChild(const QString& folder, const QString& file) {
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    std::FILE* quiet = std::fopen("/dev/null", "w");
    const auto start = bench::Clock::now();
    mapdb::SqliteMarkStore store(QDir(folder).filePath(QStringLiteral("DB1.sqlite")));
    const int status = app::importFromFile(store, {file, kMap, false}, quiet, stderr);
    const double seconds = bench::millisecondsSince(start) / 1000.0;
    std::fclose(quiet);
    qint64 stored = 0;
    for (const mapdb::MapCount& map : store.mapCounts()) {
        stored += map.mapName == kMap ? map.marks : 0;
    }
    std::printf("%.6f %ld %lld\n", seconds, bench::peakResidentBytes(), stored);
    return status;
}

struct Run {
    double seconds = 0;
    long peakBytes = 0;
    qint64 lines = 0;
    bool ok = false;
};

Run runInChild(const char* mode, const QString& folder, const QString& file) {
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {QLatin1String(mode), folder, file});
    Run run;
    if (!child.waitForFinished(600'000) || child.exitCode() != 0) {
        return run;
    }
    const QList<QByteArray> fields = child.readAllStandardOutput().trimmed().split(' ');
    if (fields.size() == 3) {
        run.seconds = fields[0].toDouble();
        run.peakBytes = fields[1].toLong();
        run.lines = fields[2].toLongLong();
        run.ok = true;
    }
    return run;
}

Run exportInChild(const QString& folder, const QString& file) {
    return runInChild(kChild, folder, file);
}

// The runs of one count: the median time per mark, the largest peak of memory.
struct Measured {
    std::vector<double> perMark;
    long peakBytes = 0;
    bool ok = true;

    void add(const Run& run, qint64 marks) {
        // The header and one line per mark.
        ok = ok && run.ok && run.lines == marks + 1;
        perMark.push_back(run.seconds / double(marks));
        peakBytes = std::max(peakBytes, run.peakBytes);
    }
    double perMarkSeconds() const { return bench::median(perMark); }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], kChild) == 0) {
        QCoreApplication app(argc, argv);
        return runChild(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    }
    if (argc == 4 && std::strcmp(argv[1], kImportChild) == 0) {
        QCoreApplication app(argc, argv);
        return runImportChild(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    }
    QCoreApplication app(argc, argv);
    QTemporaryDir temp;
    if (!temp.isValid()) {
        std::printf("FAIL: no temporary folder\n");
        return 1;
    }
    std::printf("Export of a map's marks to CSV (each export in a fresh process)\n\n");
    const QString small = temp.filePath(QStringLiteral("small"));
    const QString large = temp.filePath(QStringLiteral("large"));
    QDir().mkpath(small);
    QDir().mkpath(large);
    try {
        const auto start = bench::Clock::now();
        fill(small, kSmall);
        fill(large, kLarge);
        std::printf("built databases with maps of 10,000 and 1,000,000 marks in %.1f s\n\n",
                    bench::millisecondsSince(start) / 1000.0);
    } catch (const platform::DbError& error) {
        std::printf("FAIL: %s\n", error.what());
        return 1;
    }

    // One run of each warms the caches; then rounds of three runs of 10,000 and one of
    // 1,000,000, so that whatever else the machine does weighs on both alike.
    const QString smallFile = temp.filePath(QStringLiteral("small.csv"));
    const QString largeFile = temp.filePath(QStringLiteral("large.csv"));
    exportInChild(small, smallFile);
    exportInChild(large, largeFile);
    Measured few;
    Measured many;
    for (int round = 0; round < kRounds; ++round) {
        for (int i = 0; i < 3; ++i) {
            few.add(exportInChild(small, smallFile), kSmall);
        }
        many.add(exportInChild(large, largeFile), kLarge);
    }
    std::printf("10,000 marks:     %7.3f us per mark, %6.1f ms in all, peak memory %6.1f MB\n",
                few.perMarkSeconds() * 1e6, few.perMarkSeconds() * double(kSmall) * 1e3,
                double(few.peakBytes) / 1e6);
    std::printf("1,000,000 marks:  %7.3f us per mark, %6.1f ms in all, peak memory %6.1f MB\n\n",
                many.perMarkSeconds() * 1e6, many.perMarkSeconds() * double(kLarge) * 1e3,
                double(many.peakBytes) / 1e6);

    bool pass =
        bench::check(few.ok && many.ok, "every export wrote a header and one line per mark");
    const double timeRatio = many.perMarkSeconds() / few.perMarkSeconds();
    char what[160];
    std::snprintf(what, sizeof what,
                  "time per mark, 1,000,000 against 10,000: ratio %.2f (limit %.1f)", timeRatio,
                  kTimeLimit);
    pass = bench::check(few.ok && many.ok && timeRatio <= kTimeLimit, what) && pass;
    const double memoryRatio = double(many.peakBytes) / double(few.peakBytes);
    std::snprintf(what, sizeof what,
                  "peak memory, 1,000,000 against 10,000: ratio %.2f (limit %.1f)", memoryRatio,
                  kMemoryLimit);
    pass = bench::check(few.peakBytes > 0 && memoryRatio <= kMemoryLimit, what) && pass;

    // The CSV of 1,000,000 marks back into an empty database, in turns with its export.
    const QString imported = temp.filePath(QStringLiteral("imported"));
    std::vector<double> exports;
    std::vector<double> imports;
    bool importsOk = true;
    for (int round = 0; round < kRounds; ++round) {
        const Run out = exportInChild(large, largeFile);
        const Run in = runInChild(kImportChild, imported, largeFile);
        importsOk = importsOk && out.ok && out.lines == kLarge + 1 && in.ok && in.lines == kLarge;
        exports.push_back(out.seconds);
        imports.push_back(in.seconds);
    }
    const double exportSeconds = bench::median(exports);
    const double importSeconds = bench::median(imports);
    std::printf("\n1,000,000 marks:  export to CSV %.2f s, import of that CSV %.2f s\n\n",
                exportSeconds, importSeconds);
    pass = bench::check(importsOk, "every import stored every mark of the file") && pass;
    std::snprintf(what, sizeof what,
                  "import of 1,000,000 marks against their export: ratio %.2f (limit %.1f)",
                  importSeconds / exportSeconds, kImportLimit);
    pass = bench::check(importsOk && importSeconds <= kImportLimit * exportSeconds, what) && pass;
    std::printf("\n%s\n", pass ? "PASS" : "FAIL");
    return pass ? 0 : 1;
}

// Exporting a map's marks to a picture from the command line, as `tessmar-map --export FILE.png
// --map NAME --picture MAP` runs it, against painting the same marks onto the same picture bare
// with QPainter (each figure with one QPainter call in XOR mode, each label in its box with
// two), reading the marks and writing the PNG file alike. Each run is a fresh process on the
// offscreen platform, as the command line's picture export is.
//
// 1. With 1,000 marks on a 4000 x 4000 picture, the export may take at most 1.5 times as long
//    as painting bare (medians of five runs of each, in turns).
// 2. With 1,000,000 marks on the same picture, the same, from one run of each: painting them
//    bare takes about two minutes, and the ratio needs no median to stand far from its limit
//    (a copy of the whole picture per few hundred marks would put it near 4).

#include "BenchSupport.h"
#include "app/ExportCommand.h"
#include "export/MarkedPicture.h"
#include "figures/MarkFigure.h"
#include "mapdb/SqliteMarkStore.h"
#include "platform/Database.h"
#include "platform/MapUnits.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr double kTimeLimit = 1.5;
constexpr const char* kChild = "--paint-child";

const QString kMap = QStringLiteral("town.png");

// A data folder holding `count` marks of town.png, half squares and half circles, spread over
// a picture of `side` pixels, their labels' texts differing.
void fill(const QString& folder, qint64 count, int side) {
    mapdb::SqliteMarkStore store(QDir(folder).filePath(QStringLiteral("DB1.sqlite")));
    auto c = store.openForWriting();
    platform::Transaction transaction(*c, QStringLiteral("BEGIN IMMEDIATE"),
                                      QStringLiteral("cannot be written"));
    const QString keys = QStringLiteral(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) ");
    // Units across and down the picture (a unit is a little under one pixel).
    const int across = int(side / 0.96);
    const int down = int(side / 0.97);
    c->exec(keys + QStringLiteral("INSERT INTO tbl_master (id, \"Item\", \"Quantity\", \"Map "
                                  "Name\", \"shape\") SELECT i, 'hotel no. ' || (i % 5000), "
                                  "(i % 900 + 10) || 'm2', ?, CASE i % 2 WHEN 0 THEN 'Square' "
                                  "ELSE 'Circle' END FROM n"),
            {count, kMap});
    c->exec(keys + QStringLiteral("INSERT INTO Cord (id, \"X Coordinates\", \"Y Coordinates\", "
                                  "\"Map Name\") SELECT i, (i * 7919) % ? + 0.25, "
                                  "(i * 104729) % ? + 0.5, ? FROM n"),
            {count, across, down, kMap});
    c->exec(keys + QStringLiteral("INSERT INTO third (id, \"x2\", \"y2\", \"Map Name\") SELECT "
                                  "i, (i * 7919) % ? + 30.75, (i * 104729) % ? + 20.125, ? FROM n"),
            {count, across, down, kMap});
    transaction.commit();
    c->exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
}

// The same marks painted the plain way: figures in XOR mode with a QPen of the shape's width
// and a horizontal hatch, then the labels in their boxes, then the file.
bool paintBare(mapdb::MarkStore& store, const QString& picture, const QString& file) {
    QImage image = QImage(picture).convertToFormat(QImage::Format_RGB32);
    if (image.isNull()) {
        return false;
    }
    const platform::UserScale scale;
    QPainter painter(&image);
    painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    painter.setBrush(QBrush(Qt::white, Qt::HorPattern));
    store.visitMarksOfMap(kMap, [&](const mapdb::StoredMark& stored) {
        const std::optional<mapdb::CheckedMark> mark = mapdb::checkMark(stored);
        const std::optional<figures::Figure> figure =
            mark ? figures::storedFigure(*mark) : std::nullopt;
        if (!figure) {
            return true;
        }
        const QPointF a = scale.toPixels(figure->start);
        if (figure->shape == mapdb::Shape::Square) {
            painter.setPen(QPen(Qt::white, figures::kSquarePen));
            painter.drawRect(QRectF(a, scale.toPixels(figure->end)));
        } else {
            painter.setPen(QPen(Qt::white, figures::kCirclePen));
            const double r = figure->radius * scale.pixelsPerUnitX();
            painter.drawEllipse(a, r, r);
        }
        return true;
    });
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setFont(mapexport::MarkedPicture::labelFont());
    const QFontMetrics metrics = painter.fontMetrics();
    store.visitMarksOfMap(kMap, [&](const mapdb::StoredMark& stored) {
        const std::optional<mapdb::CheckedMark> mark = mapdb::checkMark(stored);
        const std::optional<figures::Figure> figure =
            mark ? figures::storedFigure(*mark) : std::nullopt;
        if (!figure) {
            return true;
        }
        const figures::LabelPlaces places = figures::labelPlaces(*mark, *figure);
        for (const auto& [at, text] :
             {std::pair{places.item, mark->item}, std::pair{places.area, mark->quantity}}) {
            const QPointF p = scale.toPixels(at);
            const QRect box(QPoint(int(std::lround(p.x())), int(std::lround(p.y()))),
                            metrics.size(0, text) + QSize(6, 4));
            painter.fillRect(box, mapexport::MarkedPicture::kBoxFill);
            painter.setPen(mapexport::MarkedPicture::kText);
            painter.drawText(box.adjusted(3, 2, -3, -2), Qt::AlignLeft | Qt::AlignTop, text);
        }
        return true;
    });
    painter.end();
    return image.save(file, "PNG");
}

// In the child: one export or one bare painting; prints the seconds it took.
int runChild(const char* how, const QString& folder, const QString& picture, const QString& file) {
    QFile::remove(file);
    std::FILE* quiet = std::fopen("/dev/null", "w");
    const auto start = bench::Clock::now();
    mapdb::SqliteMarkStore store(QDir(folder).filePath(QStringLiteral("DB1.sqlite")));
    bool ok = false;
    if (std::strcmp(how, "export") == 0) {
        ok = app::exportToFile(store, {file, kMap, picture, false}, quiet, quiet) == 0;
    } else {
        ok = paintBare(store, picture, file);
    }
    const double seconds = bench::millisecondsSince(start) / 1000.0;
    std::fclose(quiet);
    std::printf("%.6f\n", seconds);
    return ok && QFile::exists(file) ? 0 : 1;
}

// Seconds of one run in a fresh process; negative when it failed.
double inChild(const char* how, const QString& folder, const QString& picture,
               const QString& file) {
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {QLatin1String(kChild), QLatin1String(how), folder, picture, file});
    if (!child.waitForFinished(1'800'000) || child.exitCode() != 0) {
        return -1;
    }
    return child.readAllStandardOutput().trimmed().toDouble();
}

struct Case {
    const char* name;
    qint64 marks;
    int side;
    int runs;
};

// Times export and bare painting of one case in turns; true when the ratio keeps its limit.
bool measure(const QTemporaryDir& temp, const Case& c) {
    const QString folder = temp.filePath(QString::fromLatin1(c.name));
    QDir().mkpath(folder);
    const QString picture = QDir(folder).filePath(QStringLiteral("map.png"));
    QImage map(c.side, c.side, QImage::Format_RGB32);
    for (int y = 0; y < c.side; ++y) {
        auto* row = reinterpret_cast<QRgb*>(map.scanLine(y));
        for (int x = 0; x < c.side; ++x) {
            row[x] = qRgb((x / 7) & 0xff, (y / 5) & 0xff, ((x ^ y) / 3) & 0xff);
        }
    }
    fill(folder, c.marks, c.side);
    if (!map.save(picture)) {
        std::printf("FAIL: the map picture could not be written\n");
        return false;
    }
    const QString exported = QDir(folder).filePath(QStringLiteral("exported.png"));
    const QString bare = QDir(folder).filePath(QStringLiteral("bare.png"));
    std::vector<double> exportTimes;
    std::vector<double> bareTimes;
    bool ok = true;
    for (int i = 0; i < c.runs; ++i) {
        const double e = inChild("export", folder, picture, exported);
        const double b = inChild("bare", folder, picture, bare);
        ok = ok && e > 0 && b > 0;
        exportTimes.push_back(e);
        bareTimes.push_back(b);
    }
    const double e = bench::median(exportTimes);
    const double b = bench::median(bareTimes);
    std::printf("%s: %lld marks on %d x %d: export %.2f s, bare QPainter %.2f s\n", c.name, c.marks,
                c.side, c.side, e, b);
    char what[200];
    std::snprintf(what, sizeof what, "%s: export against bare painting: ratio %.2f (limit %.1f)",
                  c.name, b > 0 ? e / b : 0.0, kTimeLimit);
    return bench::check(ok && e <= kTimeLimit * b, what);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 6 && std::strcmp(argv[1], kChild) == 0) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QGuiApplication app(argc, argv);
        return runChild(argv[2], QString::fromLocal8Bit(argv[3]), QString::fromLocal8Bit(argv[4]),
                        QString::fromLocal8Bit(argv[5]));
    }
    QCoreApplication app(argc, argv);
    QTemporaryDir temp;
    if (!temp.isValid()) {
        std::printf("FAIL: no temporary folder\n");
        return 1;
    }
    std::printf(
        "Export of a map's marks to a PNG picture against painting them bare (each run "
        "in a fresh process)\n\n");
    bool pass = true;
    try {
        pass = measure(temp, {"1,000 marks", 1'000, 4000, 5}) && pass;
        pass = measure(temp, {"1,000,000 marks", 1'000'000, 4000, 1}) && pass;
    } catch (const platform::DbError& error) {
        std::printf("FAIL: %s\n", error.what());
        return 1;
    }
    std::printf("\n%s\n", pass ? "PASS" : "FAIL");
    return pass ? 0 : 1;
}

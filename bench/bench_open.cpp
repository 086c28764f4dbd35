// Open Image of an 8000 x 8000 PNG map, as the user waits for it: the main window of the real
// program is shown, File > Open Image is chosen and its dialog answers with the file at once;
// the time runs until the window has painted the new picture and answers events again. That
// may cost at most 1.5 times what decoding the same file alone with QImageReader costs.
//
// Separately, the time until the working copy of the picture is complete on disk is reported,
// and the working copy is checked to be the picture that was opened.
//
// The map file is made here: a pattern of areas, roads and names that compresses about as a
// real map does. Decoding and opening alternate, and the medians are compared.

#include "BenchSupport.h"
#include "BenchWindow.h"
#include "app/Program.h"
#include "canvas/PictureFiles.h"
#include "platform/DataFolder.h"
#include "platform/PictureBox.h"
#include "shell/Form1.h"
#include "ui_form1.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QLineEdit>
#include <QTemporaryDir>

#include <cstdio>
#include <vector>

using bench::Clock;
using bench::millisecondsSince;

namespace {

constexpr int kSide = 8000;
constexpr int kRuns = 3;
constexpr double kLimit = 1.5;
// As much as the program lets its image reader take, for a picture this size.
constexpr int kAllocationLimitMb = 1024;

// Decodes the file alone, as the image reader does it; the milliseconds it took.
double decodeAlone(const QString& path, QImage* decoded = nullptr) {
    QImageReader::setAllocationLimit(kAllocationLimitMb);
    const Clock::time_point start = Clock::now();
    QImageReader reader(path);
    const QImage image = reader.read();
    const double ms = millisecondsSince(start);
    if (image.size() != QSize(kSide, kSide)) {
        std::printf("FAIL: %s could not be decoded: %s\n", qPrintable(path),
                    qPrintable(reader.errorString()));
        std::exit(2);
    }
    if (decoded) {
        *decoded = image;
    }
    return ms;
}

// Whether the working copy is all on disk: there, and for a PNG, ending with its end chunk
// (a write that is still going on has not reached it); for another format, its size has stayed
// the same since the last look.
bool workingCopyComplete(const QString& path, qint64* lastSize) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    const qint64 size = file.size();
    if (QFileInfo(path).suffix().compare(QLatin1String("png"), Qt::CaseInsensitive) == 0) {
        static const QByteArray kEnd = QByteArray::fromHex("0000000049454e44ae426082");
        return size >= kEnd.size() && file.seek(size - kEnd.size()) &&
               file.read(kEnd.size()) == kEnd;
    }
    const bool stable = size > 0 && size == *lastSize;
    *lastSize = size;
    return stable;
}

struct OpenTimes {
    double shownMs = 0;        // until the window painted the picture and answered
    double workingCopyMs = 0;  // until the working copy was complete on disk
    QString workingCopy;
};

// Opens the map in the real program, in a data folder of its own, with its window shown.
OpenTimes openInProgram(const QString& map, const QString& dataPath) {
    OpenTimes times;
    const platform::DataFolder folder(dataPath);
    bench::ProgramWindow window(folder);
    const Clock::time_point start = Clock::now();
    times.shownMs = window.open(map, bench::ProgramWindow::Opening::OpenImage);
    Ui::Form1& ui = window.ui();
    if (ui.Picture1->document().image().size() != QSize(kSide, kSide)) {
        std::printf("FAIL: the map did not open (map name \"%s\")\n", qPrintable(ui.Text9->text()));
        std::exit(2);
    }
    times.workingCopy = canvas::workingCopyPath(folder);
    qint64 lastSize = -1;
    // The loop sleeps between looks, so a write on another thread has the cores it needs.
    if (!bench::runEventsUntil([&] { return workingCopyComplete(times.workingCopy, &lastSize); },
                               300000, 5)) {
        std::printf("FAIL: no complete working copy at %s after five minutes\n",
                    qPrintable(times.workingCopy));
        std::exit(2);
    }
    times.workingCopyMs = millisecondsSince(start);
    return times;
}

}  // namespace

int main(int argc, char* argv[]) {
    bench::PrivateX x;
    QApplication app(argc, argv);
    bench::TempFolder temp;
    const QString map = temp.filePath(QStringLiteral("map8000.png"));
    Clock::time_point start = Clock::now();
    const QImage picture = bench::mapLikePicture(kSide);
    if (!bench::writeMapFile(picture, map)) {
        std::printf("FAIL: cannot write %s\n", qPrintable(map));
        return 1;
    }
    std::printf("made an %dx%d PNG map of %.1f MB in %.0f ms\n", kSide, kSide,
                double(QFileInfo(map).size()) / 1e6, millisecondsSince(start));

    decodeAlone(map);  // not timed: the file in the page cache, the reader's plugin loaded
    std::vector<double> decodes;
    std::vector<double> opens;
    std::vector<double> workingCopies;
    QString lastWorkingCopy;
    for (int run = 0; run < kRuns; ++run) {
        decodes.push_back(decodeAlone(map));
        const OpenTimes times =
            openInProgram(map, temp.filePath(QStringLiteral("data%1").arg(run)));
        opens.push_back(times.shownMs);
        workingCopies.push_back(times.workingCopyMs);
        lastWorkingCopy = times.workingCopy;
        std::printf(
            "run %d: decoding alone %.0f ms; Open Image until painted %.0f ms; working copy "
            "on disk after %.0f ms\n",
            run + 1, decodes.back(), opens.back(), workingCopies.back());
    }

    const double decode = bench::median(decodes);
    const double open = bench::median(opens);
    const double ratio = open / decode;
    std::printf("decoding the file alone with QImageReader: median %.0f ms\n", decode);
    std::printf("Open Image until the window painted the picture and answered: median %.0f ms\n",
                open);
    std::printf("working copy complete on disk: median %.0f ms after choosing the file (%.1f MB)\n",
                bench::median(workingCopies), double(QFileInfo(lastWorkingCopy).size()) / 1e6);
    std::printf("ratio Open Image / decoding: %.2f (limit %.1f)\n", ratio, kLimit);

    // The working copy holds the map's every pixel (the last run's, read back once).
    QImageReader::setAllocationLimit(kAllocationLimitMb);
    const QImage copy = QImageReader(lastWorkingCopy).read().convertToFormat(QImage::Format_RGB32);
    bool ok = true;
    ok &= bench::check(copy == picture, "the working copy on disk is the picture opened");
    ok &= bench::check(ratio <= kLimit,
                       "Open Image of an 8000x8000 PNG within 1.5 times decoding it alone");
    return ok ? 0 : 1;
}

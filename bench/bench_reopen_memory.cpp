// The memory a reopened map holds, in the real program on xcb under a private X server (Xvfb),
// as on a desktop: its main window shown, an 8000 x 8000 map opened through File > Open Image,
// then reopened with "Open Tessmar Image...." and its 10,000 stored marks drawn (squares and
// circles spread over the whole map, each with its two labels and six column lines). Each
// measurement is a fresh process, taken once the window has painted and answers.
//
// 1. The resident memory after the reopening may be at most 1.2 times the memory after Open
//    Image, plus what the marks themselves cost: the same 10,000 marks reopened on a 1000 x 1000
//    map, less that map after Open Image. So the map's picture is held once, and its figures
//    cost no second picture.

#include "BenchSupport.h"
#include "BenchWindow.h"
#include "ScatteredMarks.h"
#include "app/Program.h"
#include "canvas/PictureFiles.h"
#include "mapdb/SqliteMarkStore.h"
#include "platform/Database.h"
#include "platform/MapUnits.h"
#include "platform/PictureBox.h"
#include "shell/Form1.h"
#include "ui_form1.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <malloc.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr double kMemoryLimit = 1.2;
constexpr int kMarks = 10'000;
constexpr const char* kChild = "--memory-child";

// In the child: the program on the data folder, the map opened, and (with reopen) reopened
// with its stored marks; prints the resident bytes then, or fails.
int runChild(const QString& dataPath, const QString& map, bool reopen) {
    bench::AnsweringDialogs dialogs;
    app::Program program(dialogs, platform::DataFolder(dataPath));
    program.start(QString());
    Ui::Form1& ui = program.mainWindow().ui();
    bench::PaintCounter painted(*ui.Picture1);
    bench::waitUntilPaintedAndAnswering(painted, 0);
    dialogs.fileToOpen = map;
    std::vector<QAction*> commands{ui.Open};
    if (reopen) {
        commands.push_back(ui.Loads);
    }
    for (QAction* command : commands) {
        const int before = painted.paints();
        command->trigger();
        bench::runEventsUntil([&] { return !program.drawingMarks(); });  // marks come in slices
        bench::waitUntilPaintedAndAnswering(painted, before);
        // The working copy that Open Image writes in the background holds the picture only
        // while it is written.
        bench::runEventsUntil([&] { return !program.pictureFiles().workingCopy().busy(); });
    }
    const int expected = reopen ? kMarks : 0;
    if (!dialogs.messages.isEmpty() || ui.Text9->text() != QFileInfo(map).fileName() ||
        ui.Picture1->document().items().count() < 2 * expected) {
        std::printf("the map did not open with its marks\n");
        return 2;
    }
    malloc_trim(0);  // what was freed on the way does not count as held
    std::printf("%ld\n", residentBytes());
    return 0;
}

long inChild(const QString& dataPath, const QString& map, bool reopen) {
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {QLatin1String(kChild), dataPath, map,
                 reopen ? QStringLiteral("reopen") : QStringLiteral("open")});
    if (!child.waitForFinished(600'000) || child.exitCode() != 0) {
        return -1;
    }
    return child.readAllStandardOutput().trimmed().toLong();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], kChild) == 0) {
        QApplication app(argc, argv);  // on the X server of the process that started it
        return runChild(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                        std::strcmp(argv[4], "reopen") == 0);
    }
    bench::PrivateX x;                // the children show their windows there
    QGuiApplication app(argc, argv);  // the map pictures are drawn with fonts
    bench::TempFolder temp;
    std::printf("Memory after reopening a map with %d marks (each in a fresh process)\n\n", kMarks);
    long open[2] = {};
    long reopened[2] = {};
    const int sides[2] = {8000, 1000};
    for (int i = 0; i < 2; ++i) {
        const QString data = temp.filePath(QStringLiteral("data%1").arg(sides[i]));
        QDir().mkpath(data);
        const QString map = temp.filePath(QStringLiteral("map%1.png").arg(sides[i]));
        if (!bench::writeMapFile(bench::mapLikePicture(sides[i]), map)) {
            std::printf("FAIL: cannot write %s\n", qPrintable(map));
            return 1;
        }
        try {
            bench::storeScatteredMarks(data, QFileInfo(map).fileName(), kMarks, sides[i]);
        } catch (const platform::DbError& error) {
            std::printf("FAIL: %s\n", error.what());
            return 1;
        }
        open[i] = inChild(data, map, false);
        reopened[i] = inChild(data, map, true);
        std::printf("%d x %d map: %.1f MB after Open Image, %.1f MB reopened with its marks\n",
                    sides[i], sides[i], double(open[i]) / 1e6, double(reopened[i]) / 1e6);
    }
    const long marksCost = reopened[1] - open[1];
    const double limit = kMemoryLimit * double(open[0]) + double(marksCost);
    std::printf("the marks' own cost: %.1f MB\n\n", double(marksCost) / 1e6);
    char what[200];
    std::snprintf(what, sizeof what,
                  "reopened 8000 x 8000 map: %.1f MB against %.1f MB allowed (%.1f x %.1f MB + "
                  "%.1f MB)",
                  double(reopened[0]) / 1e6, limit / 1e6, kMemoryLimit, double(open[0]) / 1e6,
                  double(marksCost) / 1e6);
    const bool measured = open[0] > 0 && open[1] > 0 && reopened[0] > 0 && reopened[1] > 0;
    const bool pass = bench::check(measured && double(reopened[0]) <= limit, what);
    std::printf("\n%s\n", pass ? "PASS" : "FAIL");
    return pass ? 0 : 1;
}

#pragma once

// Helpers for benchmarks of the real main window: a private X server to show it on xcb, the
// program on a data folder with its window shown and a map opened in it, dialogs that answer at
// once, mouse events sent to the picture as the window system sends them, waiting for the
// window to paint and answer and timing a command until it has, and map pictures that look and
// compress like real maps.
//
// A benchmark of the window starts a PrivateX before its QApplication, so the window is shown on
// xcb in a server of its own, then opens a ProgramWindow and times commands given to it with
// timedUntilPainted().

#include "BenchSupport.h"
#include "app/Program.h"
#include "mapdb/MarkStore.h"
#include "platform/DataFolder.h"
#include "platform/Dialogs.h"
#include "platform/Failure.h"
#include "platform/PictureBox.h"
#include "shell/Form1.h"
#include "ui_form1.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFileInfo>
#include <QFont>
#include <QImage>
#include <QImageWriter>
#include <QLineEdit>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPointer>
#include <QRegion>
#include <QStringList>
#include <QTemporaryDir>
#include <QWidget>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>

namespace bench {

// A private X server (Xvfb) for as long as the object lives, started before the application
// object so the program's window is shown on xcb there, as on a desktop. The server ends with
// the benchmark, even when that is killed.
class PrivateX {
  public:
    // Starts the server and points DISPLAY and QT_QPA_PLATFORM at it; exits the benchmark with
    // a failure when there is no Xvfb or it does not come up. The benchmark's output goes out
    // line by line from here on, each figure as soon as it is printed.
    PrivateX() {
        std::setvbuf(stdout, nullptr, _IOLBF, 0);
        int display[2];
        if (pipe(display) != 0) {
            fail("no pipe for the X server's display number");
        }
        pid_ = fork();
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            close(display[0]);
            // Its notes about the displays it tried go nowhere.
            const int null = open("/dev/null", O_WRONLY);
            if (null >= 0) {
                dup2(null, STDERR_FILENO);
            }
            const std::string fd = std::to_string(display[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1400x900x24",
                   "-nolisten", "tcp", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(display[1]);
        std::string number;
        char c = 0;
        // Xvfb writes its display number and a newline once it takes clients.
        while (read(display[0], &c, 1) == 1 && c != '\n') {
            number += c;
        }
        close(display[0]);
        if (pid_ < 0 || number.empty()) {
            fail("no private X server (Xvfb) came up");
        }
        const std::string name = ":" + number;
        setenv("DISPLAY", name.c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        std::printf("platform: xcb on a private X server (Xvfb, display %s)\n", name.c_str());
    }
    ~PrivateX() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    PrivateX(const PrivateX&) = delete;
    PrivateX& operator=(const PrivateX&) = delete;

  private:
    [[noreturn]] static void fail(const char* what) {
        std::printf("FAIL: %s\n", what);
        std::exit(2);
    }
    pid_t pid_ = -1;
};

// The user's answers to the program's dialogs: the open dialog chooses `fileToOpen`, a message
// is noted (and printed, since a benchmark expects none), anything else is cancelled.
class AnsweringDialogs final : public platform::Dialogs, public platform::FailureReport {
  public:
    QString fileToOpen;
    QStringList messages;

    std::optional<QString> openFile(QWidget*, const QString&, const QString&,
                                    const QString&) override {
        if (fileToOpen.isEmpty()) {
            return std::nullopt;
        }
        return fileToOpen;
    }
    std::optional<QString> saveFile(QWidget*, const QString&, const QString&,
                                    const QString&) override {
        return std::nullopt;
    }
    bool choosePrinter(QWidget*, QPrinter&) override { return false; }
    void message(QWidget*, const QString& text) override {
        messages << text;
        std::fprintf(stderr, "message: %s\n", qPrintable(text));
    }
    void tell(const platform::Failure& failure, const QString& action) override {
        message(nullptr, platform::failureMessage(failure, action));
    }
    void note(const platform::Failure& failure, const QString& action) override {
        message(nullptr, platform::failureLine(failure, action));
    }
};

// Counts the paint events a widget gets (only those at which `counts` holds, when it is given:
// the paints that show what a command waits for), and gathers the area every paint covers.
class PaintCounter final : public QObject {
  public:
    explicit PaintCounter(QWidget& widget, std::function<bool()> counts = {})
        : widget_(&widget), counts_(std::move(counts)) {
        widget.installEventFilter(this);
    }
    ~PaintCounter() override {
        if (widget_) {
            widget_->removeEventFilter(this);
        }
    }
    int paints() const { return paints_; }
    // The widget's pixels painted since the counter began or since forgetArea().
    const QRegion& area() const { return area_; }
    void forgetArea() { area_ = QRegion(); }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == widget_ && event->type() == QEvent::Paint) {
            area_ += static_cast<QPaintEvent*>(event)->region();
            if (!counts_ || counts_()) {
                ++paints_;
            }
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    QPointer<QWidget> widget_;
    std::function<bool()> counts_;
    int paints_ = 0;
    QRegion area_;
};

// Runs the event loop, as the program's own loop would, until done() holds: false if it has
// not after timeoutMs. With pollMs, the loop sleeps that long between rounds, leaving the
// machine's cores to other threads.
inline bool runEventsUntil(const std::function<bool()>& done, int timeoutMs = 120000,
                           int pollMs = 0) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (Clock::now() > deadline) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (pollMs > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(pollMs));
        }
    }
    return true;
}

// Runs the event loop until the counted widget has painted since it had paintsBefore paints,
// and an event posted now has come back: the window shows the change and answers again.
// Exits the benchmark if that does not happen within two minutes.
inline void waitUntilPaintedAndAnswering(const PaintCounter& counter, int paintsBefore,
                                         const char* after = "the command") {
    bool answered = false;
    QObject receiver;
    QMetaObject::invokeMethod(
        &receiver, [&answered] { answered = true; }, Qt::QueuedConnection);
    if (!runEventsUntil([&] { return answered && counter.paints() > paintsBefore; })) {
        std::printf("FAIL: the window did not paint and answer within two minutes after %s\n",
                    after);
        std::exit(2);
    }
}

// Runs the event loop until an event posted now has come back.
inline void waitUntilAnswering() {
    bool answered = false;
    QObject receiver;
    QMetaObject::invokeMethod(
        &receiver, [&answered] { answered = true; }, Qt::QueuedConnection);
    if (!runEventsUntil([&] { return answered; })) {
        std::printf("FAIL: the window did not answer within two minutes\n");
        std::exit(2);
    }
}

// Runs what and the event loop until the counted widget has painted and the window answers
// again: the ms that took. Exits the benchmark if that does not happen within two minutes.
inline double timedUntilPainted(const PaintCounter& counter, const std::function<void()>& what,
                                const char* after = "the command") {
    const int paintsBefore = counter.paints();
    const Clock::time_point start = Clock::now();
    what();
    waitUntilPaintedAndAnswering(counter, paintsBefore, after);
    return millisecondsSince(start);
}

// Sends a mouse event to a widget at a point of it, as the window system would: a press or a
// release of the left button, or a move with the buttons held.
inline void sendMouse(QWidget& to, QEvent::Type type, QPointF at, Qt::MouseButtons held) {
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, at, to.mapToGlobal(at), button, held, Qt::NoModifier);
    QApplication::sendEvent(&to, &event);
}

// The real program on a data folder of its own (or on a store of the caller's), its main window
// shown, painted and active, with a map opened in it when asked.
class ProgramWindow {
  public:
    enum class Opening {
        OpenImage,        // File > Open Image
        OpenStoredMarks,  // "Open Tessmar Image....": the picture with the map's stored marks
    };

    explicit ProgramWindow(const platform::DataFolder& folder,
                           std::unique_ptr<mapdb::MarkStore> store = nullptr)
        : program_(store ? std::make_unique<app::Program>(dialogs_, folder, std::move(store),
                                                          app::Program::Sources{})
                         : std::make_unique<app::Program>(dialogs_, folder)) {
        program_->start(QString());
        waitUntilPaintedAndAnswering(painted(), 0, "the start");
        program_->mainWindow().activateWindow();
        waitUntilAnswering();
    }
    explicit ProgramWindow(const QString& dataPath,
                           std::unique_ptr<mapdb::MarkStore> store = nullptr)
        : ProgramWindow(platform::DataFolder(dataPath), std::move(store)) {}

    // Opens a map with the item Square, "hotel" and "300m2" chosen; the ms until the window has
    // painted it and answers. Exits the benchmark when it does not open or gives a message.
    double open(const QString& map, Opening opening) {
        Ui::Form1& form = ui();
        form.Combo1->setCurrentText(QStringLiteral("Square"));
        form.Combo7->setCurrentText(QStringLiteral("hotel"));
        form.Combo8->setCurrentText(QStringLiteral("300m2"));
        dialogs_.fileToOpen = map;
        const double ms = timedUntilPainted(
            [&] {
                (opening == Opening::OpenImage ? form.Open : form.Loads)->trigger();
                // A reopen's marks come in slices, each painted: it is done when the last is.
                runEventsUntil([&] { return !program_->drawingMarks(); });
            },
            "opening the map");
        if (!dialogs_.messages.isEmpty() || form.Text9->text() != QFileInfo(map).fileName()) {
            std::printf("FAIL: %s did not open\n", qPrintable(map));
            std::exit(2);
        }
        return ms;
    }

    app::Program& program() { return *program_; }
    Ui::Form1& ui() { return program_->mainWindow().ui(); }
    platform::PictureBox& box() { return *ui().Picture1; }
    AnsweringDialogs& dialogs() { return dialogs_; }
    const QStringList& messages() const { return dialogs_.messages; }
    // Counts the picture box's paints. Clear Form builds the main window anew: the count starts
    // again on the new window's box.
    PaintCounter& painted() {
        if (countedBox_ != &box()) {
            painted_ = std::make_unique<PaintCounter>(box());
            countedBox_ = &box();
        }
        return *painted_;
    }

    // Runs what and times it until the picture box has painted and the window answers.
    double timedUntilPainted(const std::function<void()>& what, const char* after) {
        return bench::timedUntilPainted(painted(), what, after);
    }
    // A mouse event on the picture box at a point in map units.
    void mouseAtUnits(QEvent::Type type, QPointF units, Qt::MouseButtons held) {
        sendMouse(box(), type, box().unitsToWidget(units), held);
    }

  private:
    AnsweringDialogs dialogs_;
    std::unique_ptr<app::Program> program_;
    std::unique_ptr<PaintCounter> painted_;
    QPointer<QWidget> countedBox_;
};

namespace detail {

inline std::uint32_t mix(std::uint32_t value) {
    value ^= value >> 16;
    value *= 0x7feb352du;
    value ^= value >> 15;
    value *= 0x846ca68bu;
    value ^= value >> 16;
    return value;
}

inline std::uint32_t hash2(int x, int y) {
    return mix(std::uint32_t(x) * 0x9e3779b1u ^ mix(std::uint32_t(y) + 0x632be5abu));
}

}  // namespace detail

// A picture that looks and compresses like a map: areas of a few flat colours (land, water,
// parks, built-up blocks) with wavy borders, some with a fine texture (woods, relief), a
// network of main roads with outlines and of minor streets, all antialiased, and place names.
// The same side always gives the same picture.
inline QImage mapLikePicture(int side) {
    QImage image(side, side, QImage::Format_RGB32);
    static constexpr QRgb kAreas[] = {0xfff2efe9, 0xffc8facc, 0xffaad3df, 0xffe0dfdf,
                                      0xfff5e9c6, 0xffadd19e, 0xffd9d0c9, 0xfff2dad9};
    constexpr int kAreaPixels = 330;
    std::vector<int> shiftX(static_cast<std::size_t>(side));
    std::vector<int> shiftY(static_cast<std::size_t>(side));
    for (int i = 0; i < side; ++i) {
        shiftX[std::size_t(i)] =
            int(std::lround(70 * std::sin(i / 83.0) + 25 * std::sin(i / 17.0))) + 1000;
        shiftY[std::size_t(i)] =
            int(std::lround(70 * std::cos(i / 97.0) + 25 * std::sin(i / 23.0))) + 1000;
    }
    for (int y = 0; y < side; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < side; ++x) {
            const int areaX = (x + shiftX[std::size_t(y)]) / kAreaPixels;
            const int areaY = (y + shiftY[std::size_t(x)]) / kAreaPixels;
            const std::uint32_t area = detail::hash2(areaX, areaY);
            QRgb colour = kAreas[area % std::size(kAreas)];
            if ((area >> 8) % 4 == 0) {
                // Woods and relief: a few shades of the area's colour.
                const int shade = int(detail::hash2(x >> 1, y >> 1) % 4) * 6 - 9;
                colour = qRgb(std::clamp(qRed(colour) + shade, 0, 255),
                              std::clamp(qGreen(colour) + shade, 0, 255),
                              std::clamp(qBlue(colour) + shade, 0, 255));
            }
            row[x] = colour;
        }
    }

    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Roads wander a little off their grid lines.
    auto road = [&](bool across, int at, int seed) {
        QPainterPath path;
        for (int along = -200; along <= side + 200; along += 400) {
            const double off = double(detail::hash2(seed, along) % 81) - 40;
            const QPointF point = across ? QPointF(along, at + off) : QPointF(at + off, along);
            if (along == -200) {
                path.moveTo(point);
            } else {
                path.lineTo(point);
            }
        }
        return path;
    };
    for (int at = 55; at < side; at += 110) {
        const QPen street(QColor(0xffffff), 2.5);
        painter.strokePath(road(true, at, at * 3 + 1), street);
        painter.strokePath(road(false, at, at * 5 + 2), street);
    }
    for (int at = 150; at < side; at += 440) {
        for (const bool across : {true, false}) {
            const QPainterPath path = road(across, at, at * 7 + (across ? 3 : 4));
            painter.strokePath(path, QPen(QColor(0x9c8a6e), 9));
            painter.strokePath(path, QPen(QColor(0xfcd6a4), 6));
        }
    }
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(13);
    painter.setFont(font);
    painter.setPen(QColor(0x333333));
    static const char* const kSyllables[] = {"ma", "rin", "tes", "bor", "ka",  "ven",
                                             "lu", "dor", "sel", "ham", "ost", "ria"};
    for (int y = 40; y < side; y += 120) {
        for (int x = 30 + (y / 120 % 3) * 70; x < side; x += 260) {
            QString name;
            const std::uint32_t h = detail::hash2(x, y);
            for (int s = 0; s < 2 + int(h % 3); ++s) {
                name += QLatin1String(kSyllables[(h >> (4 * s)) % std::size(kSyllables)]);
            }
            name[0] = name[0].toUpper();
            painter.drawText(QPointF(x, y), name);
        }
    }
    painter.end();
    return image;
}

// Writes a map picture as PNG, quickly: zlib's fastest level (the PNG writer's quality 85),
// which packs such a map about 10 to 1 where the default level packs it 12 to 1.
inline bool writeMapFile(const QImage& image, const QString& path) {
    QImageWriter writer(path, "png");
    writer.setQuality(85);
    return writer.write(image);
}

// Writes a map picture of side x side pixels (mapLikePicture) into a folder as map<side>.png;
// exits the benchmark when it cannot.
inline QString writeMap(const QTemporaryDir& folder, int side) {
    const QString path = folder.filePath(QStringLiteral("map%1.png").arg(side));
    if (!writeMapFile(mapLikePicture(side), path)) {
        std::printf("FAIL: cannot write %s\n", qPrintable(path));
        std::exit(2);
    }
    return path;
}

}  // namespace bench

#pragma once

// Helpers for benchmarks of the real main window: dialogs that answer at once, waiting for the
// window to paint and answer, and map pictures that look and compress like real maps.

#include "BenchSupport.h"
#include "platform/Dialogs.h"
#include "platform/Failure.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFont>
#include <QImage>
#include <QImageWriter>
#include <QMetaObject>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <thread>

namespace bench {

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

// Counts the paint events a widget gets.
class PaintCounter final : public QObject {
  public:
    explicit PaintCounter(QWidget& widget) : widget_(&widget) { widget.installEventFilter(this); }
    ~PaintCounter() override {
        if (widget_) {
            widget_->removeEventFilter(this);
        }
    }
    int paints() const { return paints_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == widget_ && event->type() == QEvent::Paint) {
            ++paints_;
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    QPointer<QWidget> widget_;
    int paints_ = 0;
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

}  // namespace bench

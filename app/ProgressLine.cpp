#include "app/ProgressLine.h"

#include <unistd.h>

namespace app {

namespace {

constexpr qint64 kIntervalMs = 100;

}  // namespace

void say(std::FILE* stream, const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

ProgressLine::ProgressLine(std::FILE* stream)
    : stream_(stream), terminal_(::isatty(::fileno(stream)) == 1) {}

ProgressLine::~ProgressLine() {
    end();
}

void ProgressLine::show(const QString& stage, const QString& text, bool last) {
    if (!terminal_ || (stage == openStage_ && !last && sinceShown_.isValid() &&
                       sinceShown_.elapsed() < kIntervalMs)) {
        return;
    }
    say(stream_, QStringLiteral("\r") + text + (last ? QStringLiteral("\n") : QString()));
    openStage_ = last ? QString() : stage;
    sinceShown_.start();
}

void ProgressLine::end() {
    if (!openStage_.isEmpty()) {
        say(stream_, QStringLiteral("\n"));
        openStage_.clear();
    }
}

}  // namespace app

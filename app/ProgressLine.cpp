/*
 * Keeps one terminal line rewriting itself while a long task runs, and escapes control characters
 * in text bound for a terminal. Output passes through say(), which flushes the stream at once; the
 * line stays open between steps until a last step or end() breaks it.
 */
#include "app/ProgressLine.h"

#include <unistd.h>

namespace app {

namespace {

constexpr qint64 kIntervalMs = 100;

}  // namespace

QString escapedForTerminal(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        const bool framing = c == u'\n' || (c == u'\r' && i == 0);
        const bool control = c < 0x20 || c == 0x7f || (c >= 0x80 && c <= 0x9f);
        if (!control || framing) {
            out += text.at(i);
        } else {
            const int digits = c < 0x80 ? 2 : 4;
            out += (digits == 2 ? QStringLiteral("\\x") : QStringLiteral("\\u")) +
                   QStringLiteral("%1").arg(uint(c), digits, 16, QLatin1Char('0')).toUpper();
        }
    }
    return out;
}

void say(std::FILE* stream, const QString& text) {
    const bool terminal = ::isatty(::fileno(stream)) == 1;
    std::fputs((terminal ? escapedForTerminal(text) : text).toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

ProgressLine::ProgressLine(std::FILE* stream)
    : stream_(stream), terminal_(::isatty(::fileno(stream)) == 1) {}

ProgressLine::~ProgressLine() {
    end();
}

void ProgressLine::show(const QString& stage, const QString& text, bool last) {
    // A finished stage leaves openStage_ empty, so the next one shows at once. Within a stage, a
    // step 60 ms after the last one shown is dropped, one after 100 ms is written.
    if (!terminal_ || (stage == openStage_ && !last && sinceShown_.isValid() &&
                       sinceShown_.elapsed() < kIntervalMs)) {
        return;
    }
    say(stream_, QStringLiteral("\r") + text + (last ? QStringLiteral("\n") : QString()));
    openStage_ = last ? QString() : stage;
    sinceShown_.start();
}

void ProgressLine::end() {
    // Does nothing when no line is open, so the destructor can call it after a last step.
    if (!openStage_.isEmpty()) {
        say(stream_, QStringLiteral("\n"));
        openStage_.clear();
    }
}

}  // namespace app

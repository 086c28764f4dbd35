// A probe for the start-up benchmark: a generic Qt plugin that Qt loads into any Qt program
// started with QT_QPA_GENERIC_PLUGINS=paintprobe and QT_PLUGIN_PATH naming the folder above
// generic/. It watches the program's events; once the first top-level window has been shown and
// painted and the event loop answers after that paint, it writes one line to standard output:
//
//     <shown> <answered> <width> <height> <window flags>
//
// the two times on the monotonic clock in nanoseconds (the clock the benchmark started the
// process by), the window's size and its flags, and ends the process at once.

#include <QCoreApplication>
#include <QEvent>
#include <QGenericPlugin>
#include <QMetaObject>
#include <QObject>
#include <QWidget>

#include <unistd.h>

#include <chrono>
#include <cstdio>

namespace {

long long now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

class PaintProbe final : public QObject {
  public:
    PaintProbe() {
        if (QCoreApplication* application = QCoreApplication::instance()) {
            application->installEventFilter(this);
        }
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!watched->isWidgetType() || !static_cast<QWidget*>(watched)->isWindow()) {
            return false;
        }
        auto* window = static_cast<QWidget*>(watched);
        if (event->type() == QEvent::Show && shown_ == 0) {
            shown_ = now();
        } else if (event->type() == QEvent::Paint && shown_ != 0 && !painted_) {
            painted_ = true;
            // Comes back once the paint, and the flush to the screen after it, are through.
            QMetaObject::invokeMethod(
                this, [this, window] { report(*window); }, Qt::QueuedConnection);
        }
        return false;
    }

  private:
    void report(const QWidget& window) {
        std::printf("%lld %lld %d %d %u\n", shown_, now(), window.width(), window.height(),
                    unsigned(window.windowFlags().toInt()));
        std::fflush(stdout);
        _exit(0);
    }

    long long shown_ = 0;
    bool painted_ = false;
};

class PaintProbePlugin final : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "paintprobe.json")

  public:
    QObject* create(const QString&, const QString&) override { return new PaintProbe; }
};

}  // namespace

#include "paintprobe.moc"

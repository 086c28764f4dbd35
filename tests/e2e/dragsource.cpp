// A window that a test drags from, as a file manager does: a press on it starts a drag of the
// files named on its command line (their URLs, with their paths as text) or, with --text, of
// that text alone. It runs the drag through the window system, so the drop reaches the target
// as any drop from another program does, and prints what the target did with it.
#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>
#include <QWidget>

#include <cstdio>

namespace {

class DragSource : public QWidget {
  public:
    explicit DragSource(QStringList arguments) : arguments_(std::move(arguments)) {
        setWindowTitle(QStringLiteral("Drag source"));
        setFixedSize(160, 100);
    }

  protected:
    void mousePressEvent(QMouseEvent*) override {
        auto* mime = new QMimeData;
        if (arguments_.value(0) == QLatin1String("--text")) {
            mime->setText(arguments_.value(1));
        } else {
            QList<QUrl> urls;
            for (const QString& path : arguments_) {
                urls << QUrl::fromLocalFile(path);
            }
            mime->setUrls(urls);
            mime->setText(arguments_.join(QLatin1Char('\n')));
        }
        auto* drag = new QDrag(this);
        drag->setMimeData(mime);
        const Qt::DropAction done = drag->exec(Qt::CopyAction | Qt::LinkAction);
        std::printf("%s\n", done == Qt::IgnoreAction ? "refused" : "dropped");
        std::fflush(stdout);
    }

  private:
    QStringList arguments_;
};

}  // namespace

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    DragSource source(QApplication::arguments().mid(1));
    source.move(1180, 740);
    source.show();
    return QApplication::exec();
}

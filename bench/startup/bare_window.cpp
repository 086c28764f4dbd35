// The bare window the start-up benchmark compares the program with: an empty QMainWindow of
// the size and window flags given on the command line (those of the program's main window),
// shown, and the event loop run.
//
// Usage: bare_window WIDTH HEIGHT FLAGS

#include <QApplication>
#include <QMainWindow>

#include <cstdio>
#include <cstdlib>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: bare_window WIDTH HEIGHT FLAGS\n");
        return 2;
    }
    QMainWindow window;
    window.setWindowFlags(Qt::WindowFlags::fromInt(int(std::strtoul(argv[3], nullptr, 10))));
    window.setFixedSize(std::atoi(argv[1]), std::atoi(argv[2]));
    window.show();
    return QApplication::exec();
}

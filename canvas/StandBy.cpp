#include "canvas/StandBy.h"

#include "shell/MainWindowHost.h"
#include "ui_form4.h"

#include <QLayout>

namespace canvas {

Form4::Form4(QWidget* parent) : QMainWindow(parent), ui_(std::make_unique<Ui::Form4>()) {
    ui_->setupUi(this);
}

Form4::~Form4() = default;

void Form4::placeOnScreen() {
    ensurePolished();
    layout()->activate();
    // Where the original layout put the stand-by window's client area on the screen.
    const QPoint clientTopLeft(11, 50);
    setGeometry(QRect(clientTopLeft - centralWidget()->pos(), size()));
}

shell::Form1& rebuildBehindStandBy(shell::MainWindowHost& host,
                                   const std::function<void()>& beforeStandByGoes) {
    // Form4 exists only for the rebuild: it is made, shown, and gone again at its end, however
    // the rebuild ends.
    Form4 standBy;
    standBy.placeOnScreen();
    standBy.show();
    shell::Form1& form = host.rebuildMainWindow();
    if (beforeStandByGoes) {
        beforeStandByGoes();
    }
    return form;
}

}  // namespace canvas

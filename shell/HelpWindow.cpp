/*
 * Shows the built-in manual in a window of its own and lets the window title follow the page on
 * display.
 */
#include "shell/HelpWindow.h"

#include "shell/KeyboardAnswers.h"
#include "ui_helpwindow.h"

#include <QUrl>

namespace shell {

HelpWindow::HelpWindow(QWidget* parent) : QWidget(parent), ui_(std::make_unique<Ui::HelpWindow>()) {
    ui_->setupUi(this);
    setWindowFlags(Qt::Window);
    closeOnKeys(*this, {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)});
    // The window is titled as the page it shows.
    connect(ui_->Manual, &QTextBrowser::sourceChanged, this,
            [this] { setWindowTitle(ui_->Manual->documentTitle()); });
    // Comes after the connection above, because loading the page emits sourceChanged and that
    // gives the window its first title.
    ui_->Manual->setSource(QUrl(QString::fromLatin1(kManualUrl)));
}

HelpWindow::~HelpWindow() = default;

void HelpWindow::home() {
    ui_->Manual->home();
}

}  // namespace shell

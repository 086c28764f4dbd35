#include "editor/Form5.h"

#include "editor/PointerShapes.h"
#include "shell/Form1.h"
#include "shell/KeyboardAnswers.h"
#include "shell/PointerShapes.h"
#include "ui_form5.h"

#include <QComboBox>

namespace editor {

Form5::Form5(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::Form5>()) {
    ui_->setupUi(this);
    // Escape closes the window as its close box does (a dialog would only hide itself).
    shell::closeOnKeys(*this);
    // The main window's font, set the same way, so the captions fit their boxes alike; the
    // form's own style sheet (the window's colour) stays.
    setFont(shell::Form1::captionFont());
    setStyleSheet(styleSheet() + QStringLiteral("\n* { font-family: \"%1\"; font-size: %2px; }")
                                     .arg(QString::fromLatin1(shell::Form1::kFontFamily))
                                     .arg(shell::Form1::kFontPixelSize));
    // A window of its own (not a dialog kept over the main window), with a fixed single
    // border: the close box only, no resizing, no minimise or maximise.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(size());
    setSizeGripEnabled(false);

    // The lists show a text that is none of their entries ("Select item") until one is
    // chosen; typed text is taken as typed, never completed.
    for (QComboBox* combo : {ui_->Combo1, ui_->Combo2}) {
        combo->setCurrentIndex(-1);
        combo->setCompleter(nullptr);
        combo->setEditText(combo->property("initialText").toString());
    }

    setPointers();
}

Form5::~Form5() = default;

void Form5::setPointers() {
    ui_->Command1->setCursor(leftRightPointer());
    ui_->Command2->setCursor(leftRightPointer());
    ui_->Command5->setCursor(shell::handPointer());
    ui_->Command6->setCursor(shell::handPointer());
    ui_->Command3->setCursor(Qt::ForbiddenCursor);
    ui_->Command4->setCursor(hourglassPointer());
}

void Form5::showBusy(bool busy) {
    if (!busy) {
        unsetCursor();
        setPointers();
        return;
    }
    setCursor(Qt::BusyCursor);
    for (QWidget* button : {ui_->Command1, ui_->Command2, ui_->Command3, ui_->Command4,
                            ui_->Command5, ui_->Command6}) {
        button->setCursor(Qt::BusyCursor);
    }
}

void Form5::placeOnScreen() {
    // The client area's place in the original layout; a window manager puts its frame around
    // it.
    setGeometry(QRect(QPoint(267, 359), size()));
}

}  // namespace editor

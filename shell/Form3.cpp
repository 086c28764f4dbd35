/*
 * Builds the exit question as a fixed-size window of its own, in which Escape goes through the
 * same click as the "NO" button.
 */
#include "shell/Form3.h"

#include "shell/Form1.h"
#include "shell/KeyboardAnswers.h"
#include "ui_form3.h"

namespace shell {

Form3::Form3(QWidget* parent) : QWidget(parent), ui_(std::make_unique<Ui::Form3>()) {
    ui_->setupUi(this);
    setFont(Form1::captionFont());
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    // Must follow setupUi, since it freezes whatever size the form has set.
    setFixedSize(size());
    // Escape answers "NO", never "YES".
    answerKeys(*this, {QKeySequence(Qt::Key_Escape)}, [this] { ui_->Command2->click(); });
}

Form3::~Form3() = default;

void Form3::placeOnScreen() {
    setGeometry(QRect(kPlace, size()));
}

}  // namespace shell

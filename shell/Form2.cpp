/*
 * Builds the calendar window from its form and supplies today's date through a function that a
 * caller can swap for another.
 */
#include "shell/Form2.h"

#include "shell/Form1.h"
#include "shell/KeyboardAnswers.h"
#include "ui_form2.h"

namespace shell {

DateSource systemDate() {
    return [] { return QDate::currentDate(); };
}

Form2::Form2(QWidget* parent) : QWidget(parent), ui_(std::make_unique<Ui::Form2>()) {
    ui_->setupUi(this);
    setFont(Form1::captionFont());
    setWindowFlags(Qt::Window);
    closeOnKeys(*this);
}

Form2::~Form2() = default;

}  // namespace shell

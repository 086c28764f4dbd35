#pragma once

#include <QDate>
#include <QWidget>

#include <functional>
#include <memory>

namespace Ui {
class Form2;
}

namespace shell {

// Today's date; tests replace it.
using DateSource = std::function<QDate()>;
DateSource systemDate();

// The calendar window, built from form2.ui: a month calendar (Calendar1) with its month and
// year selectors, over a green background. A sizable window of its own; Escape closes it.
class Form2 : public QWidget {
    Q_OBJECT

  public:
    explicit Form2(QWidget* parent = nullptr);
    ~Form2() override;

    Ui::Form2& ui() { return *ui_; }

  private:
    std::unique_ptr<Ui::Form2> ui_;
};

}  // namespace shell

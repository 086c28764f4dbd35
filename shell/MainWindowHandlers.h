#pragma once

#include <QObject>
#include <QPoint>
#include <QString>
#include <QTime>

#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QTimer;

namespace platform {
class CommonDialog;
}

namespace shell {

class Form1;

// Where the pointer is on the screen, in pixels; tests replace it.
using PointerSource = std::function<QPoint()>;
PointerSource systemPointer();
// The time of day; tests replace it.
using TimeSource = std::function<QTime()>;
TimeSource systemTime();

// The cursor readout: "512 = X  ,  Y = 384" for the pointer at screen pixel 512, 384.
QString getCursor(const PointerSource& pointer);

// Start-up: the picture's tooltip asks for a map.
void startUp(Form1& form);
inline constexpr const char* kStartTooltip = "Open a Map to work with (Use File- Open)";

// "Insert ": appends Text10's text to Combo7's list, unchecked; Combo7's shown text stays.
void insertItem(const QLineEdit& text10, QComboBox& combo7);

// A click in the map-name box: its whole text becomes the file title last chosen in the dialog.
void takeFileTitle(QLineEdit& text9, const platform::CommonDialog& dialog);

// The clock's text: hh:mm:ss on the 24-hour clock.
QString clockText(QTime time);

// Writes the clock into its label at every tick of its timer (1000 ms).
class Clock : public QObject {
    Q_OBJECT

  public:
    Clock(QLabel& label, QTimer& timer, TimeSource now, QObject* parent = nullptr);
    void tick();

  private:
    QLabel& label_;
    TimeSource now_;
};

}  // namespace shell

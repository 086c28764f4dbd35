#pragma once

#include "mapdb/Marks.h"
#include "platform/DataFolder.h"
#include "shell/Form1.h"
#include "shell/MainWindowHandlers.h"

#include <QPointF>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <array>

namespace platform {
class Dialogs;
}

namespace shell {
class MarkLabels;
}  // namespace shell

namespace placement {

inline constexpr const char* kSquare = "Square";
inline constexpr const char* kCircle = "Circle";
// The circle preview's fill colour, 0x00BBGGRR (blue).
inline constexpr std::uint32_t kCircleFill = 0xFF0000;
inline constexpr int kSquarePen = 1;
inline constexpr int kCirclePen = 50;

// Press, drag and release on the map picture: the press puts the item and area labels on the
// picture and begins the mark's rows, the drag previews the chosen shape from the anchor to the
// pointer, the release stores where the drag ended and completes the mark. A mark is stored
// whole or not at all; when storing fails the user is told why and the mark's labels and column
// lines are taken back.
class Placement {
  public:
    Placement(platform::Dialogs& dialogs, platform::DataFolder folder, shell::MarkLabels& labels,
              shell::CursorSource cursor);

    // The window the gestures happen on (again after a rebuild). A mark still pending on the
    // previous window is abandoned.
    void attach(shell::Form1& form);

    void mouseDown(Qt::MouseButton button, QPointF point);
    void mouseMove(Qt::MouseButtons held, QPointF point);
    void mouseUp(Qt::MouseButton button, QPointF point);

    QPointF anchor() const { return anchor_; }
    int labelSlot() const { return labelSlot_; }
    bool markPending() const { return gesture_.button != Qt::NoButton; }

  private:
    // What a press changed on the window, so a mark that could not be stored is taken back.
    struct Gesture {
        Qt::MouseButton button = Qt::NoButton;  // the button that began it
        bool snapshotTaken = false;
        bool previewDrawn = false;
        QPointer<QWidget> itemLabel;
        QPointer<QWidget> areaLabel;
        std::array<QString, 6> columnsBefore;  // Text1..Text4, Text14, Text15
    };

    void takeBack();
    // Takes back the mark being placed and tells the user why it could not be stored.
    void fail(const QString& reason);

    platform::Dialogs& dialogs_;
    platform::DataFolder folder_;
    shell::MarkLabels& labels_;
    shell::CursorSource cursor_;
    QPointer<shell::Form1> form_;
    mapdb::MarkWriter writer_;
    Gesture gesture_;
    QPointF anchor_{0, 0};
    int labelSlot_ = 0;
};

}  // namespace placement

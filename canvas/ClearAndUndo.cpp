#include "canvas/ClearAndUndo.h"

#include "canvas/StandBy.h"
#include "platform/PictureBox.h"
#include "shell/Form1.h"
#include "shell/MainWindowHost.h"
#include "ui_form1.h"

#include <QImage>

namespace canvas {

void clearForm(shell::MainWindowHost& host) {
    // The map goes blank at once, before its window does.
    platform::PictureDocument& picture = host.mainWindow().ui().Picture1->document();
    picture.cls();
    picture.setPicture(QImage());
    rebuildBehindStandBy(host);
}

void undo(shell::Form1& form) {
    form.ui().Picture1->document().cls();
    form.shownMarks().drawingDropped();
}

}  // namespace canvas

#pragma once

#include <QPointF>
#include <QString>

namespace platform {
class PictureItem;
}

namespace shell {

class Form1;

// Title of the dialogs that open a map picture.
inline constexpr const char* kOpenPictureTitle = "Select a file to open";

// The filter of the picture dialogs: the shown text, listing every format the image reader
// knows.
QString pictureFilter();

// Asks for a map picture in the main window's file dialog (titled "Select a file to open",
// filtered to pictures); true when a file was chosen, which the dialog's fileName() then names.
bool askForMapPicture(Form1& form);
// Sets the main window's file dialog up as askForMapPicture does and takes `path` as the file
// chosen in it, for a map picture named without the dialog (on the command line).
void chooseMapPicture(Form1& form, const QString& path);

// Puts a transparent label on the map picture with its top-left corner at a point in picture
// units, named "cmdButton" followed by the window's control count, and shows it.
platform::PictureItem* addMarkLabel(Form1& form, QPointF at, const QString& caption);

}  // namespace shell

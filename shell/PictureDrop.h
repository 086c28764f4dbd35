#pragma once

#include <QString>

#include <optional>

class QMimeData;

namespace shell {

// The picture file a drop on the main window brings, to be opened as Open Image opens one:
// exactly one URL, naming a regular file on this computer (a link to one included) whose
// content is a picture the image reader knows. Nothing for anything else: text, several files,
// a folder, a file that is not a picture, a remote address.
std::optional<QString> droppedPicture(const QMimeData* data);

}  // namespace shell

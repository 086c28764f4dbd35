#pragma once

namespace shell {
class Form1;
class MainWindowHost;
}  // namespace shell

namespace canvas {

// "Clear Form": the main window rebuilt to its start-up state, with the stand-by window
// Form4 shown meanwhile: no picture, no drawing, none of the labels made for marks, empty
// columns, the pickers with their design lists and texts, an empty map name, the file dialog
// remembering nothing. The database, the working copy, the clipboard and every other window
// stay as they are; the state the handlers keep (preview anchor, label slot) too.
void clearForm(shell::MainWindowHost& host);

// "Undo": drops the drawing over the map picture, so the picture layer shows alone. That
// removes whatever was drawn since the layer was last set: after a drag its last figure (each
// preview move sets the layer to the press's snapshot), after reopening every redrawn figure,
// after Save nothing. Labels, column lines and stored marks stay.
void undo(shell::Form1& form);

}  // namespace canvas

#pragma once

namespace shell {

class Form1;

// Owner of the main window, for the commands that rebuild it (Clear Form, Refresh Map).
class MainWindowHost {
  public:
    virtual ~MainWindowHost() = default;

    // The main window as it is now; a rebuild replaces it.
    virtual Form1& mainWindow() = 0;

    // Lets the current main window go and shows a new one built from its form, at its place,
    // with every handler attached to it and every control connected. The old window is hidden
    // at once and deleted once the event loop runs again, so this may be asked for from inside
    // one of its own actions or events. The handlers keep their state. Returns the new window.
    virtual Form1& rebuildMainWindow() = 0;

  protected:
    MainWindowHost() = default;
    MainWindowHost(const MainWindowHost&) = default;
    MainWindowHost& operator=(const MainWindowHost&) = default;
};

}  // namespace shell

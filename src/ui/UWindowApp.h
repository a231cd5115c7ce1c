// The window mode: installs the runner that the application object calls for a run without
// arguments. It starts the Qt application, routes exceptions that reach the event loop to the
// global logger and the error window, and shows the main window until it closes.
#pragma once

namespace dalvera {

// argc/argv must outlive the window run (main's own are fine).
void RegisterWindowMode(int& argc, char** argv);

}  // namespace dalvera

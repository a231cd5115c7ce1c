// The window mode: installs the runner that the application object calls for a run without
// arguments. It starts the Qt application, routes exceptions that reach the event loop to the
// global logger and the error window, and shows the main window until it closes.
#pragma once

#include <string>

namespace dalvera {

// argc/argv must outlive the window run (main's own are fine).
void RegisterWindowMode(int& argc, char** argv);

// The error window for errors collected during a piece of work. Work on another thread (a run of
// the wizard) hands it to the window thread, which shows it once its events are processed; the
// caller never waits for the window.
void ShowCollectedErrors(const std::string& message, const std::string& details);

}  // namespace dalvera

// Whether this process runs the window or a command line.
//
// The application object sets it when it opens the main window and clears it when it goes.
// Session code that behaves differently in a window run asks here rather than the application
// object, which sits above the session: a web source, for one, reuses the file it fetched before
// in the window, while an unattended run always fetches a fresh copy.
#pragma once

namespace dalvera {

bool WindowRun();
void SetWindowRun(bool windowRun);

}  // namespace dalvera

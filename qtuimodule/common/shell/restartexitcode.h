#pragma once

namespace QtUI {

// Ending the event loop with this code makes the program build its application, main window
// and splash screen again; the singletons live on.
constexpr int RestartExitCode = 8888;

} // namespace QtUI

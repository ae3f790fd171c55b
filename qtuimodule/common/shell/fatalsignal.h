#pragma once

namespace QtUI {

// From now on a fatal signal (SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL) writes one last line to
// the log open at logFd, and to standard error, naming the signal and the test in progress, and
// then ends the process as the signal would have. Only async-signal-safe calls are made then.
// Installed once; later calls change nothing.
void logFatalSignals(int logFd);

// Puts the handler of logFatalSignals back in front where a library put its own over it (the
// driver's compiler does at its first build); that one is still called after the line.
void keepFatalSignalsLogged();

} // namespace QtUI

#pragma once

#include <QThread>

namespace tfw {

// Starts the thread and tells whether the system made it. QThread::start() returns nothing: when
// no thread can be created (the address space or the process limit is used up) it only warns,
// and the thread then neither runs nor ever sends finished(), so whoever waits for that signal
// waits for ever. A thread that started and already ended counts as started.
inline bool startThread(QThread& thread, QThread::Priority priority = QThread::InheritPriority)
{
    thread.start(priority);
    return thread.isRunning() || thread.isFinished();
}

} // namespace tfw

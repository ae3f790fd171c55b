#pragma once

// While one of these lives, the next threads of the named class (or of one derived from it)
// that QThread::start() starts have run to their end when start() returns, as when the system
// runs a short new thread to its end before the thread that started it goes on. The program
// that links threadsendfirst.cpp has its own QThread::start, which does as Qt's does and then,
// for such a thread, waits for its end.

#include <QByteArray>

class ThreadsEndFirst
{
public:
    explicit ThreadsEndFirst(const QByteArray& className, int threads = 1);
    ~ThreadsEndFirst();
    ThreadsEndFirst(const ThreadsEndFirst&) = delete;
    ThreadsEndFirst& operator=(const ThreadsEndFirst&) = delete;

    // How many of them had ended when their start() returned.
    static int endedFirst();
};

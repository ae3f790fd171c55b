/*
 * Makes chosen thread starts synchronous through one mutex-guarded state: a ThreadsEndFirst sets
 * class and count, QThread::start uses the count up, and endedFirst() reads the tally.
 */
#include "threadsendfirst.h"

#include <QMetaObject>
#include <QMutex>
#include <QThread>

#include <dlfcn.h>

namespace {

struct State
{
    QMutex mutex;
    QByteArray className;
    int left = 0;
    int endedFirst = 0;
};

State& state()
{
    static State s;
    return s;
}

// A thread that does not end by itself is not waited for longer than this.
constexpr unsigned long kLongestWaitMs = 20000;

using Start = void (*)(QThread*, QThread::Priority);

// Qt's own QThread::start, the next definition after this program's.
Start qtStart()
{
    // dlsym needs the mangled name, and the member function takes its object as the first
    // argument.
    static const Start start = reinterpret_cast<Start>(dlsym(RTLD_NEXT, "_ZN7QThread5startENS_8PriorityE"));
    return start;
}

} // namespace

ThreadsEndFirst::ThreadsEndFirst(const QByteArray& className, int threads)
{
    QMutexLocker locker(&state().mutex);
    state().className = className;
    state().left = threads;
    state().endedFirst = 0;
}

ThreadsEndFirst::~ThreadsEndFirst()
{
    QMutexLocker locker(&state().mutex);
    // The tally stays readable until the next constructor resets it.
    state().className.clear();
    state().left = 0;
}

int ThreadsEndFirst::endedFirst()
{
    QMutexLocker locker(&state().mutex);
    return state().endedFirst;
}

void QThread::start(Priority priority)
{
    qtStart()(this, priority);
    {
        // Released before the wait, because the new thread may itself call start() and need this
        // mutex.
        QMutexLocker locker(&state().mutex);
        if (state().left == 0 || !inherits(state().className.constData()))
            return;
        --state().left;
    }
    if (isRunning())
        wait(kLongestWaitMs);
    // After a timed-out wait this is false: the thread used up one of `left` but is not tallied.
    if (isFinished()) {
        QMutexLocker locker(&state().mutex);
        ++state().endedFirst;
    }
}
